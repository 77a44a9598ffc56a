"""npm's dbffile as an independent reader (tests/readers/dbffile_dump.mjs), in
its loose mode with the table's code page: C as trimmed text, N/F/Y/B/I as
numbers, D and T as dates, L as booleans, M as memo text."""

import datetime
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile

import xbase_facts as xf
from reader_common import EQUAL, ReaderTable, Refused, differs, excused, expect, skipped

NAME = "dbffile"
READERS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "readers")
DUMP = os.path.join(READERS_DIR, "dbffile_dump.mjs")

FAULTS = {
    "no-48-byte-descriptors": "dbffile walks 32-byte descriptors from offset 32, so it cannot read dBASE 7",
    "no-backlink": "dbffile starts Visual FoxPro records at the header length but checks the terminator "
                   "right after the descriptors; it reads only 0x03/0x83/0x8B/0x30/0xF5 memo layouts",
    "header-record-count": "dbffile reads as many records as the header's count says, not as the file holds",
    "date-width-8": "dbffile steps 8 bytes over a D field of another width, so the fields after it shift",
    "undefined-byte-replaced": "dbffile (iconv-lite) turns a byte the code page leaves undefined into U+FFFD",
    "text-past-zero-byte": "dbffile decodes a C field past its first zero byte",
    "t-whole-seconds": "dbffile adds 1 ms to a datetime's time and drops the milliseconds",
    "t-zero-bytes": "dbffile reads an all-zero datetime as day 0 of the Julian calendar, not as empty",
    "t-first-byte-blank": "dbffile reads a datetime whose first byte is 0x20 as empty, also where that byte "
                          "is the low byte of a day number (one day in 256)",
    "invalid-date": "dbffile cannot show a D field whose text is no calendar date",
    "memo-single-0x1a": "dBASE III memo: dbffile ends the text at the first 0x1A byte",
    "duplicate-names": "dbffile keys a record's values by field name, so of two fields with one name only "
                       "the last is kept",
    "name-10-bytes": "dbffile reads 10 bytes of an 11-byte field name",
    "memo-zero-bytes-kept": "dbffile keeps the zero bytes of a memo's text",
    "memo-type-not-text": "FoxPro memo: dbffile returns an empty text for a block whose type word is not 1",
    "memo-binary-pointer": "dbffile reads a width-4 (binary) memo pointer as ASCII digits in every version but "
                           "0x30, finds no number and reads the memo as empty",
}


def available():
    if shutil.which("node") is None:
        return "node is not installed (scripts/bootstrap installs nodejs)"
    if not os.path.exists(os.path.join(READERS_DIR, "node_modules", "dbffile", "package.json")):
        return "npm's dbffile is not installed in tests/readers (scripts/bootstrap installs it)"
    return None


def read(table):
    if table.dialect == "dbase-7":
        raise Refused("48-byte descriptors", "no-48-byte-descriptors")
    if any(f.type == "D" and f.length != 8 for f in table.fields):
        raise Refused("a D field of width other than 8", "date-width-8")
    with tempfile.TemporaryDirectory() as folder:
        jobs = os.path.join(folder, "jobs.json")
        with open(jobs, "w") as f:
            json.dump([{"path": os.path.abspath(table.path), "encoding": table.code_page}], f)
        done = subprocess.run(["node", DUMP, jobs], capture_output=True, timeout=120, cwd=READERS_DIR)
    if done.returncode != 0:
        raise Refused("node ended with %d: %s" % (done.returncode, done.stderr.decode(errors="replace")[-300:]))
    dump = json.loads(done.stdout)
    if "error" in dump:
        raise Refused(dump["error"])
    fields = [(f["name"], f["type"], f["size"]) for f in dump["fields"] if f["type"] != "0"]
    names = [n for n, _, _ in fields]
    if len(set(names)) != len(names):
        raise Refused("two fields named alike: %s" % sorted({n for n in names if names.count(n) > 1}),
                      "duplicate-names")
    keep = [i for i, f in enumerate(dump["fields"]) if f["type"] != "0"]
    records = [[r["cells"][i] for i in keep] for r in dump["records"]]
    result = ReaderTable(fields, records)
    result.header_count = dump["recordCount"]
    return result


NAME_LENGTH = 10  # dbffile's names; the others read 11 bytes


def layout_fault(table, ours, theirs):
    return None


def _undefined_as_replacement(text, codec):
    """Text as iconv-lite shows it: bytes the code page leaves undefined (kept
    by the export as the character of the same value) become U+FFFD."""
    undefined = {}
    if xf.is_single_byte(codec):
        for b in range(0x80, 0x100):
            try:
                bytes([b]).decode(codec)
            except UnicodeDecodeError:
                undefined[b] = "\ufffd"
    return text.translate(undefined)


def record_count_fault(table, theirs, ours):
    if theirs == struct.unpack_from("<I", table.data, 4)[0] and theirs != ours:
        return "header-record-count"
    return None


_JS_NUMBER = re.compile(r"[+-]?(Infinity|(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)")


def _js_parse_float(text):
    """JavaScript's parseFloat: the longest number at the start, after blanks."""
    m = _JS_NUMBER.match(text.lstrip(" \t\n\r\v\f\u00a0\ufeff"))
    return float(m.group(0)) if m else float("nan")


