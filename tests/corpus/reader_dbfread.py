"""Debian's python3-dbfread as an independent reader: raw mode for text
fields and memo pointers (the stored bytes, decoded here in the table's code
page by the export's rule), its decoding for I, Y, B, O and T."""

import struct

import xbase_facts as xf
from reader_common import (EQUAL, ReaderTable, Refused, differs, excused, expect, records_in_file_order,
                           skipped)

try:
    import dbfread
    import dbfread.memo
    from dbfread.field_parser import FieldParser
except ImportError:  # reported by available()
    dbfread = None
    FieldParser = object

NAME = "dbfread"

# Types whose value dbfread decodes (Harbour's + as I, @ as T, both
# little-endian as Harbour writes them); every other type is compared on its bytes.
DECODED = set("IYBOT+@")

# Harbour's row version (^) and modify time (=) are binary, and dbfread has no
# parser for them: their stored bytes are no text to compare with.
UNPARSED_BINARY = set("^=")

FAULTS = {
    "no-48-byte-descriptors": "dbfread walks 32-byte descriptors from offset 32 in every table, so it "
                              "cannot read dBASE 7's 48-byte descriptors",
    "wide-character-rule": "dbfread reads every C width as length + 256 x decimal byte (Clipper), also "
                           "where the record length shows the decimal byte is a decimal count",
    "no-null-flags": "dbfread ignores Visual FoxPro's _NullFlags: a null cell reads as the blank bytes "
                     "under it",
    "no-varchar-length": "dbfread ignores the V/Q length bit: it returns the whole field, length byte "
                         "included",
    "o-little-endian": "dbfread reads O as a little-endian double; the table stores it big-endian, and "
                       "all-zero bytes (dBASE 7's empty value) read as 0",
    "t-zero-day": "dbfread reads a datetime with day 0 and a non-zero time as empty",
    "iv-reads-8-past-end": "dBASE IV memo: dbfread reads the stored length after the 8-byte block header "
                           "although the length counts that header, so it returns 8 bytes past the memo's "
                           "end, here bytes that change the text",
    "iv-cut-at-0x1f": "dBASE IV memo: dbfread ends the text at the first 0x1F byte",
    "iii-cut-at-single-0x1a": "dBASE III memo: dbfread ends the text at the first 0x1A byte; the export "
                              "ends it at a 0x1A 0x1A pair (or a 0x1A that is the file's last byte)",
}


def available():
    return None if dbfread is not None else "python3-dbfread is not importable (scripts/bootstrap installs it)"


class _PassThrough(FieldParser):
    # Raw mode parses no value; letting every type letter through lets dbfread
    # walk tables with types it cannot decode (V, W, Harbour's + = @ ^).
    def field_type_supported(self, field_type):
        return True


class _Decoding(FieldParser):
    def field_type_supported(self, field_type):
        return True

    def parse(self, field, data):
        return super().parse(field, data) if field.type in DECODED else None


def read(table):
    if table.dialect == "dbase-7":
        raise Refused("48-byte descriptors", "no-48-byte-descriptors")
    common = dict(recfactory=None, ignore_missing_memofile=True, ignorecase=True)
    try:
        raw = dbfread.DBF(table.path, raw=True, encoding="latin-1", parserclass=_PassThrough, **common)
        decoded = dbfread.DBF(table.path, encoding=table.code_page, parserclass=_Decoding, **common)
        raw_records = records_in_file_order(raw, table.data)
        decoded_records = records_in_file_order(decoded, table.data)
    except Exception as e:
        raise Refused("%s: %s" % (type(e).__name__, e))
    keep = [i for i, f in enumerate(raw.fields) if f.type != "0"]
    fields = [(xf.field_text(raw.fields[i].name.encode("latin-1"), table.code_page), raw.fields[i].type,
               raw.fields[i].length) for i in keep]
    records = []
    for r, d in zip(raw_records, decoded_records):
        records.append([(r[i][1], d[i][1]) for i in keep])
    memo = None
    if raw.memofilename:
        memo = (raw.memofilename.lower().endswith(".fpt"),
                dbfread.memo.open_memofile(raw.memofilename, raw.header.dbversion),
                _PassThrough(raw)._parse_memo_index)
    result = ReaderTable(fields, records)
    result.memo = memo
    result.memo_bytes = open(raw.memofilename, "rb").read() if raw.memofilename else b""
    return result


def layout_fault(table, ours, theirs):
    """A named dbfread fault that explains a layout that differs from ours."""
    if table.wide_character_rule() is False and any(f.type == "C" and f.decimals for f in table.fields):
        widths = [w for _, _, w in theirs]
        if widths == [f.length + 256 * f.decimals if f.type == "C" else f.length
                      for f in table.fields if f.type != "0"]:
            return "wide-character-rule"
    return None


