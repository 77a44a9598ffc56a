#!/usr/bin/python3
"""Saves every real table of the shared corpus that `dbfrepair export` reads
as a dBASE table and as an Access database (`dbfrepair recover`), and reads
both copies back with independent readers.

Run with Debian's own /usr/bin/python3: the python3-* readers install only
for it.

    roundtrip_with_readers.py --dbfrepair PATH --corpus DIR [--jobs N] [--only TEXT]

For every .dbf under DIR that `dbfrepair export` reads (exit 0, in the code
page compare_with_readers.py picks for it):
  1. `recover --format dbf` and `recover --format mdb` must both succeed.
  2. dBASE copy: `dbfrepair export` of the copy must equal the source's export
     cell for cell, by field position; a field may only be renamed where its
     name cannot be written, and retyped to C where its type is unknown. Then
     python3-dbfread, python3-dbf and npm's dbffile, and GDAL (dBASE family)
     or pgdbf (FoxPro family), must read the copy, every cell equal to the
     source's export once the reader's value is put in the export's
     presentation.
  3. Access copy: mdbtools and npm's mdb-reader must read it, every cell equal
     to the source's export cell (a typed value in the export's presentation,
     or the preview's text; NULL where the cell is blank).
A difference is excused only by a reader limit named in the reader's FAULTS
and confirmed on the copy's bytes.

Exit status: 0 when everything matches or is explained, 1 otherwise, 77 when
the corpus folder is absent (the test is then reported as skipped).
"""

import argparse
import ast
import codecs
import collections
import csv
import glob
import multiprocessing
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compare_with_readers as cwr  # noqa: E402
import reader_gdal  # noqa: E402
import reader_mdb  # noqa: E402
import reader_pgdbf  # noqa: E402
import xbase_facts as xf  # noqa: E402
from reader_common import Refused  # noqa: E402

SKIP = 77

# A copy is a clean table: a reader that does not read it fails the test,
# unless the refusal is one of the reader's limits below, confirmed on the
# copy's bytes. (compare_with_readers.py lets the readers refuse damaged
# tables.) Each entry: reason, and a test of (copy table, refusal message).


def _unsupported_code_page(table, message):
    m = re.search(r"Unsupported codepage: (\S+)", message)
    return m is not None and _codec(m.group(1)) == _codec(table.code_page)


def _type_unknown_to_reader(table, message):
    m = re.search(r"Unknown field type: (\d+)", message)
    return m is not None and chr(int(m.group(1))) in {f.type for f in table.fields}


def _unsupported_version(table, message):
    m = re.search(r"Tables of type \((\d+),", message)
    return m is not None and int(m.group(1)) == table.version


def _null_bit_by_position(table, message):
    if "IndexError" not in message or table.null_flags is None:
        return False
    bits = 8 * table.null_flags.length
    return any(f.flags & 0x02 and i >= bits for i, f in enumerate(table.fields))


def _text_not_int(table, message):
    """The literal int() stopped at is the start of an N field without
    decimals or of a D field in some record."""
    m = re.search(r"invalid literal for int\(\) with base 10: (b'.*')$", message)
    if m is None:
        return False
    literal = ast.literal_eval(m.group(1))
    fields = [f for f in table.fields if f.type == "D" or f.type == "N" and f.decimals == 0]
    return any(table.field_bytes(table.record(i), f).strip(b" ").startswith(literal.strip(b" "))
               for i in range(table.records_in_file()) for f in fields)


def _byte_undefined(table, message):
    m = re.search(r"'charmap' codec can't decode byte 0x([0-9a-f]{2})", message)
    if m is None:
        return False
    byte = bytes([int(m.group(1), 16)])
    try:
        byte.decode(table.code_page)
        return False
    except UnicodeDecodeError:
        memo = xf.memo_file(table.path)
        return byte in table.data[table.header_length:] or memo is not None and byte in open(memo, "rb").read()


