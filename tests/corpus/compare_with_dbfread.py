#!/usr/bin/python3
"""Compares `dbfrepair export` with Debian's python3-dbfread on the real tables
of the shared corpus.

Run with Debian's own /usr/bin/python3: the python3-dbfread package installs
only for it.

    compare_with_dbfread.py --dbfrepair PATH --corpus DIR

For every .dbf under DIR:
  1. dbfrepair analyze and export must finish (exit 0 or 1) within a time limit.
  2. When dbfread opens the table (raw mode, so that cells are the stored
     bytes), the two layouts are compared: header length, field names, types
     and widths, record length. A layout that differs must be explained by an
     entry of DIALECTS below, which recognises the table's dialect from its
     header bytes; such a table is listed with its reason and its cells are not
     compared.
  3. Otherwise every cell must match: dbfread's bytes turned into text the way
     the export does it (cp1252, undefined bytes kept as the control character
     of the same value, text up to the first zero byte, blanks kept), "OLE" for
     G fields, and for M fields dbfread's memo bytes (zero bytes dropped).
     dbfread's memo reader has known faults; each is named in MEMO_FAULTS,
     confirmed against the memo file's bytes before it excuses a difference,
     and counted in the report.

Exit status: 0 when everything matches or is explained, 1 otherwise, 77 when
the corpus folder is absent (the test is then reported as skipped).
"""

import argparse
import collections
import csv
import io
import json
import os
import struct
import subprocess
import sys

try:
    import dbfread
    import dbfread.memo
    from dbfread.field_parser import FieldParser
except ImportError:  # reported by main()
    dbfread = None
    FieldParser = object

SKIP = 77
TIME_LIMIT = 120  # seconds per dbfrepair run; the largest corpus table takes well under one

# ---------------------------------------------------------------------------
# Text as the export makes it


def _cp1252_translation():
    table = {}
    for b in range(0x80, 0x100):
        try:
            table[b] = bytes([b]).decode("cp1252")
        except UnicodeDecodeError:
            table[b] = chr(b)  # undefined in cp1252: the control character of the same value
    table[0] = None  # a zero byte never becomes text
    return table


CP1252 = _cp1252_translation()


def field_text(raw):
    """A field's text: the bytes up to the first zero byte."""
    return raw.split(b"\0", 1)[0].decode("latin-1").translate(CP1252)


def memo_text(raw):
    """Memo text: every byte, zero bytes dropped."""
    return raw.decode("latin-1").translate(CP1252)


# ---------------------------------------------------------------------------
# Header facts, read from the bytes the way dbfread walks them


class Header:
    def __init__(self, data):
        self.file_size = len(data)
        self.short = len(data) < 32
        if self.short:
            return
        self.version = data[0]
        self.header_length, self.record_length = struct.unpack_from("<HH", data, 8)
        # dbfread's walk: 32-byte descriptors from offset 32 until a slot that
        # starts with 0x0D or 0x0A.
        self.descriptors = []
        self.terminator_at = None
        pos = 32
        while pos < len(data):
            if data[pos] in (0x0D, 0x0A):
                self.terminator_at = pos
                break
            self.descriptors.append(data[pos:pos + 32])
            pos += 32
        self.terminator = data[self.terminator_at] if self.terminator_at is not None else None

    def field_widths(self):
        return [d[16] for d in self.descriptors if len(d) == 32]

    def has_wide_character_field(self):
        return any(len(d) == 32 and d[11:12] == b"C" and d[17] != 0 for d in self.descriptors)



# ---------------------------------------------------------------------------
# The expected-difference list: dialects whose layout the engine's classic
# dBASE III/IV rules read differently from dbfread. Each entry names the
# dialect, tells it from the header bytes (and, where the difference comes
# from the engine's terminator scan, from how the engine settled the layout),
# and gives the reason.

Dialect = collections.namedtuple("Dialect", "name reason applies")


