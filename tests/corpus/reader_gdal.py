"""Debian's GDAL (ogr2ogr of gdal-bin) as an independent reader of dBASE
tables: its ESRI Shapefile driver reads a lone .dbf, recoded from the table's
code page, and its CSV driver writes what it read. It reads 32-byte
descriptors only and no memo file."""

import csv
import datetime
import io
import re
import shutil
import subprocess

import xbase_facts as xf
from reader_common import (DELETED, EQUAL, ReaderTable, Refused, differs, excused, passed_over, skipped,
                           with_deleted_records)

NAME = "gdal"

FAULTS = {
    "no-48-byte-descriptors": "GDAL's shapefile driver walks 32-byte descriptors, so it cannot read dBASE 7",
    "skips-deleted": "GDAL passes over the records marked deleted",
    "memo-block-number": "GDAL reads no memo file: a memo field shows the block number stored in the record",
    "numeric-prefix": "GDAL reads a numeric field's text up to the first character that is no part of a "
                      "number (C's atof)",
    "no-wide-character-rule": "GDAL reads a C field's width from its length byte alone, not as length + 256 "
                              "x decimal byte (Clipper), so the fields after a wide one are out of step",
    "real-decimals": "GDAL writes a numeric field's value with the field's decimal count",
    "stars-as-null": "GDAL reads a numeric field of '*' (overflow) as no value",
    "invalid-date-as-zero": "GDAL shows a D field whose text is no date as 0000/00/00",
    "date-mm-dd-yyyy": "GDAL reads a D field's text MM/DD/YYYY as that date",
    "undefined-byte-dropped": "GDAL (iconv) drops a byte the code page leaves undefined",
}

# iconv's names where Python's differ.
_ICONV_NAMES = {"mac_roman": "MACINTOSH"}

# Binary types of Clipper/Harbour and dBASE 7 that GDAL shows as their bytes in text.
_BINARY = set("+=@^IOTY")


def available():
    return None if shutil.which("ogr2ogr") else "ogr2ogr is not installed (scripts/bootstrap installs gdal-bin)"


def read(table):
    if table.descriptor_size == 48:
        raise Refused("48-byte descriptors", "no-48-byte-descriptors")
    if any(f.type == "C" and f.length > 255 for f in table.fields):  # widened by the Clipper rule
        raise Refused("a C field wider than 255", "no-wide-character-rule")
    encoding = _ICONV_NAMES.get(table.code_page, table.code_page.upper())
    done = subprocess.run(["ogr2ogr", "-q", "-f", "CSV", "/vsistdout/", "-oo", "ENCODING=" + encoding, table.path],
                          capture_output=True, timeout=300)
    if done.returncode != 0:
        raise Refused("ogr2ogr ended with %d: %s" % (done.returncode, done.stderr.decode(errors="replace")[-300:]))
    rows = list(csv.reader(io.StringIO(done.stdout.decode("utf-8", errors="replace"), newline="")))
    if not rows:
        raise Refused("ogr2ogr wrote nothing")
    if len(rows[0]) == 2 and rows[0][1] == "":
        rows = [r[:1] for r in rows]  # the CSV driver ends the header of a single field with a comma
    fields = [(name, None, None) for name in rows[0]]
    records = with_deleted_records(table, rows[1:], len(fields))
    if records is None:
        raise Refused("GDAL reads %d records, the file holds %d (deleted ones included)"
                      % (len(rows) - 1, table.records_in_file()))
    return ReaderTable(fields, records)


def same_layout(ours, theirs):
    """GDAL's CSV header names the fields, cut to 11 characters; it renames a
    second field of one name by appending a digit, which the position
    comparison allows."""
    if len(ours) != len(theirs):
        return False
    seen = set()
    for (o, _, _), (t, _, _) in zip(ours, theirs):
        o, t = o.upper()[:11], t.upper()
        if o != t and not (o in seen and t.startswith(o)):
            return False
        seen.add(o)
    return True


def layout_fault(table, ours, theirs):
    return None


def compare(table, reader_table, field, record, value, ours):
    if value is DELETED:
        return passed_over(record)
    t = field.type
    cp = table.code_page
    raw = table.field_bytes(record, field)
    if t in "MGP" or t == "B" and field.length == 10:
        if ours.strip(" ") == "" and value == "":
            return EQUAL
        stored = xf.field_text(raw, cp).strip(" ")
        return excused("memo-block-number") if value == stored else differs(value, ours)
    if t in _BINARY:
        return skipped("type %s: GDAL shows the binary value's bytes as text" % t)
    if t in "NF":
        return _number(field, value, ours)
    if t == "D":
        if value.replace("/", "") == ours.strip(" "):
            return EQUAL
        if value == "0000/00/00" and not _is_date(ours):
            return excused("invalid-date-as-zero")
        m = re.fullmatch(r"(\d\d)/(\d\d)/(\d{4})", ours.strip(" "))
        if m and value == "%s/%s/%s" % (m.group(3), m.group(1), m.group(2)):
            return excused("date-mm-dd-yyyy")
        return differs(value, ours)
    # C, L and every other type: text, blanks trimmed at both ends.
    if value == ours.strip(" "):
        return EQUAL
    if value == _without_undefined(ours, cp).strip(" ") != ours.strip(" "):
        return excused("undefined-byte-dropped")
    return differs(value, ours)


def _is_date(text):
    try:
        datetime.datetime.strptime(text, "%Y%m%d")
        return True
    except ValueError:
        return False


def _number(field, value, ours):
    text = ours.strip(" ")
    if value == "":
        if text == "":
            return EQUAL
        return excused("stars-as-null") if text.strip("*") == "" else differs(value, ours)
    try:
        if float(value) == float(text):
            return EQUAL
        if value == "%.*f" % (field.decimals, float(text)):
            return excused("real-decimals")
    except ValueError:
        prefix = xf.numeric_prefix(text)
        if prefix is not None and float(value) == prefix:
            return excused("numeric-prefix")
    return differs(value, ours)


def _without_undefined(text, codec):
    """Text as GDAL recodes it: without the characters the export keeps for
    bytes the code page leaves undefined."""
    if not xf.is_single_byte(codec):
        return text
    undefined = {}
    for b in range(0x80, 0x100):
        try:
            bytes([b]).decode(codec)
        except UnicodeDecodeError:
            undefined[b] = None
    return text.translate(undefined)