def _date_width(table, message):
    m = re.search(r"should be (\d+), not (\d+)", message)
    return m is not None and int(m.group(2)) == table.record_length \
        and any(f.type == "D" and f.length != 8 for f in table.fields)


def _wide_character_field(table, message):
    return "calculated record length" in message and any(f.type == "C" and f.length > 255 for f in table.fields)


COPY_REFUSALS = {
    "dbf": {
        "code-page-unsupported": ("dbf has no codec for multi-byte code pages (UTF-8, GBK, ...)",
                                  _unsupported_code_page),
        "type-unsupported": ("dbf stops at a field type its table class does not know (Harbour's, O, W)",
                             _type_unknown_to_reader),
        "version-unsupported": ("dbf has no table class for version 0x8B (dBASE IV with memo) nor 0x32 "
                                "(Visual FoxPro with varchar/blob)", _unsupported_version),
        "null-bit-by-position": ("dbf takes a nullable field's bit in _NullFlags at the field's position "
                                 "among all fields, not at its rank among the nullable ones, and stops where "
                                 "that position is past the _NullFlags bytes", _null_bit_by_position),
        "text-not-int": ("dbf reads a numeric field without decimals, and a date's year, month and day, "
                         "with int(), which stops at text such as '13.' or zero bytes", _text_not_int),
        "undefined-byte": ("dbf decodes text strictly and stops at a byte the code page leaves undefined",
                           _byte_undefined),
        "date-width-8": ("dbf lays out a D field of another width than 8 otherwise than the record "
                         "length, and stops", _date_width),
        "no-wide-character-rule": ("dbf reads a C field's width from its length byte alone, not as length + "
                                   "256 x decimal byte (Clipper), and stops at the record length",
                                   _wide_character_field),
    },
}


class CopyReader:
    """A reader adapter whose refusals of a copy are named where COPY_REFUSALS
    confirms them."""

    def __init__(self, module):
        self.module = module
        self.refusals = COPY_REFUSALS.get(module.NAME, {})
        self.FAULTS = dict(module.FAULTS, **{name: why for name, (why, _) in self.refusals.items()})

    def __getattr__(self, name):
        return getattr(self.module, name)

    def read(self, table):
        try:
            return self.module.read(table)
        except Refused as e:
            if e.fault is None:
                named = next((name for name, (_, confirms) in self.refusals.items() if confirms(table, str(e))),
                             None)
                raise Refused(str(e), named) from None
            raise


# Readers of the dBASE copy: the three compare_with_readers.py uses, and one
# more by the copy's family.
DBF_READERS = {name: CopyReader(m) for name, m in cwr.READERS.items()}
FAMILY_READERS = {"gdal": CopyReader(reader_gdal), "pgdbf": CopyReader(reader_pgdbf)}
FOXPRO_FAMILY = {"foxpro-2", "visual-foxpro"}
ALL_READERS = dict(DBF_READERS, **FAMILY_READERS)

# Reader limits met only on the copies, each confirmed on the copy's files.
COPY_FAULTS = {
    ("dbf", "memo-extension-case"): "dbf gives the memo file's extension the letter case of the table's "
                                    "(x.dbf: x.dbt), so it does not find x.DBT beside x.dbf; the memo "
                                    "file is linked under that name for it",
}


def _memo_extension_case(copy, result):
    """Links the copy's memo file under the name python3-dbf looks for when
    the copy's own name differs from it in letter case only."""
    memo = xf.memo_file(copy.path)
    if memo is None or not any(f.type in "MGPBW" for f in copy.fields):
        return
    stem, ext = os.path.splitext(copy.path)
    wanted = stem + "".join(m.lower() if t.islower() else m.upper()
                            for t, m in zip(ext, os.path.splitext(memo)[1]))
    if wanted != memo and not os.path.exists(wanted):
        os.symlink(os.path.basename(memo), wanted)
        result.faults[("dbf", "memo-extension-case")][copy.rel] += 1
        result.excused[("dbf", "memo-extension-case")] += 1


