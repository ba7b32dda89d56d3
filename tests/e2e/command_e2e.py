# End-to-end tests of `quorvan replace`, the replace job from a script: the
# real binary on tables written here byte by byte, its exit status, what it
# prints, the table and its backup afterwards, a table another program holds,
# a stop signal in the middle of a big pass, and the same jobs done through the
# screens in tmux giving the same bytes.
# Usage: command_e2e.py QUORVAN done | json | refused | held | literal-and-filter | signal | same-as-screens
import fcntl
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbf_table  # noqa: E402
from tmux_session import Failure, Tmux, check_given_back, in_shell, main  # noqa: E402

# The environment of every run: a UTF-8 locale, and nothing that would choose
# a code page or a working folder behind the test's back.
ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
for name in ("QUORVAN_CODEPAGE", "LOCALPATH", "NETPATH"):
    ENV.pop(name, None)


def make_table(fields, rows):
    """A table of `rows`, each (deleted, value, value, ...)."""
    data = bytearray(dbf_table.table(fields, [row[1:] for row in rows]))
    _, header_length, record_length = dbf_table.header_of(data)
    for i, row in enumerate(rows):
        if row[0]:
            data[header_length + i * record_length] = ord("*")
    return bytes(data)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(folder):
    """Every file of the folder (folders by name only) and its bytes."""
    files = {}
    for root, dirs, names in os.walk(folder):
        for d in dirs:
            files[os.path.relpath(os.path.join(root, d), folder) + "/"] = None
        for n in names:
            path = os.path.join(root, n)
            files[os.path.relpath(path, folder)] = read(path)
    return files


def replace(quorvan, folder, *args):
    """`quorvan replace ARGS` run in `folder`: (status, stdout, stderr) as text."""
    r = subprocess.run([quorvan, "replace", *args], cwd=folder, env=ENV, capture_output=True, timeout=90)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def expect_status(case, got, status):
    code, out, err = got
    if code != status:
        raise Failure("%s: exit status %d, wanted %d\nstdout: %r\nstderr: %r" % (case, code, status, out, err))
    if status != 0 and not err.startswith("quorvan: "):
        raise Failure("%s: the message on stderr does not start with 'quorvan: ': %r" % (case, err))


def expect_same(case, what, got, want):
    if got != want:
        raise Failure("%s: %s is\n  %r\nwanted\n  %r" % (case, what, got, want))


# ---------------------------------------------------------------------------
# done: the job, its line, the backup, and a second run.

DONE_FIELDS = [("NAME", 6), ("NOTES", 10)]
# (deleted, NAME, NOTES before, NOTES after "aa" -> "xyz")
DONE_ROWS = [
    (False, b"Ann", b"aaa", b"xyza"),                # left to right, no overlapping matches
    (False, b"Bob", b"aa aa", b"xyz xyz"),           # every match
    (False, b"Cy", b"AA Aa", b"AA Aa"),              # case-sensitive
    (False, b"Di", b"aaaaaaaa", b"xyzxyzxyzx"),      # cut at the field's width
    (True, b"Ed", b"aa", b"xyz"),                    # a deleted record is changed too
    (True, b"Flo", b"bb", b"bb"),
    (False, b"Gus", b"", b""),
    (False, b"aa", b"b", b"b"),                      # a match in another field is left alone
]


def done_tables():
    before = make_table(DONE_FIELDS, [(d, n, old) for d, n, old, _ in DONE_ROWS])
    after = make_table(DONE_FIELDS, [(d, n, new) for d, n, _, new in DONE_ROWS])
    return before, after


