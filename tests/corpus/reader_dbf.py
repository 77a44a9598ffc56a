"""Debian's python3-dbf (ethanfurman's dbf) as an independent reader, in its
decoded mode with the table's code page: text as str, N/F as numbers, D as
dates, L as booleans, I/Y/B/T decoded, memos read through its own memo code,
Visual FoxPro nulls as None."""

import datetime
import decimal
import struct
import warnings

import xbase_facts as xf
from reader_common import EQUAL, ReaderTable, Refused, differs, excused, expect, skipped

with warnings.catch_warnings():
    warnings.simplefilter("ignore")  # its module text has escape warnings under newer Pythons
    try:
        import dbf
    except ImportError:  # reported by available()
        dbf = None

NAME = "dbf"

FAULTS = {
    "no-48-byte-descriptors": "dbf has no dBASE 7 table class (48-byte descriptors)",
    "trailing-blanks-dropped": "dbf drops the trailing blanks of text it decodes",
    "text-past-zero-byte": "dbf decodes a text field past its first zero byte",
    "fields-lost": "dbf reads no fields where the header length is not terminator + 1 (Clipper's pad "
                   "byte)",
    "binary-flag-outside-vfp": "dbf honours the binary flag (descriptor byte 18, 0x04) outside Visual "
                               "FoxPro, where Clipper leaves the byte random, and returns the C field's "
                               "bytes",
    "stars-as-null": "dbf reads a numeric field of '*' (overflow) as no value",
    "header-record-count": "dbf reads as many records as the header's count says, not as the file holds",
    "memo-zero-bytes-kept": "dbf keeps the zero bytes of a memo's text",
}


def available():
    return None if dbf is not None else "python3-dbf is not importable (scripts/bootstrap installs it)"


def read(table):
    if table.dialect == "dbase-7":
        raise Refused("48-byte descriptors", "no-48-byte-descriptors")
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            t = dbf.Table(table.path, codepage=table.code_page)
            t.open(dbf.READ_ONLY)
            try:
                infos = [t.field_info(n) for n in t.field_names]
                fields = [(n.upper(), chr(i.field_type) if isinstance(i.field_type, int) else str(i.field_type),
                           i.length) for n, i in zip(t.field_names, infos)]
                records = [[r[n] for n in t.field_names] for r in t]
            finally:
                t.close()
    except Exception as e:
        raise Refused("%s: %s" % (type(e).__name__, e))
    return ReaderTable(fields, records)


def layout_fault(table, ours, theirs):
    if not theirs and ours and table.terminator_at is not None and table.header_length != table.terminator_at + 1:
        return "fields-lost"
    return None


def record_count_fault(table, theirs, ours):
    if theirs == struct.unpack_from("<I", table.data, 4)[0] and theirs != ours:
        return "header-record-count"
    return None


def compare(table, reader_table, field, record, value, ours):
    t = field.type
    raw = table.field_bytes(record, field)
    if value is None:
        if ours.strip() == "":
            return EQUAL
        if t in "NF" and ours.strip(" *") == "":
            return excused("stars-as-null")
        return differs(None, ours)
    if t == "G":
        return expect("OLE", ours)
    if isinstance(value, bytes):
        if t == "C" and table.dialect != "visual-foxpro" and field.flags & 0x04 \
                and ours == xf.field_text(value, table.code_page):
            return excused("binary-flag-outside-vfp")
        return expect(xf.hex_text(value), ours)
    if isinstance(value, str):
        if value == ours:
            return EQUAL
        if value == ours.rstrip(" "):
            return excused("trailing-blanks-dropped")
        if b"\0" in raw and value.split("\0", 1)[0].rstrip(" ") == ours.rstrip(" ") \
                and ours == xf.field_text(raw, table.code_page):
            return excused("text-past-zero-byte")
        if t == "M" and "\0" in value and value.replace("\0", "") == ours:
            return excused("memo-zero-bytes-kept")
        return differs(value, ours)
    if isinstance(value, bool):
        return EQUAL if (ours[:1] in "TtYy") == value and ours[:1] in "TtYyFfNn" else differs(value, ours)
    if isinstance(value, datetime.datetime):
        return expect(xf.datetime_text(value), ours)
    if isinstance(value, datetime.date):
        text = value.strftime("%Y%m%d")
        if text == ours:
            return EQUAL
        return excused("trailing-blanks-dropped") if text == ours.rstrip(" ") else differs(text, ours)
    if isinstance(value, decimal.Decimal) and t == "Y":
        return expect(xf.currency_text(int(value * 10000)), ours)
    if isinstance(value, float) and t in "BO":
        return expect(xf.double_text(value), ours)
    if isinstance(value, (int, float, decimal.Decimal)):
        if t == "I" or t == "+":
            return expect(str(value), ours)
        try:
            if isinstance(value, float):
                return EQUAL if float(ours.strip()) == value else differs(value, ours)
            return EQUAL if decimal.Decimal(ours.strip()) == value else differs(value, ours)
        except (ValueError, decimal.InvalidOperation):
            return differs(value, ours)
    return skipped("%s value %r" % (t, type(value).__name__))
