#!/usr/bin/python3
"""Compares `dbfrepair export` with independent readers on the real tables of
the shared corpus: Debian's python3-dbfread and python3-dbf, and npm's
dbffile (installed in tests/readers by scripts/bootstrap).

Run with Debian's own /usr/bin/python3: the python3-* readers install only
for it.

    compare_with_readers.py --dbfrepair PATH --corpus DIR [--readers dbfread,dbf,dbffile]

For every .dbf under DIR:
  1. Its dialect is told from its bytes (xbase_facts). A table of a covered
     dialect (dBASE III/IV, Clipper/Harbour, FoxPro 2.x, Visual FoxPro,
     dBASE 7) must analyse and export with exit status 0, in the code page its
     text is in (the one it declares, or the known right one); other tables
     must only end without a crash or a hang.
  2. Each reader that reads the table must see the same fields and records,
     and every cell must equal ours once the reader's value is put in the
     export's presentation. A difference is excused only by a fault named in
     the reader's FAULTS, and only when the table's bytes confirm it.
  3. The report lists per dialect the tables compared, the cells compared per
     reader, the excused differences per named fault, the cells no reader
     decodes (per type) and the failures.

Exit status: 0 when everything matches or is explained, 1 otherwise, 77 when
the corpus folder is absent (the test is then reported as skipped).
"""

import argparse
import collections
import csv
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import xbase_facts as xf  # noqa: E402
from reader_common import Refused  # noqa: E402
import reader_dbf  # noqa: E402
import reader_dbffile  # noqa: E402
import reader_dbfread  # noqa: E402

SKIP = 77
TIME_LIMIT = 120  # seconds per dbfrepair run; the largest corpus table takes well under one

COVERED = ["dbase-iii-iv", "clipper-harbour", "foxpro-2", "visual-foxpro", "dbase-7"]
READERS = {m.NAME: m for m in (reader_dbfread, reader_dbf, reader_dbffile)}

# Tables the engine rightly does not export, each checked on the bytes.
ENGINE_REFUSALS = {
    "no-fields": ("a table without field descriptors has no cells to export",
                  lambda t: not [f for f in t.fields if f.type != "0"]),
    "no-records": ("the file holds no whole record after the header",
                   lambda t: t.record_length and len(t.data) < t.header_length + t.record_length),
}

# Tables no reader reads correctly, with the reason; they are still exported.
UNREAD = {
    "jferard__JxBase/src/test/111.dbf": "the header length and record count are 0 and the record length "
                                        "1941 (fields add to 971): readers start the records inside the "
                                        "header",
    "albfernandez__javadbf/src/test/resources/bug-33-corrupted-file-sync-mode/myfileafter-corrupted.dbf":
        "interrupted write: a Visual FoxPro version byte without the backlink, a record count that is off "
        "and a record with a 0x00 flag byte",
}

# Reader faults told by the comparison itself, for any reader.
COMMON_FAULTS = {
    "cut-off-record": "the reader counts a last record that the file cuts off, which the export leaves out",
}

# Tables whose stored record length is one byte short of their fields. The
# established rules trust a believable stored header, so the export reads the
# records one byte out of step; the readers step by the fields. Compared with
# the readers again once the export steps by the fields.
STORED_HEADER_AGAINST_FIELDS = {
    "tmontaigu__dbase-rs/tests/data/stations_with_deleted.dbf":
        "the stored record length 1016 is one short of the fields' 1017, and the file holds whole "
        "records of 1017",
}


def _stored_length_one_short(table):
    """The stored record length is the fields' sum (+1) less one, and the
    records after the header (an end-of-file byte aside) are whole at the
    fields' stride, not at the stored length."""
    body = len(table.data) - table.header_length
    return table.record_length == table.stride - 1 and body % table.stride in (0, 1) \
        and body % table.record_length not in (0, 1)


# Layouts the export reads with a field the readers do not see, each checked
# on the bytes; the extra field is left out of the comparison.
ACCEPTED_LAYOUTS = {
    "terminator-slot-field": "the header length counts the 32 bytes after the 0x0D terminator as one "
                             "more descriptor, so the export reads a last field '\\r' of type 0x00 and "
                             "length 0 there, empty in every record",
}


def terminator_slot_field(table, ours_fields, facts_fields, rows):
    """True when the export's one extra, last field is the terminator slot: a
    0x0D followed by 31 zero bytes, counted by the header length, empty in
    every record."""
    T = table.terminator_at
    if T is None or len(ours_fields) != len(facts_fields) + 1 or ours_fields[-1] != ("\r", "0x00", 0):
        return False
    return table.data[T:T + 32] == b"\r" + bytes(31) and table.header_length == T + 33 \
        and all(row[-1] == "" for row in rows)