def check_done(quorvan):
    before, after = done_tables()
    # The backup goes beside the table, named up to the table's last dot.
    for name, backup in [("T.DBF", "T.$$$"), ("sub/MY.DATA.DBF", "sub/MY.DATA.$$$")]:
        with tempfile.TemporaryDirectory() as folder:
            case = "done with %s" % name
            table_path, backup_path = os.path.join(folder, name), os.path.join(folder, backup)
            os.makedirs(os.path.dirname(table_path), exist_ok=True)
            write(table_path, before)
            got = replace(quorvan, folder, name, "NOTES", "aa", "xyz")
            expect_status(case, got, 0)
            line = got[1]
            if not (line.startswith("%s: 8 records visited, 4 changed" % name)
                    and line.endswith("; backup %s\n" % backup) and line.count("\n") == 1):
                raise Failure("%s: printed %r" % (case, line))
            first = read(table_path)
            expect_same(case, "the table", dbf_table.without_date(first), dbf_table.without_date(after))
            expect_same(case, "the backup", read(backup_path), before)
            files = snapshot(folder)
            expect_same(case, "the folder", sorted(files), sorted([name, backup] + (["sub/"] if "/" in name else [])))

            # Again: the backup is there, so the run is refused and nothing moves.
            expect_status(case + ", run again", replace(quorvan, folder, name, "NOTES", "aa", "xyz"), 3)
            expect_same(case + ", run again", "the folder", snapshot(folder), files)

            # With --overwrite-backup: the backup is the table as the first run
            # left it, and there is nothing more to change.
            got = replace(quorvan, folder, "--overwrite-backup", name, "NOTES", "aa", "xyz")
            expect_status(case + ", --overwrite-backup", got, 0)
            expect_same(case + ", --overwrite-backup", "the line", got[1],
                        "%s: 8 records visited, 0 changed; backup %s\n" % (name, backup))
            expect_same(case + ", --overwrite-backup", "the backup", read(backup_path), first)
            expect_same(case + ", --overwrite-backup", "the table",
                        dbf_table.without_date(read(table_path)), dbf_table.without_date(first))
            expect_same(case + ", --overwrite-backup", "the folder", sorted(snapshot(folder)), sorted(files))


# ---------------------------------------------------------------------------
# json: --json, --dry-run --json and the plain --dry-run lines.

JSON_FIELDS = [("NAME", 6), ("NOTES", 12)]
# (deleted, NAME, NOTES before, NOTES after "aa" -> "xyz"); NOTES in code page 437.
JSON_ROWS = [
    (False, b"r1", b"a\r\naa", b"a\r\nxyz"),        # control bytes
    (False, b"r2", b'say "aa"', b'say "xyz"'),      # quotes
    (False, b"r3", b"caf\x82 aa", b"caf\x82 xyz"),  # a letter beyond ASCII (e acute)
    (True, b"r4", b"none", b"none"),
] + [(i in (6, 13), b"r%d" % i, b"aa %d" % i, b"xyz %d" % i) for i in range(5, 15)]
JSON_KEYS = {"table", "field", "visited", "changed", "changed_deleted", "backup", "dry_run", "seconds", "indexes"}


def json_tables():
    before = make_table(JSON_FIELDS, [(d, n, old) for d, n, old, _ in JSON_ROWS])
    after = make_table(JSON_FIELDS, [(d, n, new) for d, n, _, new in JSON_ROWS])
    return before, after


def json_object(case, out):
    try:
        obj = json.loads(out)
    except ValueError as e:
        raise Failure("%s: stdout is not one JSON object (%s): %r" % (case, e, out))
    if not isinstance(obj, dict):
        raise Failure("%s: stdout holds %r, not an object" % (case, obj))
    if not isinstance(obj.get("seconds"), (int, float)) or isinstance(obj["seconds"], bool) or obj["seconds"] < 0:
        raise Failure("%s: seconds is %r" % (case, obj.get("seconds")))
    return obj


