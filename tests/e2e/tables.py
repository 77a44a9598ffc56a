"""The tables the walk feeds the program, and the independent readers it checks
the program's output with.

Tables are written here from a short description, so each one shows the
damage it stands for. What the program should show is never worked out here:
it comes from `dbfrepair export` of the same table, and the files the program
saves are read back by Debian's python3-dbfread and by mdbtools.
"""
import contextlib
import csv
import shutil
import struct
import subprocess
from pathlib import Path


class Field:
    def __init__(self, name, kind, length, decimals=0):
        self.name, self.kind, self.length, self.decimals = name, kind, length, decimals


def table_bytes(fields, records, language_driver=0):
    """A sound dBASE III table: header counts that match, the descriptors, the
    0x0D terminator, the records (each value blank-padded to its field; text
    in cp1252, bytes as they are) and 0x1A."""
    header_size = 32 * len(fields) + 33
    record_length = 1 + sum(f.length for f in fields)
    out = bytearray(32)
    out[0] = 0x03
    out[1:4] = bytes([124, 11, 3])  # 2024-11-03
    struct.pack_into("<IHH", out, 4, len(records), header_size, record_length)
    out[29] = language_driver
    for f in fields:
        descriptor = bytearray(32)
        descriptor[0:len(f.name)] = f.name.encode("ascii")
        descriptor[11] = ord(f.kind)
        descriptor[16] = f.length
        descriptor[17] = f.decimals
        out += descriptor
    out += b"\r"
    for values in records:
        out += b" "
        for f, value in zip(fields, values):
            stored = value if isinstance(value, bytes) else value.encode("cp1252")
            out += stored[:f.length].ljust(f.length)
    out += b"\x1a"
    return bytes(out)


def without_layout(data, field_count):
    """The same bytes with the main header, every field descriptor and the
    terminator wiped out: nothing of the table's own layout is left."""
    wiped = 32 * field_count + 33
    return bytes(wiped) + data[wiped:]


# A small stock list: its damaged copy has lost its whole header, and a
# one-record table of the same structure lends it the layout.
STOCK_FIELDS = [Field("ITEM", "C", 14), Field("QTY", "N", 5), Field("PRICE", "N", 8, 2), Field("BIN", "C", 4)]


def stock_records(count, first=1):
    return [(f"widget {n:04d}", str(n * 7 % 1000).rjust(5), f"{n * 1.25:8.2f}", f"B{n % 97:02d}")
            for n in range(first, first + count)]


# Russian city names written by a DOS program (code page 866) in a table
# whose language driver byte claims Windows Cyrillic (0xC9, code page 1251):
# read as declared, the names come out as the wrong letters.
CITY_FIELDS = [Field("CITY", "C", 10), Field("ID", "N", 3)]
CITIES = ["Москва", "Самара", "Томск"]
CITIES_CODE_PAGE = "cp866"
CITIES_DECLARED = 0xC9
CITIES_DECLARED_PAGE = "cp1251"


def city_records():
    return [(name.encode(CITIES_CODE_PAGE), str(n).rjust(3)) for n, name in enumerate(CITIES, 1)]


# A delivery log that lost its memo file (the table still points into it),
# whose program deleted two records and never packed the table, and whose
# file was cut off in the middle of its last record.
LOG_FIELDS = [Field("DRIVER", "C", 10), Field("STOPS", "N", 3), Field("NOTES", "M", 10)]
LOG_DELETED = (2, 5)  # record numbers, from 1


def log_records(count):
    return [(f"driver {n}", str(n * 3).rjust(3), str(n).rjust(10)) for n in range(1, count + 1)]


def write_damaged_log(path, count):
    data = bytearray(table_bytes(LOG_FIELDS, log_records(count))[:-1])  # no end-of-file mark
    record_length = 1 + sum(f.length for f in LOG_FIELDS)
    first = 32 * len(LOG_FIELDS) + 33
    for number in LOG_DELETED:
        data[first + (number - 1) * record_length] = ord("*")
    data += b" driver"  # the start of one more record
    path.write_bytes(bytes(data))


# The long table for Stop.
LONG_FIELDS = [Field("ID", "N", 7), Field("NAME", "C", 12), Field("AMOUNT", "N", 9, 2)]


def write_long_table(path, count, written):
    """A ledger of count records whose first `written` records hold data and
    whose tail was zero-filled (left as a hole: the file costs no more disk
    than its data)."""
    header = bytearray(table_bytes(LONG_FIELDS, [])[:-1])
    struct.pack_into("<I", header, 4, count)
    record_length = 1 + sum(f.length for f in LONG_FIELDS)
    with open(path, "wb") as f:
        f.write(header)
        f.write(b"".join(b" %7d%-12s%9.2f" % (n, b"row %d" % n, (n % 10000) / 4) for n in range(1, written + 1)))
        f.seek(len(header) + count * record_length)
        f.write(b"\x1a")