DIALECTS = [
    Dialect("too-short", "shorter than a 32-byte header; there is nothing to read",
            lambda h, ours: h.short),
    Dialect("dbase-ii", "dBASE II (version 0x02): 16-byte descriptors from offset 8, records from 521",
            lambda h, ours: h.version == 0x02),
    Dialect("dbase-7", "dBASE 7 (version level 4): 68-byte header and 48-byte descriptors",
            lambda h, ours: h.version & 0x07 == 4),
    Dialect("visual-foxpro", "Visual FoxPro: a 263-byte backlink follows the terminator (header length = "
            "terminator + 264); the engine reads the backlink as more descriptors, or, when its "
            "terminator scan settles the layout, as the start of the records",
            lambda h, ours: h.terminator_at is not None and h.header_length == h.terminator_at + 264),
    Dialect("no-fields", "no field descriptor: the engine needs at least one field, dbfread reads "
            "records without columns",
            lambda h, ours: not h.descriptors),
    Dialect("wide-character-field", "a C field with a non-zero decimal byte: dbfread reads the width as "
            "length + 256 x decimal byte (Clipper), the engine uses the length byte",
            lambda h, ours: h.has_wide_character_field()),
    Dialect("record-length-field", "the header's record length differs from 1 + the field widths: the "
            "engine steps through records by the stored length, dbfread by the field widths",
            lambda h, ours: h.record_length != 1 + sum(h.field_widths())),
    Dialect("header-length-field", "the header length is not terminator + 1, + 2 or + 264: dbfread starts "
            "the records there, while the engine counts descriptors from it (or rebuilds it by the scan)",
            lambda h, ours: h.terminator_at is None
            or h.header_length not in (h.terminator_at + 1, h.terminator_at + 2, h.terminator_at + 264)),
    Dialect("terminator-0x0a", "the terminator is 0x0A: dbfread accepts it, the engine's terminator "
            "scan (used when the stored header is rejected) looks for 0x0D only",
            lambda h, ours: h.terminator == 0x0A and ours.get("layout") != "stored header accepted"),
    Dialect("clipper-pad-scanned", "Clipper/Harbour header (terminator + 0x00 pad, header length = "
            "terminator + 2) rejected by the size test: the engine's scan starts the records one byte "
            "early, at terminator + 1",
            lambda h, ours: h.terminator_at is not None and h.header_length == h.terminator_at + 2
            and ours.get("layout") == "rebuilt by the terminator scan"),
]

# ---------------------------------------------------------------------------
# dbfread's memo faults. Each one is confirmed against the memo file's bytes.

MEMO_FAULTS = {
    "iv-reads-8-past-end": "dBASE IV memo: dbfread reads the stored length after the 8-byte block header "
                           "although the length counts that header, so it returns 8 bytes past the memo's "
                           "end, here bytes that are not zero and so change the text",
    "iv-8-zero-bytes-past-end": "dBASE IV memo: the same fault, where the 8 bytes past the end are zero "
                                "bytes, which add no text",
    "iv-cut-at-0x1f": "dBASE IV memo: dbfread ends the text at the first 0x1F byte",
    "iii-cut-at-single-0x1a": "dBASE III memo: dbfread ends the text at the first 0x1A byte; the engine "
                              "ends it at a 0x1A 0x1A pair (or a 0x1A that is the file's last byte)",
    "fpt-memo-file": "the memo file dbfread found is a FoxPro .FPT; the engine reads <stem>.DBT only, so "
                     "its memo cells are empty",
}

# ---------------------------------------------------------------------------


