#!/usr/bin/env python3
"""Writes the sample damaged table orders.dbf with its memo file orders.DBT.

The table is a small dBASE III order list whose header was damaged: the
record count claims more records than the file holds and the header-size
bytes are wrong, and the file lost its final end-of-file byte. The program
rebuilds the layout from the header terminator and the field descriptors.
"""
import struct
from pathlib import Path

FIELDS = [("ORDER_NO", "N", 6, 0), ("CUSTOMER", "C", 24, 0), ("ORDERED", "D", 8, 0),
          ("TOTAL", "N", 10, 2), ("PAID", "L", 1, 0), ("NOTES", "M", 10, 0)]

ORDERS = [
    (1001, "Harwell & Sons", "19960214", "1250.00", "T", "Delivered to the back door.\r\nCall before noon."),
    (1002, "Müller Bäckerei", "19960302", "89.50", "F", ""),
    (1003, "Østergaard ApS", "19960311", "4310.75", "T", "Paid by cheque, cheque no. 44812."),
    (1004, "Café Lumière", "19960415", "17.20", "F", "Customer asked for an itemised invoice."),
    (1005, "Nakamura Trading", "19960503", "902.00", "T", ""),
]


def memo_file(texts):
    blocks = bytearray(512)
    numbers = []
    for text in texts:
        if not text:
            numbers.append(0)
            continue
        numbers.append(len(blocks) // 512)
        blocks += text.encode("cp1252") + b"\x1a\x1a"
        blocks += bytes(-len(blocks) % 512)
    struct.pack_into("<I", blocks, 0, len(blocks) // 512)
    return bytes(blocks), numbers


def table(memo_numbers):
    n = len(FIELDS)
    record_length = 1 + sum(f[2] for f in FIELDS)
    header = bytearray(32)
    header[0] = 0x83
    header[1:4] = bytes([96, 5, 20])
    # The damage: 40 records claimed, a header size of 0 and no end-of-file byte.
    struct.pack_into("<IHH", header, 4, 40, 0, record_length)
    for name, ftype, length, decimals in FIELDS:
        d = bytearray(32)
        d[0:len(name)] = name.encode("ascii")
        d[11] = ord(ftype)
        d[16] = length
        d[17] = decimals
        header += d
    header += b"\r"
    for (number, customer, date, total, paid, _), memo in zip(ORDERS, memo_numbers):
        record = b" " + str(number).rjust(6).encode() + customer.encode("cp1252").ljust(24) + date.encode()
        record += total.rjust(10).encode() + paid.encode() + (str(memo).rjust(10).encode() if memo else b" " * 10)
        assert len(record) == record_length
        header += record
    return bytes(header)


def main():
    here = Path(__file__).resolve().parent
    memo, numbers = memo_file([o[5] for o in ORDERS])
    (here / "orders.DBT").write_bytes(memo)
    (here / "orders.dbf").write_bytes(table(numbers))


if __name__ == "__main__":
    main()