# TEMPORARY, until the dBASE save writes every dialect back as itself: today
# it refuses a Visual FoxPro or dBASE 7 table with binary fields or NULLs.
# The refusal counts as expected where the source's bytes show such a field.
# Delete this entry (and its one use) once the change lands.
TEMPORARY_DBF_REFUSAL = ("that a dBASE III table cannot keep",
                         "binary fields or NULLs of Visual FoxPro or dBASE 7 are refused by today's dBASE save")
_BINARY_TYPES = set("IYTBVQWO@+0")


def _temporary_refusal(table, message):
    return TEMPORARY_DBF_REFUSAL[0] in message and table.dialect in ("visual-foxpro", "dbase-7") \
        and any(f.type in _BINARY_TYPES for f in table.fields)


class Options:
    def __init__(self, dbfrepair):
        self.dbfrepair = dbfrepair


class TableResult:
    """What one table's round trip found; the parent adds them up."""

    def __init__(self, rel, dialect):
        self.rel, self.dialect = rel, dialect
        self.exported = self.dbf_saved = self.mdb_saved = False
        self.temporary_refusal = False
        self.cells = collections.Counter()  # reader -> equal cells
        self.excused = collections.Counter()  # (reader, fault) -> cells
        self.faults = collections.defaultdict(collections.Counter)  # as compare_with_reader keeps them
        self.refusals = []  # (reader, rel, why)
        self.failures = []  # detail
        self.undecoded = collections.Counter()  # type -> cells of the dBASE copy no reader decodes
        self.renamed = []
        self.notes = []
        self.lines = []

    def fail(self, _table, detail):
        self.failures.append(detail)
        self.lines.append("FAIL       %s  -- %s" % (self.rel, detail))


def only_file(folder, extension):
    found = [p for p in glob.glob(os.path.join(folder, "*")) if p.lower().endswith(extension)]
    return found[0] if len(found) == 1 else None


def roundtrip(job):
    dbfrepair, rel, path = job
    csv.field_size_limit(sys.maxsize)
    table = xf.Table(path, rel)
    result = TableResult(rel, table.dialect)
    try:
        _roundtrip(dbfrepair, table, result)
    except Exception as e:
        result.fail(table, "the round trip raised %s: %s" % (type(e).__name__, e))
    return result


def _roundtrip(dbfrepair, table, result):
    options = Options(dbfrepair)
    analysis, rows, problem = cwr.export(options, table)
    if problem:
        result.lines.append("not read   %s  -- %s" % (table.rel, problem))
        return
    result.exported = True
    source_fields = [(f["name"], f["type"], f["length"]) for f in analysis["fields"]]
    with tempfile.TemporaryDirectory() as folder:
        saved = {}
        for kind in ("dbf", "mdb"):
            target = os.path.join(folder, kind)
            os.mkdir(target)
            code, _, err = cwr.run_dbfrepair(dbfrepair, "recover", "--codepage", table.code_page, table.path,
                                 "--to", target, "--format", kind)
            message = err.decode(errors="replace").strip()
            if code == 0:
                saved[kind] = target
            elif kind == "dbf" and code == 1 and _temporary_refusal(table, message):
                result.temporary_refusal = True
                result.notes.append("dbf: refused as expected for now (%s)" % TEMPORARY_DBF_REFUSAL[1])
            else:
                result.fail(table, "recover --format %s ended with %s: %s" % (kind, code, message))
        if "dbf" in saved:
            result.dbf_saved = True
            _check_dbf_copy(options, table, source_fields, rows, saved["dbf"], result)
        if "mdb" in saved:
            result.mdb_saved = True
            deleted = analysis.get("report", {}).get("reading", {}).get("deletedRecords", 0)
            _check_mdb_copy(table, source_fields, rows, deleted, saved["mdb"], result)
    result.lines.append("round trip %s  -- %s, %s, %d records%s" % (
        table.rel, table.dialect, table.code_page, len(rows) - 1, "".join("\n      " + n for n in result.notes)))