class Fixtures:
    """The walk's tables, written into a folder of their own."""

    def __init__(self, folder, samples_dir, long_records, long_written):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        # The sample order list, beside its memo file; copied, so that
        # nothing the walk does can come near the repository's own files.
        for name in ("orders.dbf", "orders.DBT"):
            shutil.copyfile(Path(samples_dir) / name, self.folder / name)
        self.orders = self.folder / "orders.dbf"

        sound_stock = table_bytes(STOCK_FIELDS, stock_records(40))
        self.stock_damaged = self.folder / "stock.dbf"
        self.stock_damaged.write_bytes(without_layout(sound_stock, len(STOCK_FIELDS)))
        self.stock_donor = self.folder / "stock_layout.dbf"
        self.stock_donor.write_bytes(table_bytes(STOCK_FIELDS, stock_records(1, first=900)))

        self.cities = self.folder / "cities.dbf"
        self.cities.write_bytes(table_bytes(CITY_FIELDS, city_records(), CITIES_DECLARED))

        # Its memo file, log.DBT, is nowhere.
        self.damaged_log = self.folder / "log.dbf"
        write_damaged_log(self.damaged_log, 6)

        self.long_table = self.folder / "ledger.dbf"
        write_long_table(self.long_table, long_records, long_written)


class CommandLine:
    """The command-line twin of the program, which says what the program should show."""

    def __init__(self, executable):
        self.executable = str(executable)

    def run(self, *args):
        return subprocess.run([self.executable, *map(str, args)], capture_output=True, text=True, timeout=300)

    def analyze(self, table, schema=None):
        args = ["analyze", table] + (["--schema", schema] if schema else [])
        return self.run(*args)

    def report_section(self, table, title):
        """The sentences of one section ("Repairs", "Losses", "Notes") of `analyze`'s report."""
        lines = self.analyze(table).stdout.splitlines()
        if f"{title}:" not in lines:
            return []
        sentences = []
        for line in lines[lines.index(f"{title}:") + 1:]:
            if not line.startswith("  - "):
                break
            sentences.append(line[4:])
        return sentences

    def export(self, table, csv_path, schema=None, code_page=None):
        """The records as CSV: the header row of field names, then one row per record."""
        args = ["export", table, "-o", csv_path] + (["--schema", schema] if schema else [])
        args += ["--codepage", code_page] if code_page else []
        result = self.run(*args)
        if result.returncode != 0:
            raise RuntimeError(f"dbfrepair export {table} failed ({result.returncode}): {result.stderr}")
        with open(csv_path, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
        return rows[0], rows[1:]


def _cp1252_text(data):
    """Stored bytes as text, the way the export makes it: up to the first zero byte."""
    return data.split(b"\0", 1)[0].decode("cp1252", errors="replace")


def read_dbf(path):
    """A saved table through python3-dbfread: its field names and every record's
    cells as stored text (blanks kept), memo fields as their memo text."""
    import dbfread
    import dbfread.memo

    table = dbfread.DBF(str(path), raw=True, encoding="cp1252", ignore_missing_memofile=False,
                        recfactory=lambda items: [value for _, value in items])
    with contextlib.ExitStack() as stack:
        memo = None
        if table.memofilename:
            memo = stack.enter_context(dbfread.memo.open_memofile(table.memofilename, table.header.dbversion))
        return [f.name for f in table.fields], [_cells(table.fields, raw, memo) for raw in table]


def _cells(fields, raw, memo):
    cells = []
    for field, value in zip(fields, raw):
        if field.type == "M":
            block = int(value.strip(b" \0") or 0) if len(value) != 4 else int.from_bytes(value, "little")
            text = memo[block] if memo is not None and block else b""
            cells.append(_cp1252_text(bytes(text or b"")))
        else:
            cells.append(_cp1252_text(value))
    return cells


def read_mdb(path):
    """A saved Access database through mdbtools: its tables and each table's rows."""
    listing = subprocess.run(["mdb-tables", "-1", str(path)], capture_output=True, text=True, timeout=120)
    if listing.returncode != 0:
        raise RuntimeError(f"mdb-tables cannot read {path}: {listing.stderr.strip()}")
    tables = [t for t in listing.stdout.splitlines() if t.strip()]
    rows = {}
    for name in tables:
        export = subprocess.run(["mdb-export", str(path), name], capture_output=True, text=True, timeout=120)
        if export.returncode != 0:
            raise RuntimeError(f"mdb-export cannot read table {name} of {path}: {export.stderr.strip()}")
        parsed = list(csv.reader(export.stdout.splitlines(keepends=True)))
        rows[name] = (parsed[0], parsed[1:])
    return rows