def check_json(quorvan):
    before, after = json_tables()
    changes = [(i + 1, old, new) for i, (_, _, old, new) in enumerate(JSON_ROWS) if old != new]
    counts = {"table": "T.DBF", "field": "NOTES", "visited": 14, "changed": 13, "changed_deleted": 2}

    with tempfile.TemporaryDirectory() as folder:
        case = "--json"
        write(os.path.join(folder, "T.DBF"), before)
        got = replace(quorvan, folder, "--json", "T.DBF", "NOTES", "aa", "xyz")
        expect_status(case, got, 0)
        obj = json_object(case, got[1])
        expect_same(case, "the keys", sorted(obj), sorted(JSON_KEYS))
        expect_same(case, "the object", {k: v for k, v in obj.items() if k != "seconds"},
                    dict(counts, backup="T.$$$", dry_run=False, indexes=[]))
        expect_same(case, "the table", dbf_table.without_date(read(os.path.join(folder, "T.DBF"))),
                    dbf_table.without_date(after))
        expect_same(case, "the backup", read(os.path.join(folder, "T.$$$")), before)

    # A dry run: the first ten changes, trimmed, and nothing written.
    examples = [{"record": r, "old": old.decode("cp437"), "new": new.decode("cp437")} for r, old, new in changes[:10]]
    for args in (["--dry-run", "--json"], ["-n", "--json"]):
        with tempfile.TemporaryDirectory() as folder:
            case = " ".join(args)
            write(os.path.join(folder, "T.DBF"), before)
            got = replace(quorvan, folder, *args, "T.DBF", "NOTES", "aa", "xyz")
            expect_status(case, got, 0)
            obj = json_object(case, got[1])
            expect_same(case, "the keys", sorted(obj), sorted(JSON_KEYS | {"examples"}))
            expect_same(case, "the object", {k: v for k, v in obj.items() if k != "seconds"},
                        dict(counts, backup=None, dry_run=True, examples=examples, indexes=[]))
            expect_same(case, "the folder", snapshot(folder), {"T.DBF": before})

    with tempfile.TemporaryDirectory() as folder:
        case = "--dry-run"
        write(os.path.join(folder, "T.DBF"), before)
        got = replace(quorvan, folder, "--dry-run", "T.DBF", "NOTES", "aa", "xyz")
        expect_status(case, got, 0)
        lines = got[1].split("\n")
        if not (lines[0].startswith("T.DBF: 14 records visited, 13 would change")
                and lines[0].endswith("(dry run: nothing written)")):
            raise Failure("%s: the first line is %r" % (case, lines[0]))
        expect_same(case, "the line count", len(lines), 12)  # and the last newline
        for line, (record, old, new) in zip(lines[1:11], changes):
            # How a control byte or a quote is shown is the line's own affair:
            # the plain values are compared whole.
            plain = all(0x20 <= c < 0x7F and c not in b'"\\' or c >= 0x80 for c in old + new)
            want = 'record %d: "%s" -> "%s"' % (record, old.decode("cp437"), new.decode("cp437"))
            if plain and line != want or not line.startswith('record %d: "' % record):
                raise Failure("%s: printed %r, wanted %r" % (case, line, want))
        expect_same(case, "the folder", snapshot(folder), {"T.DBF": before})


# ---------------------------------------------------------------------------
# refused: bad usage and refused input leave everything as it was.

REFUSED_FIELDS = [("NAME", 6), ("NOTES", 12), ("QTY", 5)]


def refused_table():
    rows = [(False, b"Ann", b"a Street", b"   12"), (True, b"Bob", b"aa", b"    1")]
    data = bytearray(make_table(REFUSED_FIELDS, rows))
    data[32 + 2 * 32 + 11] = ord("N")  # QTY is a number field
    return bytes(data)


def damaged(kind, good):
    _, header_length, record_length = dbf_table.header_of(good)
    return {
        "empty": b"",
        "text": b"just some words\n",
        "cut": good[:header_length + record_length + 3],
        "header past the file": good[:8] + (len(good) + 100).to_bytes(2, "little") + good[10:],
        "record length wrong": good[:10] + (record_length + 7).to_bytes(2, "little") + good[12:],
    }[kind]


