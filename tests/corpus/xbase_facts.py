"""What a table's own bytes say, read without any reader under test: the
header and descriptors (32- or 48-byte), the dialect, the code page the text
is in, each record's and field's bytes, Visual FoxPro's null and length bits,
and the export's presentation of a field's bytes.

The comparison uses these facts for two things only: to tell a table's
dialect and code page, and to confirm, on the bytes, a reader fault before it
excuses a difference. Cells are never taken from here as the expected value
in place of a reader's.
"""

import datetime
import os
import re
import struct

# ---------------------------------------------------------------------------
# Code pages

# Byte 29 (language driver id) -> Python codec. Only ids whose code page the
# usual readers agree on; 0x57 is Windows ANSI in dbfread and ethanfurman/dbf.
LANGUAGE_DRIVERS = {
    0x01: "cp437", 0x02: "cp850", 0x03: "cp1252", 0x04: "mac_roman", 0x08: "cp865",
    0x09: "cp437", 0x0A: "cp850", 0x0B: "cp437", 0x0D: "cp437", 0x0E: "cp850",
    0x0F: "cp437", 0x10: "cp850", 0x11: "cp437", 0x12: "cp850", 0x13: "cp932",
    0x14: "cp850", 0x15: "cp437", 0x16: "cp850", 0x17: "cp865", 0x18: "cp437",
    0x19: "cp437", 0x1A: "cp850", 0x1B: "cp437", 0x1C: "cp863", 0x1D: "cp850",
    0x1F: "cp852", 0x22: "cp852", 0x23: "cp852", 0x24: "cp860", 0x25: "cp850",
    0x26: "cp866", 0x37: "cp850", 0x40: "cp852", 0x4D: "gbk", 0x4E: "cp949",
    0x4F: "big5", 0x50: "cp874", 0x57: "cp1252", 0x58: "cp1252", 0x59: "cp1252",
    0x64: "cp852", 0x65: "cp866", 0x66: "cp865", 0x67: "cp861", 0x6A: "cp737",
    0x6B: "cp857", 0x78: "big5", 0x79: "cp949", 0x7A: "gbk", 0x7B: "cp932",
    0x7C: "cp874", 0x7D: "cp1255", 0x7E: "cp1256", 0x86: "cp737", 0x87: "cp852",
    0x88: "cp857", 0xC8: "cp1250", 0xC9: "cp1251", 0xCA: "cp1254", 0xCB: "cp1253",
    0xCC: "cp1257",
}

# dBASE 7 language driver names (header 32-63): the code page part.
DBASE7_DRIVER_PAGES = {"WIN": "cp1252", "437": "cp437", "850": "cp850", "852": "cp852",
                       "866": "cp866", "865": "cp865", "861": "cp861"}

# Tables whose text is in another code page than the header declares (most
# Harbour and shapefile writers leave byte 29 at 0). Each was checked by
# decoding the text: the entry's code page gives words, the declared one not.
KNOWN_CODE_PAGES = {
    "ivanilmarcelino__OpenMinigui/SAMPLES/Advanced/Tsb_Viewer/_Ru866.dbf": "cp866",
    "ivanilmarcelino__OpenMinigui/SAMPLES/Advanced/Tsb_Viewer/_Ua1251.dbf": "cp1251",
    "ivanilmarcelino__OpenMinigui/SAMPLES/Advanced/Tsb_Viewer/_Be1251.dbf": "cp1251",
    "ivanilmarcelino__OpenMinigui/SAMPLES/Advanced/Tsb_5Win/DBF/Oborud-Ru1251.dbf": "cp1251",
    "ivanilmarcelino__OpenMinigui/SAMPLES/Advanced/Tsb_EditDbf/DBF/WORKS.DBF": "cp866",
    "luads__php-xbase/tests/Resources/dbf/cbrf_122019N1.dbf": "cp866",
    "albfernandez__javadbf/src/test/resources/bug-46-zero_field_count/a3.dbf": "cp866",
    "albfernandez__javadbf/src/test/resources/bug-60-fieldlength/060.dbf": "cp866",
    "jferard__JxBase/src/test/resources/data1/tir_im.dbf": "cp866",
    "jferard__JxBase/111.dbf": "utf-8",
    "infused__dbf/spec/fixtures/dbase_03_cyrillic.dbf": "utf-8",
    "luads__php-xbase/tests/Resources/socios.dbf": "utf-8",
    "eXavera__NDbfReader/NDbfReader.Tests/Samples/BigCzechData.dbf": "cp1250",
    "eXavera__NDbfReader/NDbfReader.Tests/Samples/CzechEncoding.dbf": "cp1250",
    "eXavera__NDbfReader/NDbfReader.Tests/Samples/WhiteSpaces.dbf": "cp1250",
    "tmontaigu__dbase-rs/tests/data/cp850.dbf": "cp850",
    "yortus__DBFFile/test/fixtures/WSPMST.DBF": "cp874",
}

