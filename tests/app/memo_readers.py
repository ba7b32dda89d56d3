# Memo fields written by another program and read back by two others after a
# pass: tables with memos made by Debian's python3-dbf (dBASE III, FoxPro 2,
# Visual FoxPro), changed by `quorvan replace`, and read by python3-dbf and
# python3-dbfread, which must both see the new memos, the old ones where
# nothing matched, and the character field as it was; and a dBASE IV table
# made here (python3-dbf has none), read back by python3-dbfread.
# Usage: memo_readers.py QUORVAN
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True

try:
    import dbf
    import dbfread
except ImportError as missing:
    print("skipped: %s (scripts/setup installs python3-dbf and python3-dbfread)" % missing)
    sys.exit(77)

LONG = "".join("Street %d of the long memo\r\n" % i for i in range(80))
MEMOS = ["12 High Street\r\nLeeds", "", "no match", LONG, "Street"]


def expected(memo):
    return memo.replace("Street", "Road")


def read_both(path):
    with_dbf = dbf.Table(path)
    with_dbf.open()
    try:
        by_dbf = [(r.name.strip(), r.notes) for r in with_dbf]
    finally:
        with_dbf.close()
    by_dbfread = [(r["NAME"].strip(), r["NOTES"] or "") for r in dbfread.DBF(path)]
    return by_dbf, by_dbfread


def check(kind, folder, quorvan):
    path = os.path.join(folder, "PEOPLE.DBF")
    table = dbf.Table(path, "NAME C(10); NOTES M", dbf_type=kind)
    table.open(dbf.READ_WRITE)
    for i, memo in enumerate(MEMOS):
        table.append(("N%d" % i, memo))
    table.close()
    run = subprocess.run([quorvan, "replace", path, "NOTES", "Street", "Road"], capture_output=True, text=True,
                         timeout=60)
    if run.returncode != 0:
        raise AssertionError("%s: quorvan replace: %d %s" % (kind, run.returncode, run.stderr))
    if "3 memos changed" not in run.stdout:
        raise AssertionError("%s: %r" % (kind, run.stdout))
    want = [("N%d" % i, expected(m)) for i, m in enumerate(MEMOS)]
    by_dbf, by_dbfread = read_both(path)
    if by_dbf != want:
        raise AssertionError("%s: python3-dbf reads %r" % (kind, by_dbf))
    if by_dbfread != want:
        raise AssertionError("%s: python3-dbfread reads %r" % (kind, by_dbfread))
    # The table as python3-dbf goes on using it: a memo added after the pass
    # lands after the new ones, and every memo still reads.
    table = dbf.Table(path)
    table.open(dbf.READ_WRITE)
    table.append(("LATER", "added " + LONG))
    table.close()
    by_dbf, by_dbfread = read_both(path)
    if by_dbf != want + [("LATER", "added " + LONG)] or by_dbfread != by_dbf:
        raise AssertionError("%s: after an append: %r / %r" % (kind, by_dbf, by_dbfread))
    # A pass over the character field leaves the memo file alone.
    memo_file = [f for f in os.listdir(folder) if f.upper().endswith(("DBT", "FPT"))][0]
    with open(os.path.join(folder, memo_file), "rb") as f:
        before = f.read()
    run = subprocess.run([quorvan, "replace", "--overwrite-backup", path, "NAME", "N1", "M1"], capture_output=True,
                         text=True, timeout=60)
    with open(os.path.join(folder, memo_file), "rb") as f:
        if run.returncode != 0 or f.read() != before:
            raise AssertionError("%s: a pass over NAME: %d %s" % (kind, run.returncode, run.stderr))


def write_dbase4(folder, memos):
    """PEOPLE.DBF and PEOPLE.DBT of dBASE IV (python3-dbf writes no such table),
    laid out as the dBASE IV tables we were given are: each memo led by
    FF FF 08 00 and its length with those 8 bytes, the rest of its blocks
    filled with 1F 20."""
    import struct
    memo_file = bytearray(512)
    pointers = []
    for i, memo in enumerate(memos):
        if not memo:
            pointers.append(b" " * 10)
            continue
        data = memo.encode("cp437")
        body = b"\xff\xff\x08\x00" + struct.pack("<I", len(data) + 8) + data
        whole = (len(body) + 1 + 511) // 512 * 512
        body += (b"\x1f\x20" * whole)[:whole - len(body)]
        pointers.append(b"%10d" % (len(memo_file) // 512))
        memo_file += body
    memo_file[0:4] = struct.pack("<I", len(memo_file) // 512)
    memo_file[20:22] = struct.pack("<H", 512)
    fields = [(b"NAME", b"C", 10), (b"NOTES", b"M", 10)]
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(f[2] for f in fields)
    table = bytearray(struct.pack("<BBBBIHH20x", 0x8B, 126, 1, 2, len(memos), header_length, record_length))
    for name, kind, width in fields:
        table += name.ljust(11, b"\0") + kind + b"\0" * 4 + bytes([width, 0]) + b"\0" * 14
    table += b"\r"
    for i in range(len(memos)):
        table += b" " + (b"N%d" % i).ljust(10) + pointers[i]
    table += b"\x1a"
    with open(os.path.join(folder, "PEOPLE.DBF"), "wb") as f:
        f.write(table)
    with open(os.path.join(folder, "PEOPLE.DBT"), "wb") as f:
        f.write(memo_file)


def check_dbase4(folder, quorvan):
    """dBASE IV memos after a pass, as python3-dbfread reads them: it takes a
    memo's length for its text's alone and cuts the text at 0x1F."""
    path = os.path.join(folder, "PEOPLE.DBF")
    write_dbase4(folder, MEMOS)
    read = lambda: [(r["NAME"].strip(), r["NOTES"] or "") for r in dbfread.DBF(path)]
    if read() != [("N%d" % i, m) for i, m in enumerate(MEMOS)]:
        raise AssertionError("dBASE IV: the table as made reads %r" % read())
    run = subprocess.run([quorvan, "replace", path, "NOTES", "Street", "Road"], capture_output=True, text=True,
                         timeout=60)
    if run.returncode != 0 or "3 memos changed" not in run.stdout:
        raise AssertionError("dBASE IV: quorvan replace: %d %s %s" % (run.returncode, run.stdout, run.stderr))
    want = [("N%d" % i, expected(m)) for i, m in enumerate(MEMOS)]
    if read() != want:
        raise AssertionError("dBASE IV: python3-dbfread reads %r" % read())


def main():
    quorvan = sys.argv[1]
    for kind in ("db3", "fp", "vfp"):
        with tempfile.TemporaryDirectory() as folder:
            check(kind, folder, quorvan)
    with tempfile.TemporaryDirectory() as folder:
        check_dbase4(folder, quorvan)
    print("ok: dBASE III, dBASE IV, FoxPro and Visual FoxPro memos read back by python3-dbf (but dBASE IV)"
          " and python3-dbfread")


if __name__ == "__main__":
    main()