CYRILLIC_A = "\u0430"
T = ["T.DBF"]
# (what, arguments, extra files {name: bytes, or None for a folder}, status)
REFUSED = [
    ("no operands", [], {}, 2),
    ("three operands", T + ["NOTES", "a"], {}, 2),
    ("five operands", T + ["NOTES", "a", "b", "c"], {}, 2),
    ("an unknown long option", ["--bogus"] + T + ["NOTES", "a", "b"], {}, 2),
    ("an unknown short option", ["-x"] + T + ["NOTES", "a", "b"], {}, 2),
    ("--filter without its value", T + ["NOTES", "a", "b", "--filter"], {}, 2),
    ("no such table", ["NONE.DBF", "NOTES", "a", "b"], {}, 2),
    ("a folder for a table", ["D.DBF", "NOTES", "a", "b"], {"D.DBF": None}, 2),
    ("no such field", T + ["NOPE", "a", "b"], {}, 2),
    ("not a character field", T + ["QTY", "1", "2"], {}, 2),
    ("a filter that does not compile", ["-f", "NAME ="] + T + ["NOTES", "a", "b"], {}, 2),
    ("a filter with an unknown function", ["--filter=NOSUCH(NAME)"] + T + ["NOTES", "a", "b"], {}, 2),
    ("a filter that is not logical", ["--filter", "NAME"] + T + ["NOTES", "a", "b"], {}, 2),
    ("a literal search that does not compile", ["-l"] + T + ["NOTES", "CHR(13", "b"], {}, 2),
    ("a literal replacement that does not compile", ["--literal"] + T + ["NOTES", "a", "CHR(13)+"], {}, 2),
    ("a literal search with an unknown function", ["-l"] + T + ["NOTES", "CHR(13)+NOSUCH(1)", "b"], {}, 2),
    ("an empty search text", T + ["NOTES", "", "b"], {}, 2),
    ("a search text outside code page 437", T + ["NOTES", CYRILLIC_A, "b"], {}, 2),
    ("a replacement outside code page 437", T + ["NOTES", "a", CYRILLIC_A], {}, 2),
    ("a filter outside code page 437", ["-f", "NAME = '%s'" % CYRILLIC_A] + T + ["NOTES", "a", "b"], {}, 2),
    ("the backup exists", T + ["NOTES", "a", "b"], {"T.$$$": b"an older backup\n"}, 3),
    ("the backup exists, with --json", ["--json"] + T + ["NOTES", "a", "b"], {"T.$$$": b"an older backup\n"}, 3),
] + [("a damaged table (%s)" % kind, ["BAD.DBF", "NOTES", "a", "b"], {"BAD.DBF": kind}, 2)
     for kind in ("empty", "text", "cut", "header past the file", "record length wrong")]


def check_refused(quorvan):
    good = refused_table()
    for what, args, extra, status in REFUSED:
        with tempfile.TemporaryDirectory() as folder:
            write(os.path.join(folder, "T.DBF"), good)
            for name, content in extra.items():
                if content is None:
                    os.mkdir(os.path.join(folder, name))
                else:
                    write(os.path.join(folder, name), damaged(content, good) if isinstance(content, str) else content)
            files = snapshot(folder)
            got = replace(quorvan, folder, *args)
            expect_status(what, got, status)
            expect_same(what, "stdout", got[1], "")
            expect_same(what, "the folder", snapshot(folder), files)


# ---------------------------------------------------------------------------
# held: another program holds the table.

def check_held(quorvan):
    table = refused_table()
    older = b"an older backup\n"
    # (what, arguments, files beside the table)
    for what, args, extra in [("held", [], {}),
                              ("held, with --json", ["--json"], {}),
                              ("held, an older backup to overwrite", ["--overwrite-backup"], {"T.$$$": older})]:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "T.DBF")
            write(path, table)
            for name, content in extra.items():
                write(os.path.join(folder, name), content)
            files = snapshot(folder)
            with open(path, "r+b") as holder:
                fcntl.lockf(holder, fcntl.LOCK_EX)
                got = replace(quorvan, folder, *args, "T.DBF", "NOTES", "Street", "St.")
                fcntl.lockf(holder, fcntl.LOCK_UN)
            expect_status(what, got, 4)
            expect_same(what, "stdout", got[1], "")
            expect_same(what, "the folder", snapshot(folder), files)


# ---------------------------------------------------------------------------
# literal-and-filter: -l, the filter option's spellings, texts taken as given.