MULTI_BYTE = {"utf-8", "gbk", "big5", "cp932", "cp949"}


def is_single_byte(codec):
    return codec not in MULTI_BYTE


_translations = {}


def _translation(codec):
    table = _translations.get(codec)
    if table is None:
        table = {}
        for b in range(0x100):
            try:
                table[b] = bytes([b]).decode(codec)
            except UnicodeDecodeError:
                table[b] = chr(b)  # undefined in the code page: the character of the same value
        table[0] = None  # a zero byte never becomes text
        _translations[codec] = table
    return table


def decode(raw, codec):
    """The export's text of bytes (zero bytes dropped): one byte at a time for
    a single-byte page, undefined bytes kept as the character of the same
    value; a multi-byte page decodes strictly (UnicodeDecodeError otherwise)."""
    if is_single_byte(codec):
        return raw.decode("latin-1").translate(_translation(codec))
    return raw.replace(b"\0", b"").decode(codec)


def field_text(raw, codec):
    """A text field: the bytes up to the first zero byte."""
    return decode(raw.split(b"\0", 1)[0], codec)


def memo_text(raw, codec):
    return decode(raw, codec)


def hex_text(raw):
    return raw.hex().upper()


# ---------------------------------------------------------------------------
# Values in the export's presentation, from the numbers a reader gives