def run_dbfrepair(dbfrepair, *args):
    try:
        done = subprocess.run([dbfrepair, *args], capture_output=True, timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        return None, b"", b"timed out after %d s" % TIME_LIMIT
    return done.returncode, done.stdout, done.stderr


class Report:
    def __init__(self, readers):
        self.readers = readers
        self.failures = []
        self.per_dialect = collections.defaultdict(lambda: {
            "tables": 0, "exported": 0, "cells": collections.Counter(), "excused": collections.Counter(),
            "failures": 0, "unread": 0, "stored_header": 0, "undecoded": collections.Counter()})
        self.faults = collections.defaultdict(collections.Counter)  # (reader, fault) -> table -> count
        self.refusals = []
        self.accepted = []  # (table, accepted layout name)
        self.stored_header = []  # (table, reason)

    def fail(self, table, detail):
        self.failures.append((table.rel, detail))
        self.per_dialect[table.dialect]["failures"] += 1
        print("FAIL       %s  -- %s" % (table.rel, detail))


def export(args, table, as_declared=False):
    """Our analysis and rows, or a failure text; in the table's code page, or
    with as_declared in the one the table declares (or the engine guesses)."""
    codepage = [] if as_declared else ["--codepage", table.code_page]
    code, out, err = run_dbfrepair(args.dbfrepair, "analyze", "--json", *codepage, table.path)
    if code not in (0, 1):
        return None, None, "analyze ended with %s: %s" % (code, err.decode(errors="replace").strip())
    analysis = json.loads(out) if out.strip() else {}
    with tempfile.TemporaryDirectory() as folder:
        target = os.path.join(folder, "out.csv")
        code, out, err = run_dbfrepair(args.dbfrepair, "export", *codepage, table.path, "-o", target)
        if code not in (0, 1):
            return analysis, None, "export ended with %s: %s" % (code, err.decode(errors="replace").strip())
        if code != 0:
            return analysis, None, "export refused the table (exit 1): %s" % err.decode(errors="replace").strip()
        with open(target, encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
    return analysis, rows, None


def compare_table(args, table, report):
    stats = report.per_dialect[table.dialect]
    stats["tables"] += 1
    covered = table.dialect in COVERED
    analysis, rows, problem = export(args, table)
    if problem:
        refusal = next((name for name, (_, applies) in ENGINE_REFUSALS.items() if applies(table)), None)
        if not covered or refusal and "exit 1" in problem:
            print("not read   %s  -- %s%s" % (table.rel, problem, "; engine refusal " + refusal if refusal else ""))
            return
        report.fail(table, problem)
        return
    stats["exported"] += 1
    if not covered:
        print("exported   %s  -- dialect %s is outside the comparison" % (table.rel, table.dialect))
        return
    if table.rel in UNREAD:
        stats["unread"] += 1
        print("unread     %s  -- exported; no reader reads it correctly: %s" % (table.rel, UNREAD[table.rel]))
        return
    names = [f["name"] for f in analysis.get("fields", [])]
    if rows[0] != names:
        report.fail(table, "CSV header row %r differs from the analysis's names %r" % (rows[0], names))
        return
    if table.rel in STORED_HEADER_AGAINST_FIELDS and analysis.get("recordLength") == table.record_length:
        if not _stored_length_one_short(table):
            report.fail(table, "listed as read by the stored header against its fields, but the stored record "
                               "length %d is not one short of the fields' %d" % (table.record_length, table.stride))
            return
        stats["stored_header"] += 1
        report.stored_header.append((table.rel, STORED_HEADER_AGAINST_FIELDS[table.rel]))
        print("stored hdr %s  -- exported by the stored record length, not compared: %s"
              % (table.rel, STORED_HEADER_AGAINST_FIELDS[table.rel]))
        return
    ours_fields = [(f["name"], f["type"], f["length"]) for f in analysis["fields"]]
    facts_fields = [f for f in table.fields if f.type != "0"]
    if terminator_slot_field(table, ours_fields, facts_fields, rows[1:]):
        report.accepted.append((table.rel, "terminator-slot-field"))
        ours_fields = ours_fields[:-1]
        rows = [row[:-1] for row in rows]
    renamed = same_fields(table, ours_fields, facts_fields)
    if renamed is None:
        report.fail(table, "the export's fields %s are not the header's %s" % (
            ours_fields, [(xf.field_text(f.name, "latin-1"), f.type, f.length) for f in table.fields]))
        return
    notes = []
    cells = {"compared": set(), "skipped": {}}  # (record, field index) -> type where a reader skipped it
    for name in args.readers:
        note = compare_with_reader(READERS[name], table, ours_fields, facts_fields, rows[1:], report, cells)
        if note:
            notes.append("%s: %s" % (name, note))
    undecoded = collections.Counter(t for cell, t in cells["skipped"].items() if cell not in cells["compared"])
    stats["undecoded"].update(undecoded)
    if undecoded:
        notes.append("decoded by no reader: %s" % ", ".join("%s x%d" % kv for kv in sorted(undecoded.items())))
    print("compared   %s  -- %s, %s, %d records%s" % (table.rel, table.dialect, table.code_page, len(rows) - 1,
                                                    "".join("\n      " + n for n in notes)))


def same_fields(table, ours_fields, facts_fields):
    """The names that differ from the header's where the header's name bytes
    lack a closing zero (an older export took the type letter into the name);
    None when the export's fields are not the header's (types and widths
    included)."""
    if len(ours_fields) != len(facts_fields):
        return None
    renamed = []
    for (name, type_, length), f in zip(ours_fields, facts_fields):
        if (type_, length) != (f.type, f.length):
            return None
        header_name = xf.field_text(f.name, table.code_page)
        if name != header_name:
            if len(f.name) != 11 or not name.startswith(header_name):
                return None
            renamed.append(name)
    return renamed


def same_names(ours_fields, their_fields, length):
    """Readers differ in how they case names and cut an 11-byte name that has
    no closing zero; names must match when both are folded to upper case and
    cut to 11 characters."""
    return all(o.upper()[:length] == t.upper()[:length] for (o, _, _), (t, _, _) in zip(ours_fields, their_fields))


def compare_with_reader(reader, table, ours_fields, facts_fields, rows, report, cells, stats=None):
    """Compares one reader's view of table with rows, the export's cells.
    stats: the counters to add to, by default the table's dialect's; a
    reader's same_layout, where it has one, tells whether its fields are ours."""
    stats = stats if stats is not None else report.per_dialect[table.dialect]
    try:
        theirs = reader.read(table)
    except Refused as e:
        if e.fault:
            report.faults[(reader.NAME, e.fault)][table.rel] += 1
            stats["excused"][(reader.NAME, e.fault)] += 1
            return "not read: %s (%s)" % (e.fault, e)
        report.refusals.append((reader.NAME, table.rel, str(e)))
        return "refused: %s" % e
    if hasattr(reader, "same_layout"):
        layout_differs = not reader.same_layout(ours_fields, theirs.fields)
    else:
        layout_differs = [(t, w) for _, t, w in theirs.fields] != [(t, w) for _, t, w in ours_fields] \
            or not same_names(ours_fields, theirs.fields, getattr(reader, "NAME_LENGTH", 11))
    if layout_differs:
        fault = reader.layout_fault(table, ours_fields, theirs.fields)
        if fault:
            report.faults[(reader.NAME, fault)][table.rel] += 1
            stats["excused"][(reader.NAME, fault)] += 1
            return "layout differs: %s" % fault
        if not theirs.fields:  # the reader read nothing at all: a refusal, not a difference
            report.refusals.append((reader.NAME, table.rel, "reads no fields"))
            return "refused: reads no fields"
        report.fail(table, "%s reads the fields %s, ours %s" % (reader.NAME, theirs.fields, ours_fields))
        return None
    if len(theirs.records) != len(rows):
        fault = reader.record_count_fault(table, len(theirs.records), len(rows)) \
            if hasattr(reader, "record_count_fault") else None
        if fault is None and len(theirs.records) == len(rows) + 1 \
                and table.header_length + len(theirs.records) * table.record_length > len(table.data):
            fault = "cut-off-record"
        if fault is None:
            report.fail(table, "%s reads %d records, ours %d" % (reader.NAME, len(theirs.records), len(rows)))
            return None
        report.faults[(reader.NAME, fault)][table.rel] += 1
        stats["excused"][(reader.NAME, fault)] += 1
    faults = collections.Counter()
    for i, (row, their_cells) in enumerate(zip(rows, theirs.records)):
        if len(row) != len(ours_fields):
            report.fail(table, "record %d has %d cells for %d fields" % (i, len(row), len(ours_fields)))
            return None
        record = table.record(i)
        for j, (ours, field, value) in enumerate(zip(row, facts_fields, their_cells)):
            outcome = reader.compare(table, theirs, field, record, value, ours)
            if outcome.kind == "equal":
                stats["cells"][reader.NAME] += 1
                cells["compared"].add((i, j))
            elif outcome.kind == "excused":
                faults[outcome.detail] += 1
                cells["compared"].add((i, j))
            elif outcome.kind == "skipped":
                cells["skipped"][(i, j)] = field.type
            elif outcome.kind == "differs":
                report.fail(table, "%s, record %d field %s (%s): %s" % (
                    reader.NAME, i, xf.field_text(field.name, "latin-1"), field.type, outcome.detail))
                return None
    for fault, n in faults.items():
        report.faults[(reader.NAME, fault)][table.rel] += n
        stats["excused"][(reader.NAME, fault)] += n
    return ", ".join("%s x%d" % kv for kv in sorted(faults.items()))


def corpus_tables(corpus):
    found = []
    for folder, _, files in os.walk(corpus):
        for name in files:
            if name.lower().endswith(".dbf"):
                path = os.path.join(folder, name)
                found.append((os.path.relpath(path, corpus), path))
    return sorted(found)


def print_summary(report, tables):
    print("\nPer dialect (cells: equal cells per reader; excused: differences per named reader fault):")
    for dialect in COVERED + sorted(set(report.per_dialect) - set(COVERED)):
        s = report.per_dialect.get(dialect)
        if not s:
            continue
        cells = ", ".join("%s %d" % (r, s["cells"][r]) for r in report.readers)
        print("  %-16s %3d tables, %3d exported, %d unread by any reader, %d failed; cells: %s"
              % (dialect, s["tables"], s["exported"], s["unread"], s["failures"], cells))
        for (reader, fault), n in sorted(s["excused"].items()):
            print("      excused %s %s: %d" % (reader, fault, n))
        if s["undecoded"]:
            print("      decoded by no reader: %d cells (%s)" % (sum(s["undecoded"].values()), ", ".join(
                "type %s %d" % kv for kv in sorted(s["undecoded"].items()))))
        if s["stored_header"]:
            print("      read by the stored header against its fields: %d tables" % s["stored_header"])
    print("\nNamed reader faults met:")
    for (reader, fault), per_table in sorted(report.faults.items()):
        print("  %s %s (%d tables, %d): %s" % (reader, fault, len(per_table), sum(per_table.values()),
                                              READERS[reader].FAULTS.get(fault) or COMMON_FAULTS[fault]))
    if report.accepted:
        print("\nLayouts accepted by name (the extra field left out of the comparison):")
        for rel, name in report.accepted:
            print("  %s: %s -- %s" % (name, rel, ACCEPTED_LAYOUTS[name]))
    if report.stored_header:
        print("\nRead by the stored header against its fields (exported, not compared):")
        for rel, why in report.stored_header:
            print("  %s -- %s" % (rel, why))
    if report.refusals:
        print("\nRefused by a reader without a named cause (not compared by it):")
        for reader, rel, why in report.refusals:
            print("  %s: %s -- %s" % (reader, rel, why))
    if report.failures:
        print("\nFailures:")
        for rel, detail in report.failures:
            print("  %s -- %s" % (rel, detail))
    print("\n%d tables, %d failures" % (len(tables), len(report.failures)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dbfrepair", required=True)
    parser.add_argument("--corpus", required=True, help="the folder of real tables (shared/corpus/real)")
    parser.add_argument("--readers", default=",".join(READERS), help="comma-separated: " + ", ".join(READERS))
    parser.add_argument("--only", help="compare only the tables whose path contains this text")
    args = parser.parse_args()
    args.readers = [r for r in args.readers.split(",") if r]

    if not os.path.isdir(args.corpus):
        print("SKIP: the shared corpus %s is not present (it lives beside the repository, in ../shared)"
              % args.corpus)
        return SKIP
    for name in args.readers:
        if name not in READERS:
            print("FAIL: unknown reader %s" % name)
            return 1
        missing = READERS[name].available()
        if missing:
            print("FAIL: %s" % missing)
            return 1
    csv.field_size_limit(sys.maxsize)

    report = Report(args.readers)
    tables = [t for t in corpus_tables(args.corpus) if not args.only or args.only in t[0]]
    for rel, path in tables:
        table = xf.Table(path, rel)
        try:
            compare_table(args, table, report)
        except Exception as e:
            report.fail(table, "comparison raised %s: %s" % (type(e).__name__, e))
    print_summary(report, tables)
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