LF_FIELDS = [("NAME", 6), ("NOTES", 20)]
LF_ROWS = [(False, b"Ann", b"1 Main\r\nFlat 2"),
           (False, b"ANN", b"Elm\r\nRow\r\nEnd"),
           (True, b"Bob", b"Oak\r\nLane"),
           (False, b"Cy", b"CHR(13) a~b")]
CRLF = ["CHR(13)+CHR(10)", " "]
# (what, arguments before "T.DBF NOTES", SEARCH and REPLACEMENT, {record: NOTES after})
LITERAL_AND_FILTER = [
    ("-l -f 'RECNO() > 1'", ["-l", "-f", "RECNO() > 1"], CRLF,
     {2: b"Elm Row End", 3: b"Oak Lane"}),
    ("--literal --filter=", ["--literal", "--filter=RECNO() > 1"], CRLF,
     {2: b"Elm Row End", 3: b"Oak Lane"}),
    ("--filter EXPR, case-sensitive as given", ["--filter", "NAME = 'Ann'", "-l"], CRLF,
     {1: b"1 Main Flat 2"}),
    ("no filter", ["-l"], CRLF,
     {1: b"1 Main Flat 2", 2: b"Elm Row End", 3: b"Oak Lane"}),
    ("a literal replacement, a tilde taken as it is", ["-l", "-f", "RECNO() = 4"], ["a~b", "CHR(45)+CHR(45)"],
     {4: b"CHR(13) --"}),
    ("CHR( as text without -l", [], ["CHR(13)", "cr"],
     {4: b"cr a~b"}),
    ("a trailing blank kept", ["-f", "NAME = 'Bob'"], ["Oak", "Big "],
     {3: b"Big \r\nLane"}),
]


def check_literal_and_filter(quorvan):
    before = make_table(LF_FIELDS, LF_ROWS)
    for what, options, texts, changed in LITERAL_AND_FILTER:
        with tempfile.TemporaryDirectory() as folder:
            write(os.path.join(folder, "T.DBF"), before)
            got = replace(quorvan, folder, *options, "T.DBF", "NOTES", *texts)
            expect_status(what, got, 0)
            want = make_table(LF_FIELDS, [(d, n, changed.get(i + 1, v)) for i, (d, n, v) in enumerate(LF_ROWS)])
            got_table = read(os.path.join(folder, "T.DBF"))
            if dbf_table.without_date(got_table) != dbf_table.without_date(want):
                raise Failure("%s: the records are %s, wanted %s" % (
                    what, dbf_table.records_of(got_table, LF_FIELDS), dbf_table.records_of(want, LF_FIELDS)))
            expect_same(what, "the backup", read(os.path.join(folder, "T.$$$")), before)


# ---------------------------------------------------------------------------
# signal: SIGINT or SIGTERM in the middle of a big pass.

SIGNAL_FIELDS = [("NOTES", 10)]
SIGNAL_RECORDS = 4_000_000
SIGNAL_LENGTH = 11  # the deleted flag and NOTES


def big_table():
    """SIGNAL_RECORDS records " ab%08d": the pass turns "ab" into "XY"."""
    header = dbf_table.table(SIGNAL_FIELDS, [])[:-1]
    header = header[:4] + SIGNAL_RECORDS.to_bytes(4, "little") + header[8:]
    body = b"".join(b" ab%08d" % i for i in range(1, SIGNAL_RECORDS + 1))
    return header, header + body + b"\x1a"


