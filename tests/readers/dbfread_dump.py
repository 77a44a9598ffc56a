#!/usr/bin/python3
"""Dumps a dBASE table through python3-dbfread, an independent reader, as JSON.

Output: {"fields": [{"name", "type"}], "records": [{"deleted": bool, "cells": [...]}]}
with the records in file order. Cells are what the preview shows for the same
bytes: the stored bytes up to the first zero byte, decoded one byte at a time
with bytes the code page leaves undefined kept as the control character of the
same value; memo text (zero bytes dropped) for "M"; and for "G" the memo's
bytes as {"hex": ...}, since OLE data is binary.
"""
import argparse
import json
import sys

import dbfread
import dbfread.memo


def decoder(encoding):
    table = []
    for b in range(256):
        try:
            table.append(bytes([b]).decode(encoding))
        except UnicodeDecodeError:
            table.append(chr(b))
    return lambda data: "".join(table[b] for b in data)


def records_in_file_order(path):
    """dbfread yields live and deleted records apart; put them back in file order."""
    as_list = lambda items: [value for _, value in items]
    table = dbfread.DBF(path, raw=True, encoding="latin-1", recfactory=as_list)
    with open(path, "rb") as f:
        data = f.read()
    start, length = table.header.headerlen, table.header.recordlen
    flags = []
    pos = start
    while pos < len(data) and data[pos:pos + 1] in (b" ", b"*"):
        flags.append(data[pos:pos + 1])
        pos += length
    live, deleted = iter(table), iter(table.deleted)
    for flag in flags:
        yield flag == b"*", next(deleted if flag == b"*" else live)


def memo_number(raw):
    """How dbfread reads a memo field's block number (its FieldParser)."""
    if len(raw) == 4:
        return int.from_bytes(raw, "little")
    try:
        return int(raw.strip(b" \0") or 0)
    except ValueError:
        return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("path")
    parser.add_argument("--encoding", default="cp1252")
    args = parser.parse_args()
    decode = decoder(args.encoding)

    table = dbfread.DBF(args.path, raw=True, encoding=args.encoding, ignore_missing_memofile=True)
    memo_file = None
    if table.memofilename:
        memo_file = dbfread.memo.open_memofile(table.memofilename, table.header.dbversion)
    fields = [{"name": f.name, "type": f.type} for f in table.fields]
    records = []
    for deleted, raw in records_in_file_order(args.path):
        cells = []
        for field, value in zip(table.fields, raw):
            if field.type in ("M", "G"):
                memo = memo_file[memo_number(value)] if memo_file else None
                memo = bytes(memo or b"")
                cells.append(decode(memo.replace(b"\0", b"")) if field.type == "M" else {"hex": memo.hex()})
            else:
                cells.append(decode(value.split(b"\0", 1)[0]))
        records.append({"deleted": deleted, "cells": cells})
    json.dump({"fields": fields, "records": records}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
