#!/usr/bin/env python3
"""The batch: `dbfrepair recover` over 200 copies of the shared corpus's
readable tables (with their memo files), --jobs 1 against --jobs 2; and how
a batch's time grows with the number of tables in one folder.

    batch_bench.py --dbfrepair PATH [--corpus DIR] [--copies N] [--runs N]
                   [--scale-tables N] [--scale-runs N]

Each run writes into a fresh folder. Prints the best and median wall time
of each, the tables per second, and the throughput of --jobs 2 over --jobs 1
against the goal (at least 1.7x on two cores). Then the growth: N and 4N
tiny tables without memo files in one folder (each table looks for its memo
and code page files beside it), whose times must stay within 4.5x of each
other: a batch whose cost grows with the square of the folder's size takes 16x."""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

GOAL = 1.7
SCALE_FACTOR = 4
SCALE_GOAL = 4.5


def readable_tables(dbfrepair, corpus):
    for root, _, files in sorted(os.walk(corpus)):
        for name in sorted(files):
            path = os.path.join(root, name)
            if name.lower().endswith(".dbf") and subprocess.run(
                    [dbfrepair, "export", path, "-o", os.devnull], capture_output=True).returncode == 0:
                yield path


def copy_table(table, folder, stem):
    shutil.copyfile(table, os.path.join(folder, stem + ".dbf"))
    base = os.path.splitext(table)[0]
    for extension in (".dbt", ".DBT", ".fpt", ".FPT"):
        if os.path.exists(base + extension):
            shutil.copyfile(base + extension, os.path.join(folder, stem + extension))


def timed(args):
    start = time.perf_counter()
    run = subprocess.run(args, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit(f"batch_bench: {' '.join(args)} exited {run.returncode}: {run.stderr[-1000:]}")
    return elapsed


def tiny_table():
    """A sound dBASE III table of one character field and one record."""
    fields = [(b"NAME", b"C", 10)]
    header_size = 32 + 32 * len(fields) + 1
    record_size = 1 + sum(length for _, _, length in fields)
    header = struct.pack("<BBBBIHH20x", 0x03, 124, 1, 1, 1, header_size, record_size)
    for name, kind, length in fields:
        header += name.ljust(11, b"\0") + kind + b"\0" * 4 + bytes([length, 0]) + b"\0" * 14
    return header + b"\r" + b" " + b"hello".ljust(10) + b"\x1a"


def scale_bench(dbfrepair, tables, runs):
    """Best wall time of a recover of `tables` and of SCALE_FACTOR times as
    many tiny tables, each set alone in one folder; their ratio against the goal."""
    best = {}
    with tempfile.TemporaryDirectory(prefix="dbfrepair-batch-scale-") as work:
        bytes_ = tiny_table()
        for count in (tables, tables * SCALE_FACTOR):
            source = os.path.join(work, f"in-{count}")
            os.mkdir(source)
            for i in range(count):
                with open(os.path.join(source, f"t{i:06d}.dbf"), "wb") as table:
                    table.write(bytes_)
            samples = []
            for run in range(runs + 1):  # the first round warms the cache
                out = os.path.join(work, f"out-{count}-{run}")
                os.mkdir(out)
                elapsed = timed([dbfrepair, "recover", source, "--to", out, "--jobs", "2"])
                shutil.rmtree(out)
                if run > 0:
                    samples.append(elapsed)
            best[count] = min(samples)
            print(f"  {count:6d} tables in one folder: best {best[count] * 1000:8.1f} ms, median "
                  f"{statistics.median(samples) * 1000:8.1f} ms, {count / best[count]:7.1f} tables/s")
            shutil.rmtree(source)
    ratio = best[tables * SCALE_FACTOR] / best[tables]
    verdict = "met" if ratio <= SCALE_GOAL else "NOT met"
    print(f"  {SCALE_FACTOR}x the tables take {ratio:.2f}x the time   goal <= {SCALE_GOAL}x: {verdict}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--dbfrepair", required=True)
    parser.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus", "real"))
    parser.add_argument("--copies", type=int, default=200)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--scale-tables", type=int, default=1000)
    parser.add_argument("--scale-runs", type=int, default=3)
    args = parser.parse_args()
    corpus_bench(args)
    print(f"batch growth: recover of {args.scale_tables} and {args.scale_tables * SCALE_FACTOR} tiny tables "
          f"in one folder, --jobs 2, {args.scale_runs} runs each")
    scale_bench(args.dbfrepair, args.scale_tables, args.scale_runs)
    return 0


def corpus_bench(args):
    if not os.path.isdir(args.corpus):
        print(f"batch: skipped, the shared corpus is not at {args.corpus}")
        return

    tables = list(readable_tables(args.dbfrepair, args.corpus))
    with tempfile.TemporaryDirectory(prefix="dbfrepair-batch-bench-") as work:
        source = os.path.join(work, "tables")
        os.mkdir(source)
        size = 0
        for i in range(args.copies):
            table = tables[i % len(tables)]
            copy_table(table, source, f"t{i:03d}")
            size += sum(os.path.getsize(os.path.join(source, n)) for n in os.listdir(source)
                        if n.startswith(f"t{i:03d}."))
        print(f"batch: recover of {args.copies} copies of {len(tables)} readable corpus tables "
              f"({size / 1e6:.1f} MB with memo files), {args.runs} runs each")
        best = {}
        samples = {1: [], 2: []}
        for run in range(args.runs + 1):  # the first round warms the cache
            for jobs in (1, 2):
                out = os.path.join(work, f"out-{jobs}-{run}")
                os.mkdir(out)
                elapsed = timed([args.dbfrepair, "recover", source, "--to", out, "--jobs", str(jobs)])
                shutil.rmtree(out)
                if run > 0:
                    samples[jobs].append(elapsed)
        for jobs in (1, 2):
            best[jobs] = min(samples[jobs])
            print(f"  --jobs {jobs}: best {best[jobs] * 1000:7.1f} ms, median "
                  f"{statistics.median(samples[jobs]) * 1000:7.1f} ms, {args.copies / best[jobs]:7.1f} tables/s")
        ratio = best[1] / best[2]
        median = statistics.median(samples[1]) / statistics.median(samples[2])
        verdict = "met" if ratio >= GOAL else "NOT met"
        print(f"  --jobs 2 / --jobs 1 throughput {ratio:.2f}x (median {median:.2f}x) "
              f"on {os.cpu_count()} cores   goal >= {GOAL}x: {verdict}")


if __name__ == "__main__":
    sys.exit(main())