def records_replaced(case, data, header, original):
    """Checks that every record holds its old or its new value, the header
    (its date aside) and the size are as before; the records replaced."""
    if len(data) != len(original) or data[-1:] != b"\x1a":
        raise Failure("%s: the table is %d bytes ending in %r, wanted %d ending in 0x1A"
                      % (case, len(data), data[-1:], len(original)))
    if dbf_table.without_date(data[:len(header)]) != dbf_table.without_date(header):
        raise Failure("%s: the header changed beyond its date" % case)
    body, old = data[len(header):-1], original[len(header):-1]
    # A record is old (" ab") or new (" XY") at columns 1 and 2, and the
    # rest of it (flag and number) is as it was.
    first, second = body[1::SIGNAL_LENGTH], body[2::SIGNAL_LENGTH]
    if first.translate(None, b"aX") or first.translate(bytes.maketrans(b"aX", b"bY")) != second:
        at = next(i for i in range(len(first)) if (first[i:i + 1], second[i:i + 1]) not in ((b"a", b"b"), (b"X", b"Y")))
        raise Failure("%s: record %d holds %r" % (case, at + 1, body[at * SIGNAL_LENGTH:(at + 1) * SIGNAL_LENGTH]))
    for column in [0] + list(range(3, SIGNAL_LENGTH)):
        if body[column::SIGNAL_LENGTH] != old[column::SIGNAL_LENGTH]:
            raise Failure("%s: column %d of the records changed" % (case, column))
    return first.count(b"X")


