"""What every reader adapter hands the comparison, and how a cell's outcome is
told: equal, a difference, or a named reader fault confirmed on the bytes."""

import collections


class Refused(Exception):
    """The reader does not read this table. `fault` names a known limitation
    of the reader, confirmed on the table's bytes; None when the refusal has
    no named cause."""

    def __init__(self, reason, fault=None):
        super().__init__(reason)
        self.fault = fault


class ReaderTable:
    """fields: [(name, type, length)] without _NullFlags; records: one list of
    cell values per record, in file order, deleted records included."""

    def __init__(self, fields, records):
        self.fields = fields
        self.records = records


Outcome = collections.namedtuple("Outcome", "kind detail")  # kind: equal, excused, differs, skipped

EQUAL = Outcome("equal", None)


def excused(fault):
    return Outcome("excused", fault)


def differs(expected, ours):
    return Outcome("differs", "reader %r, ours %r" % (_short(expected), _short(ours)))


def skipped(why):
    return Outcome("skipped", why)


def expect(expected, ours):
    return EQUAL if expected == ours else differs(expected, ours)


def _short(value):
    if isinstance(value, (str, bytes)) and len(value) > 80:
        return value[:80] + (b"..." if isinstance(value, bytes) else "...")
    return value


def records_in_file_order(dbf_table, data):
    """dbfread's records, in file order, whatever their flag byte. dbfread
    yields the records of one flag byte per pass and stops at a flag byte of
    0x1A or at the end of the file; the flags read with its stride put the
    passes back in order."""
    flags = []
    pos = dbf_table.header.headerlen
    stride = 1 + sum(f.length for f in dbf_table.fields)
    while pos < len(data) and data[pos] != 0x1A:
        flags.append(data[pos:pos + 1])
        pos += stride
    passes = {flag: iter(dbf_table._iter_records(flag)) for flag in set(flags)}
    return [next(passes[flag]) for flag in flags]


# A record a reader passes over because it is marked deleted; it stands in
# the record's place so that the comparison keeps the file's order.
DELETED = "<record passed over as deleted>"


def with_deleted_records(table, kept, width):
    """The rows of a reader that passes over deleted records, with a
    placeholder row in the place of each record whose flag byte is '*'; None
    when the rows kept are not the records without that flag."""
    kept = iter(kept)
    records = []
    for i in range(table.records_in_file()):
        if table.record(i)[:1] == b"*":
            records.append([DELETED] * width)
            continue
        row = next(kept, None)
        if row is None:
            return None
        records.append(row)
    return None if next(kept, None) is not None else records


def passed_over(record):
    """The outcome of a cell of a record the reader passed over: excused when
    the record's flag byte marks it deleted."""
    return excused("skips-deleted") if record[:1] == b"*" else differs(DELETED, "a record not marked deleted")
