#!/usr/bin/env python3
"""The batch: `dbfrepair recover` over 200 copies of the shared corpus's
readable tables (with their memo files), --jobs 1 against --jobs 2.

    batch_bench.py --dbfrepair PATH [--corpus DIR] [--copies N] [--runs N]

Each run writes into a fresh folder. Prints the best and median wall time
of each, the tables per second, and the throughput of --jobs 2 over --jobs 1
against the goal (at least 1.7x on two cores)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GOAL = 1.7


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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--dbfrepair", required=True)
    parser.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus", "real"))
    parser.add_argument("--copies", type=int, default=200)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not os.path.isdir(args.corpus):
        print(f"batch: skipped, the shared corpus is not at {args.corpus}")
        return 0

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
    return 0


if __name__ == "__main__":
    sys.exit(main())
