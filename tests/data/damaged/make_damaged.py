#!/usr/bin/env python3
"""Writes the damaged-table corpus next to this script.

Every damaged file starts from base.dbf, one small valid table (NAME C10,
NOTES C20, CITY C8, three records), and carries exactly one fault, so the
fault is what the program must find. Beside them are the same table written
in formats the program does not read (dBASE II and dBASE 7), which it must
name rather than call damaged, and no_fields.dbf, a valid table without
fields. The colour files start from colors_good.mem in the same way (two of
them read well but give the popup colour no colour text). The output is the
same on every run: no dates, no clock, and a fixed seed for the random bytes.

Run: python3 tests/data/damaged/make_damaged.py
"""

import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

FIELDS = [("NAME", 10), ("NOTES", 20), ("CITY", 8)]
RECORDS = [
    ("Ann", "1 Main Street", "Oxley"),
    ("Bob", "Street of Mills", "Dunmore"),
    ("Cy", "no match here", "Hale"),
]

HEADER = 32
DESCRIPTOR = 32
HEADER_LENGTH = HEADER + DESCRIPTOR * len(FIELDS) + 1  # 129
RECORD_LENGTH = 1 + sum(w for _, w in FIELDS)  # 39


def records():
    """The three records of RECORDS, then the end-of-file marker."""
    data = b""
    for values in RECORDS:
        data += b" "
        for (_, width), value in zip(FIELDS, values):
            data += value.encode("ascii").ljust(width)[:width]
    return data + b"\x1a"


def base_table():
    head = bytearray(HEADER)
    head[0] = 0x03  # dBASE III
    head[1:4] = bytes([99, 12, 31])  # last update 1999-12-31
    struct.pack_into("<IHH", head, 4, len(RECORDS), HEADER_LENGTH, RECORD_LENGTH)
    head[29] = 0x57
    offset = 1
    for name, width in FIELDS:
        d = bytearray(DESCRIPTOR)
        d[0:len(name)] = name.encode("ascii")
        d[11] = ord("C")
        struct.pack_into("<I", d, 12, offset)
        d[16] = width
        head += d
        offset += width
    head += b"\x0d"
    return bytes(head) + records()


def no_fields_table():
    """Three records and no fields, as written for shapes without attributes:
    header length 33, record length 1, each record its deletion flag alone."""
    head = bytearray(base_table()[:HEADER])
    struct.pack_into("<HH", head, 8, HEADER + 1, 1)
    return bytes(head) + b"\x0d" + b" " * len(RECORDS) + b"\x1a"


def dbase2_table():
    """base.dbf as dBASE II writes it: an 8-byte header (version, 16-bit
    record count, month day year, record length), 16-byte descriptors (name,
    type, width, two bytes of memory address, decimals) ended by 0x0D, the
    records from byte 521."""
    head = bytearray(521)
    head[0] = 0x02
    struct.pack_into("<H", head, 1, len(RECORDS))
    head[3:6] = bytes([12, 31, 84])
    struct.pack_into("<H", head, 6, RECORD_LENGTH)
    at = 8
    for name, width in FIELDS:
        head[at:at + len(name)] = name.encode("ascii")
        head[at + 11] = ord("C")
        head[at + 12] = width
        at += 16
    head[at] = 0x0D
    return bytes(head) + records()


def dbase7_table():
    """base.dbf as dBASE 7 writes it: the first 32 bytes as dBASE III's, a
    language driver name at 32, 48-byte descriptors (a 32-byte name, then
    type, width, decimals) from byte 68, ended by 0x0D."""
    header_length = 68 + 48 * len(FIELDS) + 1
    head = bytearray(68)
    head[0] = 0x04
    head[1:4] = bytes([99, 12, 31])
    struct.pack_into("<IHH", head, 4, len(RECORDS), header_length, RECORD_LENGTH)
    head[32:40] = b"DBWINUS0"
    for name, width in FIELDS:
        d = bytearray(48)
        d[0:len(name)] = name.encode("ascii")
        d[32] = ord("C")
        d[33] = width
        head += d
    head += b"\x0d"
    return bytes(head) + records()


def edited(**at):
    """The base table with little-endian values put at header offsets:
    u8_N, u16_N or u32_N = value."""
    image = bytearray(base_table())
    for key, value in at.items():
        kind, offset = key.split("_")
        fmt = {"u8": "<B", "u16": "<H", "u32": "<I"}[kind]
        struct.pack_into(fmt, image, int(offset), value)
    return bytes(image)


