# The sample tables read by two other programs' readers, Debian's python3-dbf
# and python3-dbfread: every table opens, with its memo file where it has a
# memo field, and both readers see the same records. And the sample maker's
# own command line: --help answers and makes no folder.
# Usage: samples_read.py QUORVAN_SAMPLES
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

# table: (records, of them deleted at least, fields)
SAMPLES = {
    "CUSTOMER.DBF": (300, 1, ["NAME", "STREET", "CITY", "NOTES", "BALANCE", "SINCE", "ACTIVE"]),
    "ORDERS.DBF": (200, 1, ["ORDERNO", "CUSTNAME", "ITEM", "QTY", "PRICE", "ORDERED", "PAID", "NOTES"]),
    "PARTS.DBF": (12, 0, ["PARTNO", "DESC", "BIN", "NOTES"]),
}


class Failure(Exception):
    pass


def check_command_line(maker):
    with tempfile.TemporaryDirectory() as cwd:
        for args, status in ((["--help"], 0), (["-h"], 0), (["-x"], 2), ([], 2), (["a", "b"], 2)):
            r = subprocess.run([maker, *args], cwd=cwd, capture_output=True, text=True, timeout=30)
            shown = r.stdout if status == 0 else r.stderr
            if r.returncode != status or "usage: quorvan_samples" not in shown:
                raise Failure("quorvan_samples %s: status %d, %r, %r" % (" ".join(args), r.returncode, r.stdout,
                                                                       r.stderr))
            if os.listdir(cwd):
                raise Failure("quorvan_samples %s made %s" % (" ".join(args), os.listdir(cwd)))
        r = subprocess.run([maker, "--", "-x"], cwd=cwd, capture_output=True, text=True, timeout=30)
        if r.returncode != 0 or os.listdir(cwd) != ["-x"]:
            raise Failure("quorvan_samples -- -x: status %d, %r, made %s" % (r.returncode, r.stderr, os.listdir(cwd)))


def by_dbf(path):
    """(field names, live records, deleted records), each record {field: value}."""
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        names = [n.upper() for n in table.field_names]
        live, deleted = [], []
        for r in table:
            (deleted if dbf.is_deleted(r) else live).append(dict(zip(names, [r[n] for n in table.field_names])))
    finally:
        table.close()
    return names, live, deleted


def by_dbfread(path):
    table = dbfread.DBF(path, load=True)
    return [n.upper() for n in table.field_names], [dict(r) for r in table.records], [dict(r) for r in table.deleted]


def plain(value):
    """A value as both readers mean it: a text without its trailing blanks, a blank text or memo as nothing."""
    if isinstance(value, str):
        return value.rstrip(" ") or None
    return value


def check_samples(maker):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([maker, folder], check=True, timeout=60)
        want_files = sorted(list(SAMPLES) + ["ORDERS.DBT"])
        if sorted(os.listdir(folder)) != want_files:
            raise Failure("the samples are %s, wanted %s" % (sorted(os.listdir(folder)), want_files))
        for name, (count, some_deleted, fields) in SAMPLES.items():
            path = os.path.join(folder, name)
            try:
                read = {"python3-dbf": by_dbf(path), "python3-dbfread": by_dbfread(path)}
            except Exception as e:  # either reader's refusal is the fault this test is for
                raise Failure("%s: %s: %s" % (name, type(e).__name__, e))
            for reader, (names, live, deleted) in read.items():
                if names != fields or len(live) + len(deleted) != count or len(deleted) < some_deleted:
                    raise Failure("%s by %s: fields %s, %d live and %d deleted records"
                                  % (name, reader, names, len(live), len(deleted)))
            # Record by record, field by field, the two readers agree.
            (_, live_a, deleted_a), (_, live_b, deleted_b) = read.values()
            for a, b in zip(live_a + deleted_a, live_b + deleted_b):
                if {f: plain(a[f]) for f in fields} != {f: plain(b[f]) for f in fields}:
                    raise Failure("%s: the readers disagree:\n  %s\n  %s" % (name, a, b))


def main():
    maker = os.path.abspath(sys.argv[1])
    try:
        check_command_line(maker)
        check_samples(maker)
    except Failure as f:
        print("FAILED: %s" % f)
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