# ---------------------------------------------------------------------------
# dBASE copy


def _check_dbf_copy(options, table, source_fields, rows, folder, result):
    path = only_file(folder, ".dbf")
    if path is None:
        result.fail(table, "dbf: the save left %s, not one .dbf" % sorted(os.listdir(folder)))
        return
    copy = xf.Table(path, table.rel)
    copy.code_page = table.code_page  # the text's code page, whatever the copy declares
    # Read without --codepage, the copy must give the source's cells: it
    # declares the code page it was saved in.
    analysis, copy_rows, problem = cwr.export(options, copy, as_declared=True)
    if problem:
        result.fail(table, "dbf: the copy does not export: %s" % problem)
        return
    declared, how = analysis.get("codePage", ""), analysis.get("codePageSource")
    if _codec(declared) != _codec(table.code_page):
        analysis, named_rows, problem = cwr.export(options, copy)
        if problem:
            result.fail(table, "dbf: the copy does not export in %s: %s" % (table.code_page, problem))
            return
        declares = _codec(xf.LANGUAGE_DRIVERS.get(copy.data[29], "")) == _codec(table.code_page)
        if named_rows != copy_rows and declares and how == "guessed from the table's text":
            # The copy declares the page it was saved in, but its text is not
            # that page's (bytes cp1252 leaves undefined, UTF-8, Cyrillic): the
            # reader's guess overrules the declaration, as it would the source's.
            result.notes.append("dbf: declares %s (byte 29 = 0x%02X); read without --codepage the text is "
                                "guessed as %s" % (table.code_page, copy.data[29], declared))
        elif named_rows != copy_rows:
            result.fail(table, "dbf: the copy does not declare its code page %s: read without --codepage it "
                               "is taken as %s (%s, byte 29 = 0x%02X)" % (
                                   table.code_page, declared, how, copy.data[29]))
        copy_rows = named_rows
    copy_fields = [(f["name"], f["type"], f["length"]) for f in analysis["fields"]]
    if not _same_fields_kept(table, source_fields, copy_fields, result):
        return
    if not _same_cells(table, rows, copy_rows, result):
        return
    facts_fields = [f for f in copy.fields if f.type != "0"]
    if cwr.terminator_slot_field(copy, copy_fields, facts_fields, rows[1:]):
        # The source's own layout, kept by the copy; accepted on the copy's bytes.
        result.notes.append("dbf: accepted layout terminator-slot-field: %s" % cwr.ACCEPTED_LAYOUTS[
            "terminator-slot-field"])
        copy_fields = copy_fields[:-1]
        rows = [row[:-1] for row in rows]
    if cwr.same_fields(copy, copy_fields, facts_fields) is None:
        result.fail(table, "dbf: the copy's export reads the fields %s, its header holds %s" % (
            copy_fields, [(xf.field_text(f.name, "latin-1"), f.type, f.length) for f in facts_fields]))
        return
    _memo_extension_case(copy, result)
    readers = dict(DBF_READERS)
    family = "pgdbf" if copy.dialect in FOXPRO_FAMILY else "gdal"
    readers[family] = FAMILY_READERS[family]
    cells = {"compared": set(), "skipped": {}}
    stats = {"cells": result.cells, "excused": result.excused}
    notes = []
    for name, reader in readers.items():
        note = cwr.compare_with_reader(reader, copy, copy_fields, facts_fields, rows[1:], result, cells, stats)
        if note:
            notes.append("%s: %s" % (name, note))
    for reader, _, why in result.refusals:
        result.fail(table, "dbf: %s does not read the copy, for no named reason: %s" % (reader, why))
    undecoded = collections.Counter(t for cell, t in cells["skipped"].items() if cell not in cells["compared"])
    result.undecoded.update(undecoded)
    if undecoded:
        notes.append("decoded by no reader: %s" % ", ".join("%s x%d" % kv for kv in sorted(undecoded.items())))
    result.notes.append("dbf copy: %s, version 0x%02X%s" % (copy.dialect, copy.version,
                                                            "".join("; " + n for n in notes)))


