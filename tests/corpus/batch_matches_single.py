#!/usr/bin/python3
"""A batch of `dbfrepair recover` and `dbfrepair export` over a folder of the
shared corpus's tables, with damaged copies of some mixed in, run with
--jobs 2, against the same command run on each table alone.

    batch_matches_single.py --dbfrepair PATH --corpus DIR

The folder holds every table of DIR with its memo file, in its own subfolder,
and for the first 25 tables that read three damaged copies: the record count
raised, the last record cut, and the header's terminator overwritten. For both
commands, every entry of the batch's --summary must equal the one-table run's
(status, records, warnings, error), each table's summary line must be on
stdout, and every file the batch wrote must equal, byte for byte, the file the
one-table command writes.

Exit status: 0 when everything matches, 1 otherwise, 77 when the corpus folder
is absent (the test is then reported as skipped).
"""

import argparse
import filecmp
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def damaged_copies(table, folder):
    """Writes three damaged copies of table (and its memo file) into folder."""
    data = open(table, "rb").read()
    if len(data) < 34:
        return
    header_size = struct.unpack_from("<H", data, 8)[0]
    count = struct.unpack_from("<I", data, 4)[0]
    stem = os.path.splitext(os.path.basename(table))[0]
    damages = {
        "count": data[:4] + struct.pack("<I", count + 7) + data[8:],
        "cut": data[:-3] if len(data) > header_size + 3 else None,
        "terminator": (data[:header_size - 1] + b"\x00" + data[header_size:]) if 32 < header_size <= len(data)
        else None,
    }
    for name, damaged in damages.items():
        if damaged is None:
            continue
        copy = os.path.join(folder, f"{stem}_{name}")
        with open(copy + ".dbf", "wb") as out:
            out.write(damaged)
        for extension in (".dbt", ".DBT", ".fpt", ".FPT"):
            memo = os.path.splitext(table)[0] + extension
            if os.path.exists(memo):
                shutil.copyfile(memo, copy + extension)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def entries(path):
    with open(path, encoding="utf-8") as f:
        return {entry["table"]: entry for entry in json.load(f)["tables"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dbfrepair", required=True)
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()
    if not os.path.isdir(args.corpus):
        print(f"skipped: the shared corpus is not at {args.corpus}")
        return 77

    problems = []
    with tempfile.TemporaryDirectory(prefix="dbfrepair-batch-") as work:
        tables = os.path.join(work, "in")
        shutil.copytree(args.corpus, tables)
        damaged = os.path.join(tables, "damaged")
        os.mkdir(damaged)
        readable = 0
        for root, _, files in sorted(os.walk(args.corpus)):
            for name in sorted(files):
                if readable < 25 and name.lower().endswith(".dbf"):
                    path = os.path.join(root, name)
                    if run([args.dbfrepair, "export", path, "-o", os.devnull]).returncode == 0:
                        damaged_copies(path, damaged)
                        readable += 1

        for command, extra in (("recover", ["--to"]), ("export", ["-o"])):
            batch_out = os.path.join(work, command + "-batch")
            os.mkdir(batch_out)
            summary = os.path.join(work, command + "-summary.json")
            batch = run([args.dbfrepair, command, tables, "--recursive", "--jobs", "2", "--summary", summary,
                         *extra, batch_out])
            if batch.returncode not in (0, 1):
                problems.append(f"{command} batch exited {batch.returncode}: {batch.stderr[-2000:]}")
                continue
            batch_entries = entries(summary)
            failed = 0
            for table, entry in sorted(batch_entries.items()):
                relative = os.path.relpath(os.path.dirname(table), tables)
                single_out = os.path.normpath(os.path.join(work, command + "-single", relative))
                os.makedirs(single_out, exist_ok=True)
                one = os.path.join(work, "one.json")
                target = single_out if command == "recover" else os.path.join(
                    single_out, os.path.splitext(os.path.basename(table))[0] + ".csv")
                alone = run([args.dbfrepair, command, table, "--summary", one, *extra, target])
                expected = entries(one)[table]
                for key in ("status", "records", "warnings", "error"):
                    if entry[key] != expected[key]:
                        problems.append(f"{command} {table}: {key} {entry[key]!r} in the batch, "
                                        f"{expected[key]!r} alone")
                if (entry["status"] == "recovered") != (alone.returncode == 0):
                    problems.append(f"{command} {table}: {entry['status']} in the batch, exit {alone.returncode} alone")
                failed += entry["status"] != "recovered"
                for mine, theirs in zip(entry["outputs"], expected["outputs"]):
                    if os.path.relpath(mine, batch_out) != os.path.relpath(theirs, os.path.join(work, command + "-single")):
                        problems.append(f"{command} {table}: wrote {mine} in the batch, {theirs} alone")
                    elif not filecmp.cmp(mine, theirs, shallow=False):
                        problems.append(f"{command} {table}: {mine} differs from the one-table run's {theirs}")
                if f" {table}: " not in batch.stdout:
                    problems.append(f"{command} {table}: no summary line")
            if batch.returncode != (1 if failed else 0):
                problems.append(f"{command} batch exited {batch.returncode} with {failed} failed tables")
            print(f"{command}: {len(batch_entries)} tables, {failed} failed, "
                  f"{sum(n.lower().endswith('.dbf') for n in os.listdir(damaged))} damaged copies among them")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
