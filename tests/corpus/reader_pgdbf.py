"""Debian's pgdbf as an independent reader of FoxPro tables: it prints a
table as PostgreSQL's COPY text (tab-separated, backslash escapes, \\N for
no value), recoded from the table's code page, with the memo file named
by -m."""

import decimal
import re
import shutil
import subprocess

import xbase_facts as xf
from reader_common import (DELETED, EQUAL, ReaderTable, Refused, differs, excused, expect, passed_over, skipped,
                           with_deleted_records)

NAME = "pgdbf"

FAULTS = {
    "skips-deleted": "pgdbf passes over the records marked deleted",
    "no-wide-character-rule": "pgdbf reads a C field's width from its length byte alone, not as length + 256 "
                              "x decimal byte (Clipper), so the fields after a wide one are out of step",
    "unhandled-type": "pgdbf stops at a field type it has no conversion for (Harbour's, O, Q, W)",
    "descriptor-count": "pgdbf counts the descriptors from the header length (less the 263-byte backlink "
                        "of version 0x30) and stops where that is no whole number",
    "iconv-failed": "pgdbf stops where iconv cannot recode a byte the code page leaves undefined",
    "t-whole-seconds": "pgdbf rounds a datetime to whole seconds",
    "no-null-flags": "pgdbf ignores Visual FoxPro's _NullFlags: a null cell reads as the bytes under it",
    "l-unknown-as-false": "pgdbf reads a logical that is neither T/Y nor F/N (blank, '?') as false",
    "no-ole-data": "pgdbf writes an empty value for a general (OLE) field",
}

# Types pgdbf converts; it stops at any other.
HANDLED = set("BCDFGILMNTVY")


def available():
    return None if shutil.which("pgdbf") else "pgdbf is not installed (scripts/bootstrap installs it)"


def read(table):
    if any(f.type == "C" and f.length > 255 for f in table.fields):  # widened by the Clipper rule
        raise Refused("a C field wider than 255", "no-wide-character-rule")
    memo = xf.memo_file(table.path)
    command = ["pgdbf", "-s", table.code_page] + (["-m", memo] if memo else []) + [table.path]
    done = subprocess.run(command, capture_output=True, timeout=300)
    err = done.stderr.decode(errors="replace").strip()
    if done.returncode != 0:
        raise Refused("pgdbf ended with %d: %s" % (done.returncode, err[-300:]), _refusal_fault(table, err))
    lines = done.stdout.split(b"\n")
    create = next((l for l in lines if l.startswith(b"CREATE TABLE ")), None)
    start = next((i for i, l in enumerate(lines) if l.startswith(b"\\COPY ")), None)
    if create is None or start is None:
        raise Refused("pgdbf printed no COPY block")
    names = _column_names(create.decode("utf-8", errors="replace"))
    rows = []
    for line in lines[start + 1:]:
        if line == b"\\.":
            break
        rows.append([_unescape(cell) for cell in line.split(b"\t")])
    records = with_deleted_records(table, rows, len(names))
    if records is None:
        raise Refused("pgdbf prints %d records, the file holds %d (deleted ones included)"
                      % (len(rows), table.records_in_file()))
    return ReaderTable([(n, None, None) for n in names], records)


def _refusal_fault(table, err):
    m = re.search(r"Unhandled field type: (.)", err)
    if m and m.group(1) in {f.type for f in table.fields} and m.group(1) not in HANDLED:
        return "unhandled-type"
    if "not an even multiple" in err:
        size = table.header_length - 33 - (263 if table.version == 0x30 else 0)
        if size % 32:
            return "descriptor-count"
    if "iconv failed" in err and _has_undefined_byte(table):
        return "iconv-failed"
    return None


def _has_undefined_byte(table):
    """True when the records or the memo file hold a byte the table's
    single-byte code page leaves undefined."""
    if not xf.is_single_byte(table.code_page):
        return False
    undefined = set()
    for b in range(0x80, 0x100):
        try:
            bytes([b]).decode(table.code_page)
        except UnicodeDecodeError:
            undefined.add(b)
    memo = xf.memo_file(table.path)
    data = table.data[table.header_length:] + (open(memo, "rb").read() if memo else b"")
    return bool(undefined & set(data))


def _column_names(create):
    """The column names of pgdbf's CREATE TABLE name (col TYPE, ...)."""
    body = create[create.index("(") + 1:create.rindex(")")]
    names, depth, part = [], 0, ""
    for c in body + ",":
        depth += c == "("
        depth -= c == ")"
        if c == "," and depth == 0:
            names.append(part.strip().split(" ", 1)[0])
            part = ""
        else:
            part += c
    return names


_ESCAPES = {b"\\\\": b"\\", b"\\n": b"\n", b"\\r": b"\r", b"\\t": b"\t"}


def _unescape(cell):
    if cell == b"\\N":
        return None
    return re.sub(rb"\\[\\nrt]", lambda m: _ESCAPES[m.group(0)], cell).decode("utf-8", errors="replace")


def same_layout(ours, theirs):
    """pgdbf folds names to lower case and does not recode them: the count
    must agree, and the ASCII names."""
    return len(ours) == len(theirs) and all(
        o.lower() == t.lower() for (o, _, _), (t, _, _) in zip(ours, theirs) if o.isascii() and t.isascii())


def layout_fault(table, ours, theirs):
    return None


def compare(table, reader_table, field, record, value, ours):
    if value is DELETED:
        return passed_over(record)
    t = field.type
    if table.null_bit_set(record, field):
        return EQUAL if value in (None, "") else excused("no-null-flags")
    if value is None:
        return EQUAL if ours.strip(" ") == "" else differs(None, ours)
    if t in "CV":
        return expect(value, ours.rstrip(" "))
    if t in "NFYI":
        if value.strip(" ") == ours.strip(" "):  # also text that is no number, passed through
            return EQUAL
        try:
            return EQUAL if decimal.Decimal(value) == decimal.Decimal(ours.strip(" ")) else differs(value, ours)
        except decimal.InvalidOperation:
            return differs(value, ours)
    if t == "B":
        return EQUAL if float(value) == float(ours) else differs(value, ours)
    if t == "D":
        return expect(value.replace("-", ""), ours.strip(" "))
    if t == "L":
        shown = "t" if ours[:1] in "TtYy" else "f" if ours[:1] in "FfNn" else None
        if shown is None and value == "f":
            return excused("l-unknown-as-false")
        return expect(value, shown)
    if t == "T":
        m = re.fullmatch(r"J(\d+) (\d\d):(\d\d):(\d\d)", value)
        if not m:
            return differs(value, ours)
        day, hh, mm, ss = (int(g) for g in m.groups())
        text = xf.julian_text(day, ((hh * 60 + mm) * 60 + ss) * 1000)
        if text == ours:
            return EQUAL
        if xf.rounded_to_seconds(ours) == text:
            return excused("t-whole-seconds")
        return differs(text, ours)
    if t == "G":
        return excused("no-ole-data") if value == "" else differs(value, ours)
    if t == "M" and not (table.dialect == "visual-foxpro" and field.flags & 0x04):
        return expect(value, ours.rstrip(" "))  # pgdbf trims a memo's trailing blanks
    return skipped("type %s" % t)

