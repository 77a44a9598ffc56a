"""Two independent readers of Access databases, for the Access copies:
Debian's mdbtools (mdb-tables, mdb-schema, mdb-export) and npm's mdb-reader
(tests/readers/mdb_dump.mjs). Each gives a table's columns, by kind, and its
rows; compare_cell puts a cell in the export's presentation.

A column is typed (Long, Double, Currency, Date/Time, Yes/No, OLE) or holds
the preview's text; either is taken where it equals the export's cell, and a
NULL where the export's cell is blank."""

import base64
import csv
import datetime
import decimal
import io
import json
import os
import re
import shutil
import subprocess

import xbase_facts as xf
from reader_common import EQUAL, Refused, differs, excused, expect, skipped

READERS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "readers")
DUMP = os.path.join(READERS_DIR, "mdb_dump.mjs")
TIME_LIMIT = 300

FAULTS = {
    "mdbtools": {
        "double-16-digits": "mdb-export prints a Double with 16 significant digits (%.16g), one short of "
                            "what tells every double apart",
        "whole-seconds": "mdb-export rounds a Date/Time to whole seconds",
        "memo-cut-at-200000-bytes": "mdb-export cuts a Memo value short of 200,000 bytes of UTF-8 (its "
                                    "bind buffer)",
        "date-out-of-range": "mdb-export prints a Date/Time before 1899-12-30 (a negative day number) or past "
                             "day 1,000,000 (4637-11-26) as 1900-01-00 00:00:00",
    },
    "mdb-reader": {
        "negative-date-linear": "mdb-reader reads a Date/Time before 1899-12-30 as a straight count of days, "
                                "while Access keeps the time of such a day as a fraction added beyond the "
                                "negative day number",
    },
}

KINDS = {  # the readers' type names -> one kind
    "text": "text", "memo/hyperlink": "memo", "memo": "memo", "long integer": "long", "long": "long",
    "integer": "integer", "double": "double", "currency": "currency", "datetime": "datetime",
    "boolean": "boolean", "ole": "ole",
}


class MdbTable:
    """name; columns: [(name, kind)]; rows: one list of values per row."""

    def __init__(self, name, columns, rows):
        self.name, self.columns, self.rows = name, columns, rows


def _run(command, **kw):
    done = subprocess.run(command, capture_output=True, timeout=TIME_LIMIT, **kw)
    if done.returncode != 0:
        raise Refused("%s ended with %d: %s" % (os.path.basename(command[0]) if command[0] != "node" else
                                                 "mdb_dump.mjs", done.returncode,
                                                 done.stderr.decode(errors="replace").strip()[-300:]))
    return done.stdout


class MdbTools:
    NAME = "mdbtools"

    @staticmethod
    def available():
        missing = [t for t in ("mdb-tables", "mdb-schema", "mdb-export") if shutil.which(t) is None]
        return "%s not installed (scripts/bootstrap installs mdbtools)" % ", ".join(missing) if missing else None

    @staticmethod
    def read(path):
        tables = _run(["mdb-tables", "-1", path]).decode("utf-8", errors="replace").splitlines()
        if len(tables) != 1:
            raise Refused("mdb-tables lists %d user tables: %s" % (len(tables), tables))
        name = tables[0]
        schema = _run(["mdb-schema", "-T", name, path, "access"]).decode("utf-8", errors="replace")
        columns = []
        for line in schema.splitlines():
            m = re.match(r"\s*\[(.*)\]\s+([A-Za-z/ ]+?)(\s*\(\d+\))?(\s+NOT NULL)?,?\s*$", line)
            if m and "CREATE TABLE" not in line:
                columns.append((m.group(1), KINDS.get(m.group(2).strip().lower(), m.group(2).strip())))
        stamp = "%Y-%m-%d %H:%M:%S"
        out = _run(["mdb-export", "-b", "hex", "-D", stamp, "-T", stamp, path, name])
        rows = list(csv.reader(io.StringIO(out.decode("utf-8", errors="replace"), newline="")))
        return MdbTable(name, columns, rows[1:])


class MdbReader:
    NAME = "mdb-reader"

    @staticmethod
    def available():
        if shutil.which("node") is None:
            return "node is not installed (scripts/bootstrap installs nodejs)"
        if not os.path.exists(os.path.join(READERS_DIR, "node_modules", "mdb-reader", "package.json")):
            return "npm's mdb-reader is not installed in tests/readers (scripts/bootstrap installs it)"
        return None

    @staticmethod
    def read(path, name):
        out = _run(["node", DUMP, os.path.abspath(path), name], cwd=READERS_DIR, env=dict(os.environ, TZ="UTC"))
        dump = json.loads(out)
        if dump["tables"] != [name]:
            raise Refused("mdb-reader lists the user tables %s" % dump["tables"])
        table = dump["table"]
        columns = [(c["name"], KINDS.get(c["type"], c["type"])) for c in table["columns"]]
        if table["rowCount"] != len(table["rows"]):
            raise Refused("mdb-reader counts %d rows and returns %d" % (table["rowCount"], len(table["rows"])))
        return MdbTable(table["name"], columns, table["rows"])