def _codec(name):
    try:
        return codecs.lookup(name).name
    except LookupError:
        return name.lower()


def _same_fields_kept(table, source_fields, copy_fields, result):
    """Every field kept in its place, with its type and width; a field whose
    name cannot be written may become FIELD<n>, one whose type is unknown C."""
    if len(source_fields) != len(copy_fields):
        result.fail(table, "dbf: the copy has %d fields, the source %d: %s" % (
            len(copy_fields), len(source_fields), copy_fields))
        return False
    for i, ((name, type_, length), (copy_name, copy_type, copy_length)) in enumerate(zip(source_fields,
                                                                                          copy_fields)):
        if copy_length != length or copy_type != type_ and not (copy_type == "C" and _unknown_type(type_)):
            result.fail(table, "dbf: field %d %r is %s %d in the source, %s %d in the copy" % (
                i + 1, name, type_, length, copy_type, copy_length))
            return False
        if copy_name != name:
            renamed = re.fullmatch(r"FIELD\d+", copy_name) is not None
            cut = len(copy_name) in (10, 11) and name.startswith(copy_name)  # into an 11-byte descriptor name
            if not renamed and not cut:
                result.fail(table, "dbf: field %d %r is named %r in the copy" % (i + 1, name, copy_name))
                return False
            result.renamed.append((name, copy_name))
    return True


def _unknown_type(type_):
    return len(type_) != 1 or type_ not in "CNFDLMGBIYT@+O=^VQWP"


def _same_cells(table, rows, copy_rows, result):
    if len(copy_rows) != len(rows):
        result.fail(table, "dbf: the copy exports %d records, the source %d" % (len(copy_rows) - 1, len(rows) - 1))
        return False
    for i, (ours, theirs) in enumerate(zip(rows[1:], copy_rows[1:])):
        if ours != theirs:
            j = next(j for j in range(max(len(ours), len(theirs)))
                     if j >= len(ours) or j >= len(theirs) or ours[j] != theirs[j])
            result.fail(table, "dbf: record %d field %d (%s): the source exports %r, the copy %r" % (
                i, j + 1, rows[0][j] if j < len(rows[0]) else "?", _short(ours[j] if j < len(ours) else None),
                _short(theirs[j] if j < len(theirs) else None)))
            return False
    result.cells["dbfrepair"] += sum(len(r) for r in rows[1:])
    return True


def _short(value):
    return value[:80] + "..." if isinstance(value, str) and len(value) > 80 else value


# ---------------------------------------------------------------------------
# Access copy


def _check_mdb_copy(table, source_fields, rows, deleted, folder, result):
    path = only_file(folder, ".mdb")
    if path is None:
        result.fail(table, "mdb: the save left %s, not one .mdb" % sorted(os.listdir(folder)))
        return
    name = None
    notes = []
    kinds = collections.Counter()
    for reader in (reader_mdb.MdbTools, reader_mdb.MdbReader):
        try:
            if reader is reader_mdb.MdbTools:
                mdb = reader.read(path)
                name = mdb.name
            else:
                mdb = reader.read(path, name or _table_name(path))
        except Refused as e:
            result.fail(table, "mdb: %s does not read the copy: %s" % (reader.NAME, e))
            continue
        kinds = kinds or collections.Counter(k for _, k in mdb.columns)
        if not _take_deleted_column(reader.NAME, table, source_fields, deleted, mdb, result):
            continue
        note = _compare_mdb(reader.NAME, table, source_fields, rows, mdb, result)
        if note:
            notes.append("%s: %s" % (reader.NAME, note))
    result.notes.append("mdb copy: %s%s" % (", ".join("%s x%d" % kv for kv in sorted(kinds.items())),
                                            "".join("; " + n for n in notes)))