def run_dbfrepair(dbfrepair, *args):
    try:
        done = subprocess.run([dbfrepair, *args], capture_output=True, timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        return None, b"", b"timed out after %d s" % TIME_LIMIT
    return done.returncode, done.stdout, done.stderr


def read_csv(text):
    return list(csv.reader(io.StringIO(text, newline="")))


class MemoBytes:
    """What the memo file holds for one block, to confirm a named fault."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()

    def block(self, index):
        return self.data[index * 512:]


def explain_memo(ours, theirs, block_bytes, dbversion):
    """Names the dbfread memo fault that accounts for the difference between
    ours and dbfread's bytes, or returns None. Each fault is confirmed on the
    memo file's own bytes."""
    marked = block_bytes[:2] == b"\xff\xff"  # a dBASE IV block: FF FF 08 00, then the length
    if dbversion != 0x83 and marked and len(block_bytes) >= 8:
        declared = struct.unpack_from("<i", block_bytes, 4)[0]
        read = block_bytes[8:8 + declared]  # what dbfread reads: 8 bytes too many
        body = block_bytes[8:max(declared, 8)]
        if theirs == read.split(b"\x1f", 1)[0] and ours == memo_text(body):
            return "iv-cut-at-0x1f" if b"\x1f" in body else "iv-reads-8-past-end"
    if dbversion == 0x83 and not marked:
        cut = block_bytes.find(b"\x1a")
        if cut >= 0 and theirs == block_bytes[:cut] and ours == memo_text(_iii_memo(block_bytes)):
            return "iii-cut-at-single-0x1a"
    return None


def _iii_memo(block_bytes):
    """The engine's dBASE III rule, used only to confirm a named dbfread fault."""
    pos = 0
    while True:
        k = block_bytes.find(b"\x1a", pos)
        if k < 0:
            return block_bytes
        if k == len(block_bytes) - 1 or block_bytes[k + 1] == 0x1A:
            return block_bytes[:k]
        pos = k + 1


class Report:
    def __init__(self):
        self.failures = 0
        self.tally = collections.Counter()
        self.fault_tables = collections.defaultdict(collections.Counter)

    def line(self, status, rel, detail=""):
        self.tally[status] += 1
        print("%-22s %s%s" % (status, rel, ("  -- " + detail) if detail else ""))

    def fail(self, rel, detail):
        self.failures += 1
        self.line("MISMATCH", rel, detail)


def compare_table(path, rel, args, report):
    with open(path, "rb") as f:
        data = f.read()
    header = Header(data)

    code, out, err = run_dbfrepair(args.dbfrepair, "analyze", path, "--json")
    if code not in (0, 1):
        report.fail(rel, "dbfrepair analyze ended with %s: %s" % (code, err.decode(errors="replace").strip()))
        return
    ours = json.loads(out) if out else {}
    code, out, err = run_dbfrepair(args.dbfrepair, "export", path)
    if code not in (0, 1):
        report.fail(rel, "dbfrepair export ended with %s: %s" % (code, err.decode(errors="replace").strip()))
        return
    rows = read_csv(out.decode("utf-8")) if code == 0 else []

    dialects = [DIALECTS[0]] if header.short else [d for d in DIALECTS[1:] if d.applies(header, ours)]
    try:
        table = dbfread.DBF(path, raw=True, encoding="latin-1", recfactory=None,
                            ignore_missing_memofile=True, parserclass=PassThroughParser)
    except Exception as e:  # dbfread refuses the table: only the engine run above applies
        report.line("NOT READ BY DBFREAD", rel, "%s: %s%s" % (
            type(e).__name__, e, "".join("; %s" % d.name for d in dialects)))
        return

    fields = table.fields
    names = [n.encode("latin-1") for n in table.field_names]
    theirs_layout = [(field_text(n), f.type, f.length) for n, f in zip(names, fields)]
    ours_layout = [(f["name"], f["type"], f["length"]) for f in ours.get("fields", [])]
    stride = 1 + sum(f.length for f in fields)
    renamed = _unterminated_name_differences(header, ours_layout, theirs_layout)
    same_layout = (ours.get("settled") and ours["headerSize"] == table.header.headerlen
                   and ours["recordLength"] == stride == table.header.recordlen
                   and [(t, w) for _, t, w in ours_layout] == [(t, w) for _, t, w in theirs_layout]
                   and renamed is not None)

    if not same_layout:
        if not dialects:
            report.fail(rel, "layouts differ and no dialect explains it: ours %s, dbfread header %d, record "
                        "%d, fields %s" % (_describe(ours), table.header.headerlen, stride, theirs_layout))
        else:
            reasons = "".join("\n      %s: %s" % (d.name, d.reason) for d in dialects)
            report.line("EXPECTED DIFFERENCE", rel, "engine: %s%s" % (_describe(ours, brief=True), reasons))
        return
    if dialects:
        print("    note: %s is on the dialect list (%s) but reads the same"
              % (rel, ", ".join(d.name for d in dialects)))

    records = _records_in_file_order(table, data)
    ours_rows = rows[1:] if rows else []
    notes = []
    if renamed:
        notes.append("unterminated-name: an 11-byte name without a closing zero runs on into the type "
                     "letter in the engine (%s), dbfread stops at 11 bytes" % ", ".join(renamed))
    if rows and rows[0] != [n for n, _, _ in ours_layout]:
        report.fail(rel, "CSV header row %r differs from the analysis's names" % rows[0])
        return

    count_note = _explain_record_count(len(ours_rows), records, table, data)
    if count_note is None:
        report.fail(rel, "%d rows exported, dbfread reads %d records" % (len(ours_rows), len(records)))
        return
    if count_note:
        notes.append(count_note)

    memo = _memo_reader(table)
    faults = collections.Counter()
    for i, (row, record) in enumerate(zip(ours_rows, records)):
        if len(row) != len(fields):
            report.fail(rel, "record %d has %d cells for %d fields" % (i, len(row), len(fields)))
            return
        for j, (field, (_, raw)) in enumerate(zip(fields, record)):
            problem = _compare_cell(row[j], field, raw, memo, table.header.dbversion, faults)
            if problem:
                report.fail(rel, "record %d field %s: %s" % (i, field.name, problem))
                return
    for fault, n in sorted(faults.items()):
        notes.append("%s x%d: %s" % (fault, n, MEMO_FAULTS[fault]))
        report.fault_tables[fault][rel] = n
    report.line("MATCH" if not notes else "MATCH (named faults)", rel,
                "%d records%s" % (len(ours_rows), "".join("\n      " + n for n in notes)))


def _describe(ours, brief=False):
    if not ours.get("settled"):
        return "no layout (%s)" % ours.get("reason", "")
    if brief:
        return "%s; header %d, %d fields, record %d" % (
            ours["layout"], ours["headerSize"], ours["fieldCount"], ours["recordLength"])
    fields = [(f["name"], f["type"], f["length"]) for f in ours["fields"]]
    return "header %d, record %d, fields %s" % (ours["headerSize"], ours["recordLength"], fields)


def _unterminated_name_differences(header, ours_layout, theirs_layout):
    """Field names may differ only where dbfread cuts an 11-byte name that has
    no closing zero byte and the engine lets it run on into the type letter.
    Returns the list of such names, or None when names differ otherwise."""
    if len(ours_layout) != len(theirs_layout):
        return None
    renamed = []
    for (ours, _, _), (theirs, _, _), descriptor in zip(ours_layout, theirs_layout, header.descriptors):
        if ours == theirs:
            continue
        if b"\0" in descriptor[:11] or ours != field_text(descriptor):
            return None
        renamed.append(ours)
    return renamed


class PassThroughParser(FieldParser):
    # Raw mode parses no value; letting every type letter through lets dbfread
    # walk tables with types it cannot decode (V, W, Harbour's = and ^).
    def field_type_supported(self, field_type):
        return True


def _records_in_file_order(table, data):
    """dbfread's records, deleted and other flag bytes included, in file order.
    dbfread yields the records of one flag byte per pass and stops at a flag
    byte of 0x1A or at the end of the file; the flags are read here with its
    stride to put the passes back in file order."""
    flags = []
    pos = table.header.headerlen
    while pos < len(data) and data[pos] != 0x1A:
        flags.append(data[pos:pos + 1])
        pos += table.header.recordlen
    passes = {flag: iter(table._iter_records(flag)) for flag in set(flags)}
    return [next(passes[flag]) for flag in flags]


def _explain_record_count(ours, records, table, data):
    """'' when the counts agree, a named reason when they differ for a known
    cause, None otherwise."""
    theirs = len(records)
    H, R = table.header.headerlen, table.header.recordlen
    if ours == theirs:
        return ""
    if theirs == ours + 1 and H + theirs * R > len(data):
        return ("cut-off-record: dbfread yields the incomplete record at the end of the file; the engine "
                "counts whole records only")
    return None


def _memo_reader(table):
    if not table.memofilename:
        return None
    path = table.memofilename
    return {
        "fpt": path.lower().endswith(".fpt"),
        "reader": dbfread.memo.open_memofile(path, table.header.dbversion),
        "bytes": MemoBytes(path),
        "index": PassThroughParser(table)._parse_memo_index,
    }


def _compare_cell(ours, field, raw, memo, dbversion, faults):
    if field.type == "G":
        return None if ours == "OLE" else "expected OLE, got %r" % ours
    if field.type != "M":
        expected = field_text(raw)
        return None if ours == expected else "expected %r, got %r" % (expected, ours)
    if memo is None:
        return None if ours == "" else "no memo file, yet the memo text is %r" % ours[:60]
    if memo["fpt"]:
        faults["fpt-memo-file"] += 1
        return None if ours == "" else "no .DBT, yet the memo text is %r" % ours[:60]
    try:
        index = memo["index"](raw)
        theirs = memo["reader"][index] if index > 0 else None
    except Exception as e:
        return "dbfread cannot read memo %r: %s" % (raw, e)
    theirs = theirs or b""
    block = memo["bytes"].block(index) if index > 0 else b""
    if ours == memo_text(theirs):
        # The 8 bytes past a dBASE IV memo that dbfread returns are usually
        # zero padding, which adds no text; they are still counted.
        if dbversion != 0x83 and block[:2] == b"\xff\xff":
            declared = struct.unpack_from("<i", block.ljust(8, b"\0"), 4)[0]
            if len(theirs) > declared - 8 >= 0:
                faults["iv-8-zero-bytes-past-end"] += 1
        return None
    fault = explain_memo(ours, theirs, block, dbversion)
    if fault is None:
        return "memo block %d: dbfread %r, ours %r" % (index, theirs[:60], ours[:60])
    faults[fault] += 1
    return None


def _corpus_tables(corpus):
    found = []
    for folder, _, files in os.walk(corpus):
        for name in files:
            if name.lower().endswith(".dbf"):
                path = os.path.join(folder, name)
                found.append((os.path.relpath(path, corpus), path))
    return sorted(found)


def _manifest_read_by_dbfread(corpus):
    rows = {}
    with open(os.path.join(corpus, "MANIFEST.tsv"), newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            rows[row["file"]] = (row.get("dbfread_default", "").startswith("ok")
                                 or row.get("dbfread_latin1", "").startswith("ok"))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dbfrepair", required=True)
    parser.add_argument("--corpus", required=True, help="the folder of real tables (shared/corpus/real)")
    args = parser.parse_args()

    if not os.path.isdir(args.corpus):
        print("SKIP: the shared corpus %s is not present (it lives beside the repository, in ../shared)"
              % args.corpus)
        return SKIP
    if dbfread is None:
        print("FAIL: dbfread is not importable by %s; install Debian's python3-dbfread "
              "(scripts/bootstrap does)" % sys.executable)
        return 1
    csv.field_size_limit(sys.maxsize)

    report = Report()
    tables = _corpus_tables(args.corpus)
    manifest = _manifest_read_by_dbfread(args.corpus)
    statuses = {}
    for rel, path in tables:
        before = report.tally.copy()
        try:
            compare_table(path, rel, args, report)
        except Exception as e:
            report.fail(rel, "comparison raised %s: %s" % (type(e).__name__, e))
        statuses[rel] = next(iter(report.tally - before))

    for rel, read in sorted(manifest.items()):
        if rel not in statuses:
            report.fail(rel, "listed in MANIFEST.tsv but not found")
        elif read and statuses[rel] == "NOT READ BY DBFREAD":
            report.fail(rel, "MANIFEST.tsv says dbfread reads it, but it was not compared")

    print()
    tally = ", ".join("%s %d" % kv for kv in sorted(report.tally.items()))
    print("%d tables: %s" % (len(tables), tally))
    print("MATCH: every cell equal; MATCH (named faults): equal apart from the named dbfread faults and "
          "differences;\nEXPECTED DIFFERENCE: a dialect the engine's rules read differently, cells not "
          "compared")
    for fault, per_table in sorted(report.fault_tables.items()):
        print("%s in %d tables (%d cells): %s" % (fault, len(per_table), sum(per_table.values()),
                                                   MEMO_FAULTS[fault]))
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