def _fpt_memo_shown(table, field, block, ours):
    """(block type, True when ours is the FoxPro memo block's data as the
    export shows it: hex for a binary memo, else text); None when the memo
    file has no such block. Big-endian block size at 6; block: type, length,
    data."""
    path = xf.memo_file(table.path)
    if path is None or not path.lower().endswith(".fpt") or block == 0:
        return None
    with open(path, "rb") as f:
        memo = f.read()
    size = struct.unpack_from(">H", memo, 6)[0] if len(memo) >= 8 else 0
    start = block * size
    if size == 0 or start + 8 > len(memo):
        return None
    kind, length = struct.unpack_from(">II", memo, start)
    data = memo[start + 8:start + 8 + length]
    binary = field.type in "PWG" or table.dialect == "visual-foxpro" and field.flags & 0x04
    return kind, ours == (xf.hex_text(data) if binary else xf.memo_text(data, table.code_page))


def _binary_pointer_unread(table, field, raw, ours):
    """True when dbffile, reading this width-4 binary pointer as digits, finds
    no number, and the memo block it points at holds our cell."""
    if field.length != 4 or table.version == 0x30 or _js_parse_int(raw.decode("latin-1")) is not None:
        return False
    found = _fpt_memo_shown(table, field, struct.unpack("<I", raw)[0], ours)
    return found is not None and found[0] == 1 and found[1]


def _untyped_block(table, field, raw, ours):
    """True when the pointer dbffile follows leads to a FoxPro block whose
    type word is not 1 and whose data, read as the field says, is our cell."""
    if table.version == 0x30 and field.length == 4:
        block = struct.unpack("<I", raw)[0]
    else:
        block = _js_parse_int(raw.decode("latin-1"))
    found = _fpt_memo_shown(table, field, block or 0, ours)
    return found is not None and found[0] != 1 and found[1]


def _js_parse_int(text):
    """JavaScript's parseInt in base 10: None where it gives NaN."""
    m = re.match(r"[+-]?\d+", text.lstrip(" \t\n\r\v\f\u00a0\ufeff"))
    return int(m.group(0)) if m else None


def compare(table, reader_table, field, record, value, ours):
    t = field.type
    raw = table.field_bytes(record, field)
    if isinstance(value, dict) and value.get("skipped"):
        return skipped("type %s" % t)
    if table.null_bit_set(record, field):
        return expect("", ours)  # dbffile has no null flags; the cell under a null bit is not its value
    cp = table.code_page
    if t == "C":
        if value == ours.rstrip(" "):
            return EQUAL
        if value == _undefined_as_replacement(ours, cp).rstrip(" "):
            return excused("undefined-byte-replaced")
        if b"\0" in raw and value.split("\0", 1)[0].rstrip(" ") == ours.rstrip(" ") \
                and ours == xf.field_text(raw, cp):
            return excused("text-past-zero-byte")
        return differs(value, ours)
    if t in "NF":
        if value is None:
            return expect("", ours.strip(" "))
        expected = float(value["number"])
        got = _js_parse_float(ours)
        return EQUAL if expected == got or expected != expected and got != got else differs(value, ours)
    if t == "L":
        mapped = True if ours[:1] in "TtYy" else False if ours[:1] in "FfNn" else None
        return expect(value, mapped)
    if t == "D":
        if value is None:
            return EQUAL if ours[:1] == " " else differs(value, ours)
        if value["date"] == "Invalid":
            try:
                datetime.datetime.strptime(ours[:8], "%Y%m%d")
            except ValueError:
                return excused("invalid-date")
            return differs(value, ours)
        return expect(value["date"][:10].replace("-", ""), ours[:8])
    if t == "T":
        day, ms = struct.unpack("<ii", raw)
        if value is None:
            if raw[:1] == b" " and ours == "":
                return EQUAL
            if raw[:1] == b" " and raw != b" " * 8 and ours == xf.julian_text(day, ms):
                return excused("t-first-byte-blank")
            return differs(value, ours)
        text = value["date"].replace("T", " ")[:19]
        if text == ours:
            return EQUAL
        if raw == bytes(8) and ours == "":
            return excused("t-zero-bytes")
        if ours == xf.julian_text(day, ms) and text == xf.julian_text(day, (ms + 1) // 1000 * 1000):
            return excused("t-whole-seconds")
        return differs(text, ours)
    if t == "Y":
        units = int(round(float(ours) * 10000)) if "." not in ours else int(ours.replace(".", ""))
        return EQUAL if float(value["number"]) == float(units) / 10000.0 else differs(value, ours)
    if t == "B" and table.dialect == "visual-foxpro":
        return expect(xf.double_text(float(value["number"])), ours)
    if t == "I":
        return expect(value["number"], ours)
    if t == "M":
        if value is None:
            if ours != "" and _binary_pointer_unread(table, field, raw, ours):
                return excused("memo-binary-pointer")
            return expect("", ours)
        if value == ours:
            return EQUAL
        if value == "" and table.version in (0x30, 0xF5) and _untyped_block(table, field, raw, ours):
            return excused("memo-type-not-text")
        shown = _undefined_as_replacement(ours, cp)
        if value == shown:
            return excused("undefined-byte-replaced")
        if "\0" in value and value.replace("\0", "") in (ours, shown):
            return excused("memo-zero-bytes-kept")
        kept = value.replace("\0", "")  # zero bytes too are kept by dbffile
        for text in (ours, shown):
            if table.version == 0x83 and text.startswith(kept) and text[len(kept):len(kept) + 1] == "\x1a":
                return excused("memo-single-0x1a")
        return differs(value, ours)
    return skipped("type %s" % t)
