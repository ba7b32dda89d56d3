# dBASE III tables of character fields for the end-to-end tests, written and
# read back byte by byte, so that a test does not lean on the program's own
# table engine to build or judge what it works on.
import struct

# The update date the tables are written with (YY since 1900, MM, DD).
DATE = (126, 12, 22)


def table(fields, records):
    """The table's bytes. `fields` are (name, width) pairs, a name being text
    or bytes (at most 10 bytes); `records` are tuples of bytes, one per field,
    blank-filled and cut to the field's width."""
    record_length = 1 + sum(w for _, w in fields)
    header_length = 32 + 32 * len(fields) + 1
    out = bytearray(struct.pack("<B3BIHH20x", 3, *DATE, len(records), header_length, record_length))
    for name, width in fields:
        raw = name.encode() if isinstance(name, str) else name
        out += raw.ljust(11, b"\0") + b"C" + b"\0" * 4 + bytes([width, 0]) + b"\0" * 14
    out += b"\r"
    for values in records:
        out += b" " + b"".join(v.ljust(w, b" ")[:w] for v, (_, w) in zip(values, fields))
    return bytes(out + b"\x1a")


def header_of(data):
    """(record count, header length, record length) as the header tells them."""
    count = struct.unpack_from("<I", data, 4)[0]
    header_length, record_length = struct.unpack_from("<HH", data, 8)
    return count, header_length, record_length


def records_of(data, fields):
    """Each record's values, trailing blanks taken off, as the header places them."""
    count, header_length, record_length = header_of(data)
    rows = []
    for i in range(count):
        r = data[header_length + i * record_length:header_length + (i + 1) * record_length]
        values, at = [], 1
        for _, width in fields:
            values.append(r[at:at + width].rstrip(b" "))
            at += width
        rows.append(tuple(values))
    return rows


def without_date(data):
    """The bytes with the header's update date (bytes 1 to 3) blanked: the
    program stamps it when it writes the table."""
    return data[:1] + b"..." + data[4:]