READERS = {r.NAME: r for r in (MdbTools, MdbReader)}


def compare_cell(reader, field_type, kind, value, ours):
    """The outcome of one cell: value as reader gives it in a column of kind,
    ours the export's cell of a source field of field_type."""
    if field_type == "G":
        return skipped("the preview shows OLE for an OLE object, not its bytes")
    if isinstance(value, dict) and "number" in value:  # mdb_dump.mjs: a number JSON cannot hold, as text
        value = float(value["number"])
    if value is None or value == "":  # mdb-export prints NULL and an empty text alike
        return EQUAL if ours.strip(" ") == "" else differs(value, ours)
    if kind in ("text", "memo"):
        expected = ours if field_type == "M" else ours.rstrip(" ")
        if value == expected:
            return EQUAL
        cut = len(value.encode("utf-8"))
        if reader == "mdbtools" and expected.startswith(value) and 199990 < cut < 200000 < len(expected.encode()):
            return excused("memo-cut-at-200000-bytes")
        return differs(value, expected)
    if kind in ("long", "integer", "currency"):
        return _decimal(value, ours)
    if kind == "double":
        if isinstance(value, str):
            value = float(value)
        if field_type in "NF":
            return EQUAL if _float(ours) == value else differs(value, ours)
        if xf.double_text(value) == ours:
            return EQUAL
        if reader == "mdbtools" and _float(ours) is not None and "%.16g" % _float(ours) == "%.16g" % value:
            return excused("double-16-digits")
        return differs(xf.double_text(value), ours)
    if kind == "boolean":
        if value not in (True, False, "1", "0"):
            return differs(value, ours)
        shown = ours.strip(" ")
        return EQUAL if len(shown) == 1 and shown in ("TtYy" if value in (True, "1") else "FfNn") \
            else differs(value, ours)
    if kind == "datetime":
        try:
            return _datetime(reader, field_type, value, ours)
        except ValueError as e:
            return differs("%r (%s)" % (value, e), ours)
    if kind == "ole":
        data = base64.b64decode(value["base64"]) if isinstance(value, dict) else bytes.fromhex(value)
        return expect(xf.hex_text(data), ours)
    return differs("a column of kind %s" % kind, ours)


def _float(text):
    try:
        return float(text.strip(" "))
    except ValueError:
        return None


def _decimal(value, ours):
    try:
        return EQUAL if decimal.Decimal(str(value)) == decimal.Decimal(ours.strip(" ")) else differs(value, ours)
    except decimal.InvalidOperation:
        return differs(value, ours)


_OLE_EPOCH = datetime.datetime(1899, 12, 30)


def _moment(field_type, ours):
    """The export's cell as a datetime: YYYYMMDD for a date field, else
    'YYYY-MM-DD HH:MM:SS[.mmm]'."""
    text = ours.strip(" ")
    if field_type == "D":
        return datetime.datetime.strptime(text, "%Y%m%d") if re.fullmatch(r"\d{8}", text) else None
    for form in ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S"):
        try:
            return datetime.datetime.strptime(text, form)
        except ValueError:
            pass
    return None


def _datetime(reader, field_type, value, ours):
    expected = _moment(field_type, ours)
    if expected is None:
        return differs(value, ours)
    if isinstance(value, dict):  # mdb-reader: an ISO text in UTC
        moment = datetime.datetime.strptime(value["date"], "%Y-%m-%dT%H:%M:%S.%fZ")
    elif value == "1900-01-00 00:00:00":  # mdb-export's text for a value it cannot convert
        days = (expected - _OLE_EPOCH) / datetime.timedelta(days=1)
        return excused("date-out-of-range") if reader == "mdbtools" and not 0 <= days <= 1e6 \
            else differs(value, ours)
    else:
        moment = datetime.datetime.strptime(value, "%Y-%m-%d %H:%M:%S")
    text = xf.datetime_text(moment)
    if text == xf.datetime_text(expected):
        return EQUAL
    if reader == "mdbtools" and text == xf.rounded_to_seconds(ours.strip(" ")):
        return excused("whole-seconds")
    if reader == "mdb-reader" and expected < _OLE_EPOCH and moment == _linear_reading(expected):
        return excused("negative-date-linear")
    return differs(text, ours)


def _linear_reading(moment):
    """What a straight count of days reads from the Access value of a moment
    before 1899-12-30: the negative day number less the day's fraction."""
    day = (moment.date() - _OLE_EPOCH.date()).days
    fraction = moment - datetime.datetime.combine(moment.date(), datetime.time())
    return _OLE_EPOCH + datetime.timedelta(days=day) - fraction
