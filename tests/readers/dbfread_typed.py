#!/usr/bin/python3
"""Dumps a table through python3-dbfread with its own type parsing, as JSON.

Output: {"fields": [{"name", "type"}], "records": [[value, ...], ...]} with the
live records in file order. Values are as dbfread parses them, written so a
test can state them: None as null, booleans and integers as themselves,
floats as repr(), Decimal as str(), dates and date-times in ISO form, bytes
(binary memos) as {"hex": ...} and text as it is.
"""
import argparse
import datetime
import decimal
import json

import dbfread
from dbfread.field_parser import FieldParser


class Parser(FieldParser):
    """dbfread has no parser for Visual FoxPro's varbinary (Q) and refuses
    such tables; its bytes are shown as they stand, length bits unread."""

    def parseQ(self, field, data):
        return data


def plain(value):
    if value is None or isinstance(value, (bool, int, str)):
        return value
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, decimal.Decimal):
        return str(value)
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.isoformat()
    if isinstance(value, (bytes, bytearray)):
        return {"hex": bytes(value).hex().upper()}
    return str(value)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("path")
    parser.add_argument("--encoding", default="cp1252")
    args = parser.parse_args()
    table = dbfread.DBF(args.path, encoding=args.encoding, recfactory=list, ignorecase=True,
                         parserclass=Parser)
    out = {
        "fields": [{"name": f.name, "type": f.type} for f in table.fields],
        "records": [[plain(value) for _, value in record] for record in table],
    }
    print(json.dumps(out))


if __name__ == "__main__":
    main()