def datetime_text(value):
    """datetime -> 'YYYY-MM-DD HH:MM:SS' plus '.mmm' when not whole seconds."""
    text = "%04d-%02d-%02d %02d:%02d:%02d" % (value.year, value.month, value.day,
                                              value.hour, value.minute, value.second)
    if value.microsecond:
        text += ".%03d" % (value.microsecond // 1000)
    return text


def rounded_to_seconds(text):
    """A datetime in the export's presentation rounded to whole seconds (half
    up); None when text is no datetime with milliseconds."""
    try:
        moment = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S.%f")
    except ValueError:
        return None
    whole = moment.replace(microsecond=0)
    return datetime_text(whole + datetime.timedelta(seconds=1) if moment.microsecond >= 500000 else whole)


def julian_text(day, ms):
    """A Julian day number and milliseconds since midnight, as the export shows them."""
    if day == 0 and ms == 0:
        return ""
    moment = datetime.datetime.fromordinal(day - 1721425) + datetime.timedelta(milliseconds=ms)
    return datetime_text(moment)


def currency_text(units):
    sign = "-" if units < 0 else ""
    whole, frac = divmod(abs(units), 10000)
    return "%s%d.%04d" % (sign, whole, frac)


def double_text(value):
    text = repr(float(value))
    return text[:-2] if text.endswith(".0") else text


_C_NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


def numeric_prefix(text):
    """C's atof: the number at the start of text (after blanks); None when
    there is none."""
    m = _C_NUMBER.match(text.lstrip(" \t"))
    return float(m.group(0)) if m else None


# ---------------------------------------------------------------------------
# Header and layout


class Field:
    def __init__(self, name, type_, length, decimals, flags, offset):
        self.name, self.type, self.length, self.decimals = name, type_, length, decimals
        self.flags, self.offset = flags, offset  # offset counts the deletion flag byte
        self.null_bit = None
        self.length_bit = None


class Table:
    """A table's bytes and the layout its header declares."""

    def __init__(self, path, rel):
        self.path, self.rel = path, rel
        with open(path, "rb") as f:
            self.data = f.read()
        data = self.data
        self.fields = []
        self.descriptor_size = 32
        self.terminator_at = None
        self.short = len(data) < 32
        if self.short:
            self.version = self.header_length = self.record_length = None
            self.dialect = "too-short"
            self.code_page = "cp1252"
            return
        self.version = data[0]
        self.header_length, self.record_length = struct.unpack_from("<HH", data, 8)
        self.language_driver = data[29]
        if self.version == 0x02:
            self.dialect = "dbase-ii"
        elif self._read_descriptors(68, 48):
            self.descriptor_size = 48
            self.dialect = "dbase-7"
        else:
            self._read_descriptors(32, 32)
            self.dialect = self._dialect_of_32_byte_layout()
        self._assign_offsets()
        self._assign_null_bits()
        self.code_page = self._code_page()

    # -- descriptors

    def _read_descriptors(self, start, size):
        """Walks descriptors up to a 0x0D (or 0x0A) slot; True when the walk
        ends at a terminator with a plausible type letter in every slot."""
        data, fields, pos = self.data, [], start
        name_len, type_at = (11, 11) if size == 32 else (32, 32)
        limit = self.header_length if size == 32 and self.header_length >= 33 else len(data)
        while pos < len(data) and pos + 1 <= limit:
            if data[pos] in (0x0D, 0x0A):
                self.terminator_at = pos
                break
            if pos + size > len(data):
                return False
            if size == 32 and pos + size > limit:
                break  # the stored header ends inside this slot: it is no descriptor
            d = data[pos:pos + size]
            if size == 48:
                if not (0x20 < d[type_at] < 0x7F) or not all(b == 0 or 0x20 <= b < 0x7F for b in d[:32]):
                    return False
                length, decimals, flags = d[33], d[34], 0
            else:
                length, decimals, flags = d[16], d[17], d[18]
            fields.append(Field(d[:name_len].split(b"\0", 1)[0], chr(d[type_at]), length, decimals, flags, 0))
            pos += size
        if size == 48 and (self.terminator_at is None or not fields):
            self.terminator_at = None
            return False
        self.fields = fields
        return True

    def _dialect_of_32_byte_layout(self):
        T, H = self.terminator_at, self.header_length
        types = {f.type for f in self.fields}
        if T is not None and H == T + 264 or self.version in (0x30, 0x31, 0x32):
            return "visual-foxpro"
        if self.version in (0xF5, 0xFB):
            return "foxpro-2"
        if T is not None and H == T + 2 or types & set("+=@^") or self.wide_character_rule():
            return "clipper-harbour"
        return "dbase-iii-iv"

    def wide_character_rule(self):
        """True when C widths of length + 256 x decimal byte (Clipper) are
        what reconciles the record length, and the plain lengths do not."""
        if not any(f.type == "C" and f.decimals for f in self.fields):
            return False
        plain = 1 + sum(f.length for f in self.fields)
        wide = 1 + sum(f.length + (256 * f.decimals if f.type == "C" else 0) for f in self.fields)
        return self.record_length == wide != plain

    def _assign_offsets(self):
        wide = self.wide_character_rule()
        offset = 1
        for f in self.fields:
            if wide and f.type == "C":
                f.length += 256 * f.decimals
            f.offset = offset
            offset += f.length
        self.stride = offset

    def _assign_null_bits(self):
        """Visual FoxPro's _NullFlags: each V or Q field takes a length bit,
        then each nullable field (flag 0x02) a null bit, in field order."""
        self.null_flags = next((f for f in self.fields if f.type == "0"), None)
        if self.null_flags is None or self.dialect != "visual-foxpro":
            return
        bit = 0
        for f in self.fields:
            if f.type == "0":
                continue
            if f.type in "VQ":
                f.length_bit = bit
                bit += 1
            if f.flags & 0x02:
                f.null_bit = bit
                bit += 1

    # -- code page

    def declared_code_page(self):
        """(codec, where it came from) as the table declares it, or (None, '')."""
        cpg = os.path.splitext(self.path)[0]
        for ext in (".cpg", ".CPG"):
            if os.path.exists(cpg + ext):
                with open(cpg + ext, "rb") as f:
                    name = f.read().split(b"\n")[0].strip().decode("ascii", "replace")
                if name.upper().replace("-", "") == "UTF8":
                    return "utf-8", ".cpg"
                if name.isdigit():
                    return "cp" + name, ".cpg"
        if self.dialect == "dbase-7":
            driver = self.data[32:64].split(b"\0", 1)[0].decode("ascii", "replace")
            page = DBASE7_DRIVER_PAGES.get(driver[2:5])
            if page:
                return page, "driver name " + driver
        if self.language_driver in LANGUAGE_DRIVERS:
            return LANGUAGE_DRIVERS[self.language_driver], "byte 29 = 0x%02X" % self.language_driver
        return None, ""

    def _code_page(self):
        if self.rel in KNOWN_CODE_PAGES:
            return KNOWN_CODE_PAGES[self.rel]
        codec, _ = self.declared_code_page()
        return codec or "cp1252"

    # -- records

    def records_in_file(self):
        """The records the header counts that the file holds whole."""
        if not self.record_length:
            return 0
        whole = max(0, len(self.data) - self.header_length) // self.record_length
        return min(whole, struct.unpack_from("<I", self.data, 4)[0])

    def record(self, index):
        start = self.header_length + index * self.record_length
        return self.data[start:start + self.record_length]

    def field_bytes(self, record, field):
        return record[field.offset:field.offset + field.length]

    def field_named(self, name_text, codec):
        for f in self.fields:
            if f.type != "0" and field_text(f.name, codec) == name_text:
                return f
        return None

    def null_bit_set(self, record, field):
        return self._bit(record, field.null_bit)

    def length_bit_set(self, record, field):
        return self._bit(record, field.length_bit)

    def _bit(self, record, bit):
        if bit is None or self.null_flags is None:
            return False
        flags = self.field_bytes(record, self.null_flags)
        return bit // 8 < len(flags) and bool(flags[bit // 8] >> (bit % 8) & 1)


def memo_file(path):
    """The table's memo file, matched case-insensitively: <stem>.dbt or .fpt."""
    folder, name = os.path.split(path)
    stem = os.path.splitext(name)[0].lower()
    for entry in sorted(os.listdir(folder or ".")):
        s, ext = os.path.splitext(entry)
        if s.lower() == stem and ext.lower() in (".dbt", ".fpt"):
            return os.path.join(folder, entry)
    return None
