# Memo fields written by another program and read back by two others after a
# pass: tables with memos made by Debian's python3-dbf (dBASE III, FoxPro 2,
# Visual FoxPro), changed by `quorvan replace`, and read by python3-dbf and
# python3-dbfread, which must both see the new memos, the old ones where
# nothing matched, and the character field as it was.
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


def main():
    quorvan = sys.argv[1]
    for kind in ("db3", "fp", "vfp"):
        with tempfile.TemporaryDirectory() as folder:
            check(kind, folder, quorvan)
    print("ok: dBASE III, FoxPro and Visual FoxPro memos read back by python3-dbf and python3-dbfread")


if __name__ == "__main__":
    main()