def _take_deleted_column(reader, table, source_fields, deleted, mdb, result):
    """A table that holds deleted records gets one more column, last: a Yes/No
    column named Deleted (made unique) that is set for exactly those records.
    Checked, then taken off so that the other columns compare with the source's."""
    if not deleted:
        return True
    if len(mdb.columns) != len(source_fields) + 1:
        result.fail(table, "mdb: %s reads %d columns %s; the source has %d fields and %d deleted records" % (
            reader, len(mdb.columns), mdb.columns, len(source_fields), deleted))
        return False
    name, kind = mdb.columns[-1]
    marked = sum(1 for row in mdb.rows if row[-1] in (True, 1, "1", "true", "True"))
    if not name.lower().startswith("deleted") or kind != "boolean" or marked != deleted:
        result.fail(table, "mdb: %s reads the last column %s (%s) with %d set, for %d deleted records" % (
            reader, name, kind, marked, deleted))
        return False
    mdb.columns = mdb.columns[:-1]
    mdb.rows = [row[:-1] for row in mdb.rows]
    return True


def _table_name(path):
    return os.path.splitext(os.path.basename(path))[0]


def _compare_mdb(reader, table, source_fields, rows, mdb, result):
    if len(mdb.columns) != len(source_fields):
        result.fail(table, "mdb: %s reads %d columns %s, the source has %d fields" % (
            reader, len(mdb.columns), mdb.columns, len(source_fields)))
        return None
    if len(mdb.rows) != len(rows) - 1:
        result.fail(table, "mdb: %s reads %d rows, the source exports %d records" % (
            reader, len(mdb.rows), len(rows) - 1))
        return None
    faults = collections.Counter()
    skipped = collections.Counter()
    for i, (ours_row, their_row) in enumerate(zip(rows[1:], mdb.rows)):
        if len(their_row) != len(source_fields):
            result.fail(table, "mdb: %s, row %d has %d cells" % (reader, i, len(their_row)))
            return None
        for (name, type_, _), (column, kind), ours, value in zip(source_fields, mdb.columns, ours_row, their_row):
            outcome = reader_mdb.compare_cell(reader, type_, kind, value, ours)
            if outcome.kind == "equal":
                result.cells[reader] += 1
            elif outcome.kind == "excused":
                faults[outcome.detail] += 1
            elif outcome.kind == "skipped":
                skipped[type_] += 1
            else:
                result.fail(table, "mdb: %s, record %d field %s (%s, column %s %s): %s" % (
                    reader, i, name, type_, column, kind, outcome.detail))
                return None
    for fault, n in faults.items():
        result.faults[(reader, fault)][table.rel] += n
        result.excused[(reader, fault)] += n
    parts = ["%s x%d" % kv for kv in sorted(faults.items())]
    if skipped:
        parts.append("not compared: %s" % ", ".join("type %s x%d" % kv for kv in sorted(skipped.items())))
    return ", ".join(parts)


# ---------------------------------------------------------------------------
# Report


class Report:
    def __init__(self):
        self.per_dialect = collections.defaultdict(lambda: {
            "tables": 0, "exported": 0, "round_tripped": 0, "dbf_saved": 0, "mdb_saved": 0, "temporary_refusals": 0,
            "failed": 0, "cells": collections.Counter(), "excused": collections.Counter(),
            "undecoded": collections.Counter()})
        self.faults = collections.defaultdict(collections.Counter)
        self.failures = []
        self.renamed = []

    def add(self, r):
        s = self.per_dialect[r.dialect]
        s["tables"] += 1
        s["exported"] += r.exported
        s["round_tripped"] += r.dbf_saved and r.mdb_saved and not r.failures
        s["dbf_saved"] += r.dbf_saved
        s["mdb_saved"] += r.mdb_saved
        s["temporary_refusals"] += r.temporary_refusal
        s["failed"] += bool(r.failures)
        s["cells"].update(r.cells)
        s["excused"].update(r.excused)
        s["undecoded"].update(r.undecoded)
        for key, per_table in r.faults.items():
            self.faults[key].update(per_table)
        self.failures += [(r.rel, d) for d in r.failures]
        self.renamed += [(r.rel, a, b) for a, b in r.renamed]