def compare(table, reader_table, field, record, value, ours):
    raw, decoded = value
    cp = table.code_page
    if table.null_bit_set(record, field):
        return expect("", ours) if ours != "" else excused("no-null-flags")
    t = field.type
    if t == "G":
        return expect("OLE", ours)
    if t in "MPW" and field.length in (4, 10) or t == "B" and table.dialect != "visual-foxpro":
        return _memo(table, reader_table, field, raw, ours)
    if t in "VQ":
        show = (lambda b: xf.field_text(b, cp)) if t == "V" else xf.hex_text
        if ours == show(raw):
            return EQUAL
        if table.length_bit_set(record, field) and raw and ours == show(raw[:raw[-1]]):
            return excused("no-varchar-length")
        return differs(show(raw), ours)
    if t == "W":
        return expect(xf.hex_text(raw), ours)
    if t in DECODED:
        return _decoded(table, field, raw, decoded, ours)
    if t in UNPARSED_BINARY:
        return skipped("type %s: dbfread has no parser for it" % t)
    try:
        return expect(xf.field_text(raw, cp), ours)
    except UnicodeDecodeError as e:
        return differs("bytes not valid %s: %s" % (cp, e), ours)


def _decoded(table, field, raw, value, ours):
    t = field.type
    if t in "I+":
        return expect(str(value), ours)
    if t == "Y":
        return expect(xf.currency_text(int(value * 10000)), ours)
    if t == "B":
        return expect(xf.double_text(value), ours)
    if t == "O":
        if ours == xf.double_text(value):
            return EQUAL
        if value == struct.unpack("<d", raw)[0] and (ours in _big_endian_doubles(raw)
                                                     or raw == bytes(8) and ours == ""):
            return excused("o-little-endian")
        return differs(xf.double_text(value), ours)
    if t in "T@":
        text = "" if value is None else xf.datetime_text(value)
        if text == ours:
            return EQUAL
        day, ms = struct.unpack("<ii", raw)
        if value is None and day == 0 and ms != 0 and raw.strip():
            return excused("t-zero-day")
        return differs(text, ours)
    return skipped("type %s" % t)


def _big_endian_doubles(raw):
    """The two big-endian readings of an O field seen in the corpus: dBASE 7's
    order-preserving one and a plain one with a flipped sign bit."""
    (u,) = struct.unpack(">Q", raw)
    preserving = u & ~(1 << 63) if u >> 63 else ~u & (2 ** 64 - 1)
    return {xf.double_text(struct.unpack(">d", struct.pack(">Q", v))[0]) for v in (preserving, u ^ (1 << 63))}


def _memo(table, reader_table, field, raw, ours):
    # The flags byte means something in Visual FoxPro only (Clipper leaves it random).
    binary = field.type in "PWB" or field.type == "M" and table.dialect == "visual-foxpro" and field.flags & 0x04
    show = xf.hex_text if binary else (lambda b: xf.memo_text(b, table.code_page))
    if reader_table.memo is None:
        return expect("", ours)
    fpt, memofile, index_of = reader_table.memo
    try:
        index = index_of(raw)
        theirs = memofile[index] if index > 0 else None
    except Exception as e:
        return differs("cannot read memo %r: %s" % (raw, e), ours)
    theirs = bytes(theirs or b"")
    try:
        if ours == show(theirs):
            return EQUAL
    except UnicodeDecodeError as e:
        return differs("memo bytes not valid %s: %s" % (table.code_page, e), ours)
    if not fpt and not binary:
        fault = _memo_fault(table, reader_table.memo_bytes[index * 512:], theirs, ours)
        if fault:
            return excused(fault)
    return differs(show(theirs), ours)


def _memo_fault(table, block, theirs, ours):
    """Names dbfread's .DBT memo fault that accounts for the difference,
    confirmed on the memo file's bytes."""
    cp, dbversion = table.code_page, table.version
    marked = block[:2] == b"\xff\xff"  # a dBASE IV block: FF FF 08 00, then the length
    if dbversion != 0x83 and marked and len(block) >= 8:
        declared = struct.unpack_from("<i", block, 4)[0]
        read = block[8:8 + declared]  # what dbfread reads: 8 bytes too many
        body = block[8:max(declared, 8)]
        if theirs == read.split(b"\x1f", 1)[0] and ours == xf.memo_text(body, cp):
            return "iv-cut-at-0x1f" if b"\x1f" in body else "iv-reads-8-past-end"
    if dbversion == 0x83 and not marked:
        cut = block.find(b"\x1a")
        if cut >= 0 and theirs == block[:cut] and ours == xf.memo_text(_iii_memo(block), cp):
            return "iii-cut-at-single-0x1a"
    return None


def _iii_memo(block):
    """The export's dBASE III rule, used only to confirm the dbfread fault."""
    pos = 0
    while True:
        k = block.find(b"\x1a", pos)
        if k < 0:
            return block
        if k == len(block) - 1 or block[k + 1] == 0x1A:
            return block[:k]
        pos = k + 1