def descriptor_at(index):
    return HEADER + DESCRIPTOR * index


def random_bytes(count):
    rng = random.Random(20240611)
    return bytes(rng.randrange(256) for _ in range(count))


def damaged_tables():
    base = base_table()
    terminator = HEADER_LENGTH - 1
    records_end = HEADER_LENGTH + RECORD_LENGTH * len(RECORDS)
    text_file = b"NAME,NOTES,CITY\r\nAnn,1 Main Street,Oxley\r\nBob,Street of Mills,Dunmore\r\n"
    return {
        "zero_bytes.dbf": b"",
        "header_cut.dbf": base[:20],
        "header_only.dbf": base[:HEADER],
        "records_cut.dbf": base[:records_end - 10],
        "header_length_not_32n_plus_1.dbf": edited(u16_8=384),
        "header_length_past_file.dbf": edited(u16_8=32 * 128 + 1),
        "header_length_short.dbf": edited(u16_8=97),
        "huge_field_count.dbf": edited(u16_8=HEADER + DESCRIPTOR * 2046 + 1),  # 2046 descriptors
        "record_length_wrong.dbf": edited(u16_10=RECORD_LENGTH + 1),
        # NOTES of width 0, and a record length that agrees with it.
        "field_width_zero.dbf": edited(**{"u8_%d" % (descriptor_at(1) + 16): 0, "u16_10": RECORD_LENGTH - 20}),
        "record_count_too_large.dbf": edited(u32_4=1000),
        "record_count_max.dbf": edited(u32_4=0xFFFFFFFF),
        "no_terminator.dbf": edited(**{"u8_%d" % terminator: ord(" ")}),
        "text_file.dbf": text_file,
        "random_bytes.dbf": random_bytes(300),
    }


# Valid tables in formats the program does not read.
def other_formats():
    return {
        "dbase2.dbf": dbase2_table(),
        "dbase7.dbf": dbase7_table(),
    }


# Colour files: the saved-variables format, a 32-byte header per entry (name
# NUL-padded in 0..10, type in 11 with the high bit set, length in 16..17)
# followed by its value, and 0x1A at the end.
def mem_header(name, type_byte, length):
    h = bytearray(32)
    h[0:len(name)] = name.encode("ascii")
    h[11] = type_byte
    struct.pack_into("<H", h, 16, length)
    return h


def mem_text(name, value, length=None):
    data = value.encode("ascii") + b"\0"
    return bytes(mem_header(name, 0xC3, len(data) if length is None else length)) + data


def mem_number(name, value):
    h = mem_header(name, 0xCE, 10)
    return bytes(h) + struct.pack("<d", value)


def colour_files():
    first = mem_text("C_POPCOL", "R/G")
    second = mem_number("C_SHADATT", 9)
    third = mem_text("C_NORMCOL", "B/W")
    good = first + second + third + b"\x1a"
    wrong_type = bytearray(good)
    wrong_type[len(first) + 11] = ord("X") | 0x80
    return {
        "colors_good.mem": good,
        "colors_cut_in_entry.mem": good[:len(first) + 20],
        "colors_length_past_file.mem": mem_text("C_POPCOL", "R/G", 5000) + second + b"\x1a",
        "colors_length_too_short.mem": mem_text("C_POPCOL", "R/G", 2) + second + third + b"\x1a",
        "colors_length_too_long.mem": mem_text("C_POPCOL", "R/G", 6) + second + third + b"\x1a",
        # Claims the NUL of the next entry's name as its own: the text swallows
        # C_SHADATT's name and the entry after it starts in the middle of a header.
        "colors_length_into_next.mem": mem_text("C_POPCOL", "R/G", 4 + 10) + second + third + b"\x1a",
        "colors_wrong_type.mem": bytes(wrong_type),
        # These two read well yet leave C_POPCOL without a colour text.
        "colors_empty.mem": b"",
        "colors_popcol_number.mem": mem_number("C_POPCOL", 5) + second + third + b"\x1a",
    }


def main():
    files = {"base.dbf": base_table(), "no_fields.dbf": no_fields_table()}
    files.update(damaged_tables())
    files.update(other_formats())
    files.update(colour_files())
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