def check_signal(quorvan):
    header, original = big_table()
    for sig, status in [(signal.SIGINT, 130), (signal.SIGTERM, 143)]:
        case = signal.Signals(sig).name
        with tempfile.TemporaryDirectory() as folder:
            path, backup = os.path.join(folder, "T.DBF"), os.path.join(folder, "T.$$$")
            write(path, original)
            p = subprocess.Popen([quorvan, "replace", "T.DBF", "NOTES", "ab", "XY"], cwd=folder, env=ENV,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            # The pass starts once the backup is there (a copy renamed into place).
            end = time.monotonic() + 60
            while not os.path.exists(backup) and p.poll() is None:
                if time.monotonic() > end:
                    p.kill()
                    raise Failure("%s: no backup after 60 s" % case)
                time.sleep(0.002)
            p.send_signal(sig)
            out, err = (s.decode("utf-8", "replace") for s in p.communicate(timeout=60))
            done = records_replaced(case, read(path), header, original)
            expect_same(case, "the backup", read(backup), original)
            if "stopped" not in out:
                # The signal came after the last record: nothing to judge.
                print("NOTE: %s: the pass was over before the signal (status %d, %r)" % (case, p.returncode, out))
                if done != SIGNAL_RECORDS:
                    raise Failure("%s: %d records were replaced, yet the line does not say the pass stopped: %r"
                                  % (case, done, out))
                continue
            if p.returncode != status:
                raise Failure("%s: exit status %d, wanted %d\nstdout: %r\nstderr: %r"
                              % (case, p.returncode, status, out, err))
            counted = re.search(r" ([0-9,]+) changed", out)
            if not counted or int(counted.group(1).replace(",", "")) != done:
                raise Failure("%s: printed %r, but %d records were replaced" % (case, out, done))
            if done == SIGNAL_RECORDS:
                raise Failure("%s: every record was replaced, yet the line says the pass stopped: %r" % (case, out))


# ---------------------------------------------------------------------------
# same-as-screens: a job through the screens and through the command gives
# the same table.

SAME_FIELDS = [("NAME", 8), ("NOTES", 24)]
SAME_ROWS = [(False, b"ANN", b"1 Main Street\r\nFlat 2"),
             (False, b"BOB", b"Street Street"),
             (False, b"CY", b"Cy Street\r\nx"),
             (True, b"DI", b"Street\r\nEnd"),
             (False, b"ED", b"Elm Row")]
# (filter, literal, search and replacement as typed in the screens, the same
# for the command, the summary's first line)
SAME_JOBS = [
    ("NAME # 'CY'", False, ("Street", "St."), ("Street", "St."),
     "T.DBF: 4 records visited, 3 changed"),
    ("RECNO() > 1", True, ("CHR(13)+CHR(10)", "~"), ("CHR(13)+CHR(10)", " "),
     "T.DBF: 4 records visited, 2 changed"),
    ("NAME = 'ZZ'", False, ("Street", "x"), ("Street", "x"),
     "The filter NAME = 'ZZ' let no record through; nothing was changed."),
]


class Screens:
    def __init__(self, t):
        self.t = t

    def shows(self, *texts):
        return self.t.wait_for(" and ".join(map(repr, texts)),
                               lambda lines: all(any(x in line for line in lines) for x in texts) and lines)

    def job(self, number, filt, literal, search, replacement):
        # The table from the file list, once the list itself is up.
        self.t.wait_for("the file list", lambda lines: any("[Select: ]" in line for line in lines)
                        and any("T.DBF " in line for line in lines)
                        and not any("Backing up" in line for line in lines) and lines)
        self.t.send("Enter")
        self.shows("Enter a Filter (optional):")
        self.t.send("Home", "C-y")  # the form starts from the last filter
        self.t.send(filt, literal=True)
        self.shows(filt)
        self.t.send("Enter")
        if number > 0:
            self.shows("backup file EXISTS!")
            self.t.send("o", literal=True)
        self.shows("Enter field to search:")
        self.t.send("NOTES", literal=True)
        self.t.send("Enter")
        if literal:
            self.t.send("T", literal=True)
        self.t.send("Enter")
        self.t.send(search, literal=True)
        self.t.send("Enter")
        self.t.send(replacement, literal=True)
        self.t.send("Enter")


def check_same_as_screens(quorvan):
    before = make_table(SAME_FIELDS, SAME_ROWS)
    day = time.localtime()[:3]
    with tempfile.TemporaryDirectory() as folder, Tmux("c") as t:
        screens, command = os.path.join(folder, "screens"), os.path.join(folder, "command")
        for f in (screens, command):
            os.mkdir(f)
            write(os.path.join(f, "T.DBF"), before)
        t.start(in_shell("cd %s && env TERM=xterm-256color LANG=C.UTF-8 QUORVAN_SOUND=off QUORVAN_ANIMATION=0 %s"
                         % (screens, quorvan)))
        s = Screens(t)
        s.shows("Veldrane")
        for number, (filt, literal, typed, given, summary) in enumerate(SAME_JOBS):
            case = "job %d (filter %s)" % (number + 1, filt)
            s.job(number, filt, literal, *typed)
            s.shows("Do another replacement?", summary, "The backup T.$$$ holds the table as it was before.")

            args = ["-f", filt] + (["-l"] if literal else []) + (["--overwrite-backup"] if number > 0 else [])
            expect_status(case, replace(quorvan, command, *args, "T.DBF", "NOTES", *given), 0)
            for name in ("T.DBF", "T.$$$"):
                by_screens, by_command = read(os.path.join(screens, name)), read(os.path.join(command, name))
                if dbf_table.without_date(by_screens) != dbf_table.without_date(by_command):
                    raise Failure("%s: %s by the screens holds %s, by the command %s" % (
                        case, name, dbf_table.records_of(by_screens, SAME_FIELDS),
                        dbf_table.records_of(by_command, SAME_FIELDS)))
                if by_screens[1:4] != by_command[1:4] and time.localtime()[:3] == day:
                    raise Failure("%s: %s by the screens has the date %r, by the command %r"
                                  % (case, name, by_screens[1:4], by_command[1:4]))
            t.send("y" if number + 1 < len(SAME_JOBS) else "n", literal=True)
        check_given_back(t, "the end", 0, screen_rows=("\x00",))
        if dbf_table.records_of(read(os.path.join(command, "T.DBF")), SAME_FIELDS) == \
                dbf_table.records_of(before, SAME_FIELDS):
            raise Failure("the jobs changed nothing")


CASES = {
    "done": check_done,
    "json": check_json,
    "refused": check_refused,
    "held": check_held,
    "literal-and-filter": check_literal_and_filter,
    "signal": check_signal,
    "same-as-screens": check_same_as_screens,
}


def run(argv):
    if len(argv) != 2 or argv[1] not in CASES:
        raise Failure("usage: command_e2e.py QUORVAN %s" % " | ".join(CASES))
    CASES[argv[1]](argv[0])


if __name__ == "__main__":
    main(run, needs_tmux=sys.argv[2:3] == ["same-as-screens"])