READER_ORDER = ["dbfrepair", "dbfread", "dbf", "dbffile", "gdal", "pgdbf", "mdbtools", "mdb-reader"]


def fault_text(reader, fault):
    if (reader, fault) in COPY_FAULTS:
        return COPY_FAULTS[(reader, fault)]
    if reader in ALL_READERS:
        return ALL_READERS[reader].FAULTS.get(fault) or cwr.COMMON_FAULTS[fault]
    return reader_mdb.FAULTS[reader][fault]


def print_summary(report, tables):
    print("\nPer dialect of the source (round-tripped: both copies saved and read back without a failure; "
          "cells: equal cells per reader of the copies, dbfrepair being the dBASE copy's own export; "
          "excused: differences per named reader limit):")
    for dialect in cwr.COVERED + sorted(set(report.per_dialect) - set(cwr.COVERED)):
        s = report.per_dialect.get(dialect)
        if not s:
            continue
        print("  %-16s %3d tables, %3d exported, %3d round-tripped; saved %d dBASE / %d Access, %d dBASE "
              "saves refused for now; %d failed" % (
                  dialect, s["tables"], s["exported"], s["round_tripped"], s["dbf_saved"], s["mdb_saved"],
                  s["temporary_refusals"], s["failed"]))
        print("      cells: %s" % ", ".join("%s %d" % (r, s["cells"][r]) for r in READER_ORDER))
        for (reader, fault), n in sorted(s["excused"].items()):
            print("      excused %s %s: %d" % (reader, fault, n))
        if s["undecoded"]:
            print("      dBASE copy, decoded by no reader: %d cells (%s)" % (sum(s["undecoded"].values()), ", ".join(
                "type %s %d" % kv for kv in sorted(s["undecoded"].items()))))
    print("\nNamed reader limits met:")
    for (reader, fault), per_table in sorted(report.faults.items()):
        print("  %s %s (%d tables, %d): %s" % (reader, fault, len(per_table), sum(per_table.values()),
                                              fault_text(reader, fault)))
    if report.renamed:
        print("\nFields renamed in the dBASE copy:")
        for rel, old, new in report.renamed:
            print("  %s: %r -> %r" % (rel, old, new))
    if report.failures:
        print("\nFailures:")
        for rel, detail in report.failures:
            print("  %s -- %s" % (rel, detail))
    print("\n%d tables, %d failures" % (len(tables), len(report.failures)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dbfrepair", required=True)
    parser.add_argument("--corpus", required=True, help="the folder of real tables (shared/corpus/real)")
    parser.add_argument("--only", help="round-trip only the tables whose path contains this text")
    parser.add_argument("--jobs", type=int, default=min(2, os.cpu_count() or 1), help="tables at a time")
    args = parser.parse_args()

    if not os.path.isdir(args.corpus):
        print("SKIP: the shared corpus %s is not present (it lives beside the repository, in ../shared)"
              % args.corpus)
        return SKIP
    for reader in list(ALL_READERS.values()) + list(reader_mdb.READERS.values()):
        missing = reader.available()
        if missing:
            print("FAIL: %s" % missing)
            return 1

    dbfrepair = os.path.abspath(args.dbfrepair)
    tables = [t for t in cwr.corpus_tables(args.corpus) if not args.only or args.only in t[0]]
    jobs = [(dbfrepair, rel, path) for rel, path in tables]
    report = Report()
    with multiprocessing.Pool(max(1, args.jobs)) as pool:
        for result in pool.imap(roundtrip, jobs):
            for line in result.lines:
                print(line)
            sys.stdout.flush()
            report.add(result)
    print_summary(report, tables)
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
