# End-to-end tests of `quorvan replace`, the replace job from a script: the
# real binary on tables written here byte by byte, its exit status, what it
# prints, the table and its backup afterwards, a table another program holds,
# a stop signal in the middle of a big pass, the code page a table is read in,
# the list of changes read back by Python's JSON and CSV readers, the same jobs
# done through the screens in tmux giving the same bytes, and the help and "--"
# of the command line.
# Usage: command_e2e.py QUORVAN done | json | refused | held | literal-and-filter | signal | faults |
#        codepage | changes | same-as-screens | usage
import csv
import fcntl
import io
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


# The kind a failure's JSON gives for each exit status.
FAILURE_KINDS = {1: "fault", 2: "refused", 3: "backup_exists", 4: "held", 5: "indexed"}


def expect_failure_output(case, args, out, status, err):
    """Nothing on stdout, or with --json one object telling the failure: the
    kind its status stands for, and the very message stderr ends with."""
    if "--json" not in args:
        expect_same(case, "stdout", out, "")
        return
    try:
        obj = json.loads(out)
    except ValueError as e:
        raise Failure("%s: stdout is not one JSON object (%s): %r" % (case, e, out))
    if sorted(obj) != ["error", "exit"] or obj["exit"] != status or sorted(obj["error"]) != ["kind", "message"] \
            or not obj["error"]["message"]:
        raise Failure("%s: the failure's JSON is %r" % (case, obj))
    expect_same(case, "the failure's kind", obj["error"]["kind"], FAILURE_KINDS[status])
    expect_same(case, "the failure's message", "quorvan: " + obj["error"]["message"], err.rstrip("\n").split("\n")[-1])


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

            # Again: nothing is left to change, so no backup is made, the
            # older one is not in the way, and nothing moves.
            got = replace(quorvan, folder, name, "NOTES", "aa", "xyz")
            expect_status(case + ", run again", got, 0)
            expect_same(case + ", run again", "the line", got[1],
                        "%s: 8 records visited, 0 changed; code page 437 (default); no backup made (nothing changed)\n"
                        % name)
            expect_same(case + ", run again", "the folder", snapshot(folder), files)

            # A run with something to change: the backup is there, so it is
            # refused and nothing moves.
            expect_status(case + ", a change", replace(quorvan, folder, name, "NOTES", "xyz", "q"), 3)
            expect_same(case + ", a change", "the folder", snapshot(folder), files)

            # With --overwrite-backup: the backup is the table as the first run
            # left it.
            got = replace(quorvan, folder, "--overwrite-backup", name, "NOTES", "xyz", "q")
            expect_status(case + ", --overwrite-backup", got, 0)
            expect_same(case + ", --overwrite-backup", "the line", got[1],
                        "%s: 8 records visited, 4 changed (1 of them marked deleted); code page 437 (default); backup %s\n"
                        % (name, backup))
            expect_same(case + ", --overwrite-backup", "the backup", read(backup_path), first)
            again = make_table(DONE_FIELDS, [(d, n, new.replace(b"xyz", b"q")) for d, n, _, new in DONE_ROWS])
            expect_same(case + ", --overwrite-backup", "the table",
                        dbf_table.without_date(read(table_path)), dbf_table.without_date(again))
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
JSON_KEYS = {"table", "field", "visited", "changed", "changed_deleted", "cut", "codepage", "notes", "backup", "dry_run", "seconds", "backup_seconds", "pass_seconds", "indexes", "fields"}
TIMES = ("seconds", "backup_seconds", "pass_seconds")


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
    for key in TIMES:
        if not isinstance(obj.get(key), (int, float)) or isinstance(obj[key], bool) or obj[key] < 0:
            raise Failure("%s: %s is %r" % (case, key, obj.get(key)))
    # The backup and the pass are parts of the whole (the figures are rounded to milliseconds).
    if obj["backup_seconds"] + obj["pass_seconds"] > obj["seconds"] + 0.002:
        raise Failure("%s: backup_seconds %r and pass_seconds %r are more than seconds %r"
                      % (case, obj["backup_seconds"], obj["pass_seconds"], obj["seconds"]))
    if obj.get("dry_run") and obj["backup_seconds"] != 0:
        raise Failure("%s: a dry run makes no backup, but backup_seconds is %r" % (case, obj["backup_seconds"]))
    return obj


def check_json(quorvan):
    before, after = json_tables()
    changes = [(i + 1, old, new) for i, (_, _, old, new) in enumerate(JSON_ROWS) if old != new]
    counts = {"table": "T.DBF", "field": "NOTES", "visited": 14, "changed": 13, "changed_deleted": 2, "cut": 0,
              "codepage": {"name": "437", "from": "default"}, "notes": []}
    # One field's own counts, as a pass over several fields gives each.
    counts["fields"] = [{"field": "NOTES", "memo": False, "changed": 13, "changed_deleted": 2, "cut": 0}]

    with tempfile.TemporaryDirectory() as folder:
        case = "--json"
        write(os.path.join(folder, "T.DBF"), before)
        got = replace(quorvan, folder, "--json", "T.DBF", "NOTES", "aa", "xyz")
        expect_status(case, got, 0)
        obj = json_object(case, got[1])
        expect_same(case, "the keys", sorted(obj), sorted(JSON_KEYS))
        expect_same(case, "the object", {k: v for k, v in obj.items() if k not in TIMES},
                    dict(counts, backup="T.$$$", dry_run=False, indexes=[]))
        expect_same(case, "the table", dbf_table.without_date(read(os.path.join(folder, "T.DBF"))),
                    dbf_table.without_date(after))
        expect_same(case, "the backup", read(os.path.join(folder, "T.$$$")), before)

    # A dry run: the first ten changes, trimmed, and nothing written.
    examples = [{"record": r, "old": old.decode("cp437"), "new": new.decode("cp437"), "cut": False}
                for r, old, new in changes[:10]]
    for args in (["--dry-run", "--json"], ["-n", "--json"]):
        with tempfile.TemporaryDirectory() as folder:
            case = " ".join(args)
            write(os.path.join(folder, "T.DBF"), before)
            got = replace(quorvan, folder, *args, "T.DBF", "NOTES", "aa", "xyz")
            expect_status(case, got, 0)
            obj = json_object(case, got[1])
            expect_same(case, "the keys", sorted(obj), sorted(JSON_KEYS | {"examples"}))
            expect_same(case, "the object", {k: v for k, v in obj.items() if k not in TIMES},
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
    ("a search text that begins with - before --", T + ["NOTES", "-00", "b"], {}, 2),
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
    ("an unknown option, with --json", ["--json", "--bogus"] + T + ["NOTES", "a", "b"], {}, 2),
    ("no such field, with --json", ["--json"] + T + ["NOPE", "a", "b"], {}, 2),
    ("a field name of quotes and backslashes, with --json", ["--json"] + T + ['NO"PE\\', "a", "b"], {}, 2),
    ("a table name of quotes and backslashes, with --json", ["--json", 'no "such" \\table.DBF', "NOTES", "a", "b"],
     {}, 2),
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
            expect_failure_output(what, args, got[1], status, got[2])
            expect_same(what, "the folder", snapshot(folder), files)


# ---------------------------------------------------------------------------
# usage: -h and --help on every command, and "--" before operands that begin
# with "-".

# Every option the replace command has; its help must name each of them.
REPLACE_SPELLINGS = ["-f", "--filter", "-l", "--literal", "-n", "--dry-run", "--overwrite-backup", "--json",
                     "--codepage", "-h", "--help", "--"]
PROGRAM_SPELLINGS = ["-h", "--help", "--version", "--", "replace"]
OPTION_LINE = re.compile(r"^  (-[-\w]*(?:=\w+)?(?:, -[-\w]*(?:=\w+)?)?)  ", re.M)


def run_quorvan(quorvan, folder, *args):
    r = subprocess.run([quorvan, *args], cwd=folder, env=ENV, capture_output=True, timeout=30)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def expect_help(case, got, first_line, spellings):
    code, out, err = got
    if code != 0 or err or not out.startswith(first_line):
        raise Failure("%s: status %d, stdout %r..., stderr %r" % (case, code, out[:80], err))
    for spelling in spellings:
        if not re.search(r"(^|[\s,(])%s([\s,=)]|$)" % re.escape(spelling), out):
            raise Failure("%s: the help does not name %s" % (case, spelling))


def check_help(quorvan, folder):
    for args in (["replace", "--help"], ["replace", "-h"], ["help", "replace"], ["replace", "T.DBF", "-h"],
                 ["replace", "-n", "T.DBF", "NOTES", "--help"]):
        expect_help("quorvan %s" % " ".join(args), run_quorvan(quorvan, folder, *args),
                    "Usage: quorvan replace ", REPLACE_SPELLINGS)
    for args in (["--help"], ["-h"], ["help"]):
        expect_help("quorvan %s" % " ".join(args), run_quorvan(quorvan, folder, *args), "Quorvan ",
                    PROGRAM_SPELLINGS + REPLACE_SPELLINGS)
    # Each option the replace command's help shows is one its parser takes.
    shown = OPTION_LINE.findall(run_quorvan(quorvan, folder, "replace", "--help")[1])
    if len(shown) < 8:
        raise Failure("the replace command's help shows only the options %s" % shown)
    for spellings in shown:
        for spelling in spellings.split(", "):
            args = [spelling.replace("=NAME", "=437").replace("=EXPR", "=.T.").replace("=WHEN", "=warn")
                    .replace("=SECONDS", "=0.5").replace("=N", "=3").replace("=FILE", "=C.jsonl")]
            if spelling in ("-f",):
                args.append(".T.")
            case = "quorvan replace %s on a missing table" % " ".join(args)
            # With --pairs the pairs come from the file: TABLE FIELD alone.
            texts = () if spelling.startswith("--pairs") else ("a", "b")
            code, out, err = replace(quorvan, folder, *args, "NONE.DBF", "NOTES", *texts)
            if spelling in ("-h", "--help"):
                expect_status(case, (code, out, err), 0)
            elif code != 2 or "no such table: NONE.DBF" not in err:
                raise Failure("%s: status %d, stdout %r, stderr %r" % (case, code, out, err))
            else:
                expect_failure_output(case, args, out, 2, err)
    expect_status("quorvan help bogus", run_quorvan(quorvan, folder, "help", "bogus"), 2)
    expect_status("quorvan -x", run_quorvan(quorvan, folder, "-x"), 2)
    got = run_quorvan(quorvan, folder, "--", "-no-such-folder")
    expect_status("quorvan -- -no-such-folder", got, 2)
    expect_same("quorvan -- -no-such-folder", "stderr", got[2], "quorvan: -no-such-folder: no such folder\n")


USAGE_FIELDS = [("NAME", 6), ("NOTES", 10)]
USAGE_ROWS = [(False, b"Ann", b"-00 and 0"), (False, b"--json", b"--json")]


def check_dashes(quorvan, folder):
    before = make_table(USAGE_FIELDS, USAGE_ROWS)
    # (arguments, NOTES afterwards)
    runs = [
        (["T.DBF", "NOTES", "--", "-00", "x"], [b"x and 0", b"--json"]),
        (["--", "T.DBF", "NOTES", "-00", "x"], [b"x and 0", b"--json"]),
        (["--overwrite-backup", "T.DBF", "--", "NOTES", "--json", "-h"], [b"-00 and 0", b"-h"]),
    ]
    for args, notes in runs:
        case = "quorvan replace %s" % " ".join(args)
        table = os.path.join(folder, "T.DBF")
        write(table, before)
        for leftover in ("T.$$$",):
            if os.path.exists(os.path.join(folder, leftover)):
                os.remove(os.path.join(folder, leftover))
        got = replace(quorvan, folder, *args)
        expect_status(case, got, 0)
        if not got[1].startswith("T.DBF: 2 records visited, 1 changed"):
            raise Failure("%s: printed %r" % (case, got[1]))
        expect_same(case, "NOTES", [r[1] for r in dbf_table.records_of(read(table), USAGE_FIELDS)], notes)
    # After "--" even a failure's --json is an operand: the failure is told on
    # stderr alone, and stdout holds no JSON.
    code, out, err = replace(quorvan, folder, "--", "NONE.DBF", "NOTES", "--json", "x")
    if code != 2 or out or not err.startswith("quorvan: no such table: NONE.DBF"):
        raise Failure("quorvan replace -- NONE.DBF NOTES --json x: status %d, %r, %r" % (code, out, err))
    # Without "--" an operand that begins with "-" is an unknown option, and the message says where it goes.
    write(os.path.join(folder, "T.DBF"), before)
    os.remove(os.path.join(folder, "T.$$$"))
    files = snapshot(folder)
    code, out, err = replace(quorvan, folder, "T.DBF", "NOTES", "-00", "x")
    if code != 2 or out or not err.startswith("quorvan: unknown option -00 ") or " goes after --" not in err:
        raise Failure("an operand -00 without --: status %d, %r, %r" % (code, out, err))
    expect_same("an operand -00 without --", "the folder", snapshot(folder), files)


def check_usage(quorvan):
    with tempfile.TemporaryDirectory() as folder:
        check_help(quorvan, folder)
        if os.listdir(folder):
            raise Failure("the help made files: %s" % os.listdir(folder))
        check_dashes(quorvan, folder)


# ---------------------------------------------------------------------------
# held: another program holds the table.

def check_held(quorvan):
    table = refused_table()
    older = b"an older backup\n"
    # (what, arguments, files beside the table)
    # (what, arguments, files beside the table, how it is held: a record lock or flock(2))
    for what, args, extra, lock in [("held", [], {}, fcntl.lockf),
                                    ("held, with --json", ["--json"], {}, fcntl.lockf),
                                    ("held, an older backup to overwrite", ["--overwrite-backup"], {"T.$$$": older},
                                     fcntl.lockf),
                                    ("held with flock", [], {}, fcntl.flock),
                                    ("held with flock, a dry run", ["-n"], {}, fcntl.flock)]:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "T.DBF")
            write(path, table)
            for name, content in extra.items():
                write(os.path.join(folder, name), content)
            files = snapshot(folder)
            with open(path, "r+b") as holder:
                lock(holder, fcntl.LOCK_EX)
                started = time.monotonic()
                got = replace(quorvan, folder, *args, "T.DBF", "NOTES", "Street", "St.")
                took = time.monotonic() - started
                lock(holder, fcntl.LOCK_UN)
            expect_status(what, got, 4)
            # What the message says it tried is what it tried.
            if "-n" in args:
                if "one attempt" not in got[2]:
                    raise Failure("%s: a dry run says %r" % (what, got[2]))
            elif "5 attempts" not in got[2] or took < 2.0:
                raise Failure("%s: %r after %.2f s" % (what, got[2], took))
            expect_failure_output(what, args, got[1], 4, got[2])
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


# A filter that every record passes, yet costs the pass its time: the signal,
# sent as soon as the backup is there, always finds the pass under way.
SLOW_FILTER = "LEN(REPLICATE(NOTES, 40)) > 0"


def check_signal(quorvan):
    header, original = big_table()
    for sig, status, options in [(signal.SIGINT, 130, []), (signal.SIGTERM, 143, []), (signal.SIGHUP, 129, []),
                                 (signal.SIGQUIT, 131, []), (signal.SIGTERM, 143, ["--json"])]:
        case = signal.Signals(sig).name + "".join(" " + o for o in options)
        with tempfile.TemporaryDirectory() as folder:
            path, backup = os.path.join(folder, "T.DBF"), os.path.join(folder, "T.$$$")
            write(path, original)
            p = subprocess.Popen([quorvan, "replace", *options, "-f", SLOW_FILTER, "T.DBF", "NOTES", "ab", "XY"],
                                 cwd=folder, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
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
            if p.returncode != status:
                raise Failure("%s: exit status %d, wanted %d\nstdout: %r\nstderr: %r"
                              % (case, p.returncode, status, out, err))
            if done == SIGNAL_RECORDS:
                raise Failure("%s: every record was replaced, yet the pass is said to have stopped: %r" % (case, out))
            if options:
                # Every record up to the one it stopped after was changed.
                obj = json_object(case, out)
                expect_same(case, "changed and stopped_after_record", (obj["changed"], obj.get("stopped_after_record")),
                            (done, done))
                continue
            if "stopped after record" not in out:
                raise Failure("%s: the summary does not say where the pass stopped: %r" % (case, out))
            counted = re.search(r" ([0-9,]+) changed", out)
            if not counted or int(counted.group(1).replace(",", "")) != done:
                raise Failure("%s: printed %r, but %d records were replaced" % (case, out, done))


# ---------------------------------------------------------------------------
# faults: a second command, hostile names, bytes the page does not define,
# output that cannot be written, settings checked first.

def check_second_command_keeps_the_backup(quorvan):
    """A command that waits for the table while another one holds it finds
    the other's backup once it has the table, and leaves it alone."""
    case = "a second command"
    table, older = refused_table(), b"the first command's backup\n"
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "T.DBF")
        write(path, table)
        with open(path, "r+b") as holder:
            fcntl.lockf(holder, fcntl.LOCK_EX)
            p = subprocess.Popen([quorvan, "replace", "T.DBF", "NOTES", "a", "b"], cwd=folder, env=ENV,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(0.7)  # the second command is among its attempts
            write(os.path.join(folder, "T.$$$"), older)
            fcntl.lockf(holder, fcntl.LOCK_UN)
        out, err = p.communicate(timeout=60)
        expect_status(case, (p.returncode, out.decode(), err.decode()), 3)
        expect_same(case, "the backup", read(os.path.join(folder, "T.$$$")), older)
        expect_same(case, "the table", read(path), table)


def check_names_reach_no_terminal(quorvan):
    table = refused_table()
    for name in ["\x1b]0;PWNED\x07.DBF", "\x1b[2J.DBF", "a\x9b31m.DBF"]:
        case = "a table named %r" % name
        with tempfile.TemporaryDirectory() as folder:
            write(os.path.join(folder.encode(), name.encode("utf-8", "surrogateescape")), table)
            r = subprocess.run([quorvan, "replace", name, "NOTES", "Street", "St."], cwd=folder, env=ENV,
                               capture_output=True, timeout=60)
            expect_same(case, "the exit status", r.returncode, 0)
            for stream, text in (("stdout", r.stdout), ("stderr", r.stderr)):
                if b"\x1b" in text or b"\x07" in text or b"\xc2\x9b" in text:
                    raise Failure("%s: %s holds a control byte: %r" % (case, stream, text))
            if b"\\x1B" not in r.stdout and b"\\xC2\\x9B" not in r.stdout:
                raise Failure("%s: the line does not show the control byte as \\xNN: %r" % (case, r.stdout))


def exact_bytes(obj, key, codec):
    """A value's bytes as the JSON gives them: its _hex twin when it has one,
    else its text in the table's code page."""
    if key + "_hex" in obj:
        return bytes.fromhex(obj[key + "_hex"])
    return obj[key].encode(codec)


# (NOTES of a UTF-8 table, its text in the JSON, whether it needs its bytes in hex)
JSON_TEXTS = [
    (b'xa\\b"c' + bytes(c for c in range(1, 32) if c != 0x1A),
     'xa\\b"c' + bytes(c for c in range(1, 32) if c != 0x1A).decode(), False),
    (b"caf\xc3 x", "caf\ufffd x", True),                 # a byte that is no UTF-8
    (b"caf\\xC3 x", "caf\\xC3 x", False),                # the four characters \xC3
    (b"\xef\xbf\xbd x", "\ufffd x", False),             # U+FFFD itself, stored as UTF-8 spells it
    (b"\xc2\x9b31m x", "\ufffd\ufffd31m x", True),     # a C1 control
    (b"\xe2\x80\xaex", "\u202ex", False),               # a bidi control, exact as \u202e
]


def check_json_text(quorvan):
    """Every text in the JSON reads back as the table's text. Bytes the page
    does not define are U+FFFD, and then, only then, the member's _hex twin
    holds the exact bytes: a byte C3 and the four characters \\xC3 differ."""
    fields = [("NAME", 4), ("NOTES", 40)]
    rows = [(False, b"r%d" % (i + 1), notes) for i, (notes, _, _) in enumerate(JSON_TEXTS)]
    with tempfile.TemporaryDirectory() as folder:
        write(os.path.join(folder, "T.DBF"), make_table(fields, rows))
        write(os.path.join(folder, "T.cpg"), b"UTF-8")
        got = replace(quorvan, folder, "-n", "--json", "T.DBF", "NOTES", "x", "x!")
        expect_status("json text", got, 0)
        examples = {e["record"]: e for e in json_object("json text", got[1])["examples"]}
        for record, (notes, text, hex_too) in enumerate(JSON_TEXTS, 1):
            case = "json text of %r" % notes
            e = examples[record]
            expect_same(case, "old", e["old"], text)
            expect_same(case, "the members", sorted(e),
                        sorted(["record", "old", "new", "cut"] + (["old_hex", "new_hex"] if hex_too else [])))
            expect_same(case, "the old bytes", exact_bytes(e, "old", "utf-8"), notes)
            expect_same(case, "the new bytes", exact_bytes(e, "new", "utf-8"), notes.replace(b"x", b"x!"))

    # File names: each as the locale reads it, with its bytes in hex when it
    # is not valid UTF-8; a quote and a backslash escaped, never taken for JSON.
    for name, backup, shown, shown_backup, hex_too in [
            (b"a\\b.DBF", b"a\\b.$$$", "a\\b.DBF", "a\\b.$$$", False),
            (b"\xff\xfe.DBF", b"\xff\xfe.$$$", "\ufffd\ufffd.DBF", "\ufffd\ufffd.$$$", True),
            (b'q"t\\n.DBF', b'q"t\\n.$$$', 'q"t\\n.DBF', 'q"t\\n.$$$', False),
            (b"caf\xc3\xa9.DBF", b"caf\xc3\xa9.$$$", "caf\u00e9.DBF", "caf\u00e9.$$$", False)]:
        case = "a table named %r" % name
        with tempfile.TemporaryDirectory() as folder:
            write(os.path.join(folder.encode(), name), refused_table())
            r = subprocess.run([quorvan, "replace", "--json", name, "NOTES", "a", "b"], cwd=folder, env=ENV,
                               capture_output=True, timeout=60)
            expect_same(case, "the exit status", r.returncode, 0)
            obj = json_object(case, r.stdout.decode("utf-8"))
            expect_same(case, "the names", (obj["table"], obj["backup"]), (shown, shown_backup))
            expect_same(case, "the names' bytes", (obj.get("table_hex"), obj.get("backup_hex")),
                        (name.hex().upper(), backup.hex().upper()) if hex_too else (None, None))
            if not os.path.exists(os.path.join(folder.encode(), backup)):
                raise Failure("%s: no backup %r" % (case, backup))


def check_output_must_arrive(quorvan):
    for args in (["--json"], []):
        case = "output to /dev/full %s" % args
        with tempfile.TemporaryDirectory() as folder:
            write(os.path.join(folder, "T.DBF"), refused_table())
            with open("/dev/full", "wb") as full:
                r = subprocess.run([quorvan, "replace", *args, "T.DBF", "NOTES", "Street", "St."], cwd=folder,
                                   env=ENV, stdout=full, stderr=subprocess.PIPE, timeout=60)
            expect_status(case, (r.returncode, "", r.stderr.decode()), 1)


def check_settings_first(quorvan):
    """An unknown code page is bad usage whatever else stands in the way."""
    for what, extra, held in [("a backup there", {"T.$$$": b"older"}, False), ("the table held", {}, True)]:
        case = "QUORVAN_CODEPAGE=junk, %s" % what
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "T.DBF")
            write(path, refused_table())
            for name, content in extra.items():
                write(os.path.join(folder, name), content)
            files = snapshot(folder)
            with open(path, "r+b") as holder:
                if held:
                    fcntl.lockf(holder, fcntl.LOCK_EX)
                r = subprocess.run([quorvan, "replace", "T.DBF", "NOTES", "a", "b"], cwd=folder,
                                   env=dict(ENV, QUORVAN_CODEPAGE="junk"), capture_output=True, timeout=60)
            expect_status(case, (r.returncode, r.stdout.decode(), r.stderr.decode()), 2)
            expect_same(case, "the folder", snapshot(folder), files)


def check_dry_runs_and_backups(quorvan):
    table = refused_table()
    with tempfile.TemporaryDirectory() as folder:
        case = "a dry run with an older backup, on a read-only table"
        path = os.path.join(folder, "T.DBF")
        write(path, table)
        write(os.path.join(folder, "T.$$$"), b"older")
        os.chmod(path, 0o444)
        got = replace(quorvan, folder, "-n", "T.DBF", "NOTES", "Street", "St.")
        expect_status(case, got, 0)
        if "1 would change" not in got[1]:
            raise Failure("%s: printed %r" % (case, got[1]))
    with tempfile.TemporaryDirectory() as folder:
        case = "a backup that cannot be written"
        write(os.path.join(folder, "T.DBF"), table)
        os.mkdir(os.path.join(folder, "T.$$$"))
        got = replace(quorvan, folder, "--overwrite-backup", "T.DBF", "NOTES", "Street", "St.")
        expect_status(case, got, 1)
        expect_same(case, "the table", read(os.path.join(folder, "T.DBF")), table)


def check_cut_counted(quorvan):
    """A replacement longer than the room left is cut at the field's width,
    and said: counted in the JSON, marked in the examples and the line."""
    fields = [("FIPS", 80)]
    rows = [(False, b"37"), (False, b"12"), (False, b"37 37")]
    with tempfile.TemporaryDirectory() as folder:
        write(os.path.join(folder, "T.DBF"), make_table(fields, rows))
        got = replace(quorvan, folder, "-n", "--json", "T.DBF", "FIPS", "37", "X" * 90)
        expect_status("a cut", got, 0)
        obj = json_object("a cut", got[1])
        expect_same("a cut", "changed and cut", (obj["changed"], obj["cut"]), (2, 2))
        expect_same("a cut", "the examples' marks", [(e["record"], e["cut"], len(e["new"])) for e in obj["examples"]],
                    [(1, True, 80), (3, True, 80)])
        got = replace(quorvan, folder, "-n", "T.DBF", "FIPS", "37", "X" * 90)
        if "(2 of them cut at the field's width)" not in got[1] or got[1].count("(cut at the field's width)") != 2:
            raise Failure("a cut: the dry run's text does not say so: %r" % got[1])
        got = replace(quorvan, folder, "-n", "--json", "T.DBF", "FIPS", "37", "X" * 70)
        expect_same("no cut", "changed and cut", (json_object("no cut", got[1])["changed"],
                                                  json_object("no cut", got[1])["cut"]), (2, 1))


def check_prefix_note(quorvan):
    """ "=" against a shorter text is noted once, "==" is not."""
    note = 'Note: "=" compares only the length of the right-hand text; "==" compares the whole value.'
    for filt, noted in [("NAME = 'A'", True), ("NAME == 'Ann'", False), ("TRIM(NAME) == 'Ann'", False)]:
        with tempfile.TemporaryDirectory() as folder:
            write(os.path.join(folder, "T.DBF"), refused_table())
            got = replace(quorvan, folder, "-n", "-f", filt, "T.DBF", "NOTES", "a", "b")
            expect_status(filt, got, 0)
            if got[2].count(note) != (1 if noted else 0):
                raise Failure("%s: stderr is %r" % (filt, got[2]))
            got = replace(quorvan, folder, "-n", "--json", "-f", filt, "T.DBF", "NOTES", "a", "b")
            expect_same(filt, "the notes", json_object(filt, got[1])["notes"], [note] if noted else [])


def check_faults(quorvan):
    check_second_command_keeps_the_backup(quorvan)
    check_names_reach_no_terminal(quorvan)
    check_json_text(quorvan)
    check_output_must_arrive(quorvan)
    check_settings_first(quorvan)
    check_dry_runs_and_backups(quorvan)
    check_cut_counted(quorvan)
    check_prefix_note(quorvan)


# ---------------------------------------------------------------------------
# codepage: the code page a table is read in, and where it came from, as the
# JSON tells them; its examples are that page's characters.

# NOTES and two wide fields: records of 301 bytes, so that record 1,000 is
# beyond the first piece of the table the command looks at for UTF-8.
CODEPAGE_FIELDS = [("NOTES", 20), ("MORE", 140), ("REST", 140)]
CODECS = {"437": "cp437", "1251": "cp1251", "1252": "cp1252", "UTF-8": "utf-8"}
ONE_LETTER = [b"caf\xe9 x"]
# (what, options, QUORVAN_CODEPAGE, language driver, .cpg file's text, NOTES, {"name": ..., "from": ...})
CODEPAGES = [
    ("--codepage", ["--codepage=1252"], None, 0x00, None, ONE_LETTER, ("1252", "option")),
    ("QUORVAN_CODEPAGE", [], "1251", 0x00, None, ONE_LETTER, ("1251", "environment")),
    ("--codepage over QUORVAN_CODEPAGE", ["--codepage=1252"], "1251", 0x00, None, ONE_LETTER, ("1252", "option")),
    ("QUORVAN_CODEPAGE over a .cpg file", [], "1251", 0x00, b"UTF-8", ONE_LETTER, ("1251", "environment")),
    ("a .cpg file", [], None, 0x57, b"1251", ONE_LETTER, ("1251", ".cpg")),
    ("the language driver", [], None, 0x57, None, ONE_LETTER, ("1252", "language driver 0x57")),
    ("UTF-8 first in record 1,000", [], None, 0x00, None, [b"plain x"] * 999 + [b"caf\xc3\xa9 x"],
     ("UTF-8", "detected")),
    ("a CP437 letter in record 1,000", [], None, 0x00, None, [b"caf\xc3\xa9 x"] + [b"plain x"] * 998 + [b"caf\x82 x"],
     ("437", "default")),
]


def check_codepage(quorvan):
    for what, options, setting, driver, cpg, notes, (name, origin) in CODEPAGES:
        with tempfile.TemporaryDirectory() as folder:
            data = bytearray(make_table(CODEPAGE_FIELDS, [(False, n, b"", b"") for n in notes]))
            data[29] = driver
            write(os.path.join(folder, "T.DBF"), bytes(data))
            if cpg is not None:
                write(os.path.join(folder, "T.cpg"), cpg)
            env = dict(ENV, QUORVAN_CODEPAGE=setting) if setting else ENV
            r = subprocess.run([quorvan, "replace", "-n", "--json", "--examples=all", *options, "T.DBF", "NOTES", "x",
                                "y"], cwd=folder, env=env, capture_output=True, timeout=60)
            expect_status(what, (r.returncode, r.stdout.decode(), r.stderr.decode()), 0)
            obj = json_object(what, r.stdout.decode("utf-8"))
            expect_same(what, "the code page", obj["codepage"], {"name": name, "from": origin})
            last = obj["examples"][-1]
            expect_same(what, "the last record's text", (last["record"], last["old"]),
                        (len(notes), notes[-1].decode(CODECS[name])))


# ---------------------------------------------------------------------------
# changes: the --changes file, JSON Lines and CSV, read by Python's own
# readers: every changed record (deleted ones too), each value's exact bytes,
# and nothing of the table that a terminal showing the file would act on.

CHANGES_FIELDS = [("NOTES", 30)]
# (deleted, NOTES of a UTF-8 table, whether the CSV writes it exactly)
CHANGES_ROWS = [
    (False, b'say "x", \\ x', True),          # quotes, a comma and a backslash
    (False, b"\x1b[31mred x\x1b[0m", False),   # escape codes
    (True, b"line 1\r\nline 2 x", True),       # deleted, and a line break
    (False, b"caf\xc3 x", False),              # a byte that is no UTF-8
    (False, b"\xe2\x80\xaeabc x", False),      # a bidi control
    (False, b"caf\\xC3 x", True),              # the four characters \xC3
    (True, b"no match", True),                 # deleted, and not changed
    (False, b"tab\there x", True),
    (False, b"\xc2\x9b31m x", False),          # a C1 control
    (False, b"\x7fdel x", False),
    (False, b"plain", True),                   # not changed
]
CSV_HEADER = ["table", "field", "record", "deleted", "old", "new", "cut", "old_hex", "new_hex"]


def changed_rows():
    """(record, old, new) of every record the pass changes, "x" -> "Y"."""
    return [(i + 1, notes, notes.replace(b"x", b"Y")) for i, (_, notes, _) in enumerate(CHANGES_ROWS) if b"x" in notes]


def nothing_for_a_terminal(case, data, allowed):
    """No control byte but `allowed`, no C1 control, no bidi control raw."""
    for c in set(data):
        if (c < 0x20 or c == 0x7F) and c not in allowed:
            raise Failure("%s: the file holds the byte %#04x raw: %r" % (case, c, data))
    text = data.decode("utf-8")
    for ch in text:
        if 0x80 <= ord(ch) <= 0x9F or ord(ch) in (0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068,
                                                  0x2069, 0x200E, 0x200F):
            raise Failure("%s: the file holds U+%04X raw: %r" % (case, ord(ch), text))


def changes_from_jsonl(case, data, _):
    nothing_for_a_terminal(case, data, b"\n")
    got = []
    for line in data.decode("utf-8").split("\n")[:-1]:
        obj = json.loads(line)
        got.append((obj["record"], exact_bytes(obj, "old", "utf-8"), exact_bytes(obj, "new", "utf-8")))
        if obj["cut"] is not False:
            raise Failure("%s: record %d is said to be cut" % (case, obj["record"]))
    return got


def changes_from_csv(case, data, exact):
    """The changes of a CSV file; `exact` tells for each record whether its
    hex columns stay empty."""
    nothing_for_a_terminal(case, data, b"\r\n\t")
    rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))
    expect_same(case, "the header", rows[0], CSV_HEADER)
    got = []
    for row in rows[1:]:
        if len(row) != len(CSV_HEADER):
            raise Failure("%s: a row of %d columns: %r" % (case, len(row), row))
        _, _, record, _, old, new, cut, old_hex, new_hex = row
        expect_same(case, "record %s's hex columns are empty" % record, (old_hex == "", new_hex == ""),
                    (exact[int(record) - 1], exact[int(record) - 1]))
        if cut != "false":
            raise Failure("%s: record %s is said to be cut" % (case, record))
        got.append((int(record), bytes.fromhex(old_hex) if old_hex else old.encode("utf-8"),
                    bytes.fromhex(new_hex) if new_hex else new.encode("utf-8")))
    return got


def memo_table(memos):
    """A dBASE III table of one memo field, NOTES, and its .DBT file, a memo a
    block from block 1 on, each ended by 0x1A 0x1A."""
    data = bytearray(make_table([("NOTES", 10)], [(False, b"%10d" % (i + 1)) for i in range(len(memos))]))
    data[0] = 0x83
    data[32 + 11] = ord("M")
    memo = bytearray((len(memos) + 1).to_bytes(4, "little").ljust(512, b"\0"))
    for text in memos:
        memo += (text + b"\x1a\x1a").ljust(512, b"\0")
    return bytes(data), bytes(memo)


# (a memo, whether the CSV writes it exactly): line breaks within a memo keep
# a CSV row one row; escape codes in it never reach a terminal; its trailing
# blanks are its own, not a field's padding.
CHANGES_MEMOS = [(b"12 High Street\r\nLeeds x\r\n", True), (b"\x1b]0;title\x07x\r\n\x1b[2J", False),
                 (b'"x"\r\n"y"', True), (b"x and its blanks  ", True)]


def check_changes(quorvan):
    table = make_table(CHANGES_FIELDS, [(deleted, notes) for deleted, notes, _ in CHANGES_ROWS])
    for args, name, read_changes in [(["-n"], "c.csv", changes_from_csv), ([], "c.jsonl", changes_from_jsonl),
                                     (["-n"], "C.JSONL", changes_from_jsonl), ([], "C.CSV", changes_from_csv)]:
        case = "--changes=%s%s" % (name, " (dry run)" if args else "")
        with tempfile.TemporaryDirectory() as folder:
            write(os.path.join(folder, "T.DBF"), table)
            write(os.path.join(folder, "T.cpg"), b"UTF-8")
            got = replace(quorvan, folder, *args, "--changes=" + name, "T.DBF", "NOTES", "x", "Y")
            expect_status(case, got, 0)
            expect_same(case, "the changes", read_changes(case, read(os.path.join(folder, name)),
                                                          [exactly for _, _, exactly in CHANGES_ROWS]), changed_rows())
    table, memo = memo_table([m for m, _ in CHANGES_MEMOS])
    want = [(i + 1, m, m.replace(b"x", b"Y")) for i, (m, _) in enumerate(CHANGES_MEMOS)]
    for name, read_changes in [("m.csv", changes_from_csv), ("m.jsonl", changes_from_jsonl)]:
        case = "--changes=%s of a memo field" % name
        with tempfile.TemporaryDirectory() as folder:
            write(os.path.join(folder, "T.DBF"), table)
            write(os.path.join(folder, "T.DBT"), memo)
            got = replace(quorvan, folder, "-n", "--codepage=UTF-8", "--changes=" + name, "T.DBF", "NOTES", "x", "Y")
            expect_status(case, got, 0)
            expect_same(case, "the changes", read_changes(case, read(os.path.join(folder, name)),
                                                          [exactly for _, exactly in CHANGES_MEMOS]), want)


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
            # A pass that changes nothing makes no backup: the older one stays, in both.
            backup_said = ("No record was written, so no backup was made." if "nothing was changed" in summary
                           else "The backup T.$$$ holds the table as it was before.")
            s.shows("Do another replacement?", summary, backup_said)

            args = ["-f", filt] + (["-l"] if literal else []) + (["--overwrite-backup"] if number > 0 else [])
            backup = os.path.join(command, "T.$$$")
            older = read(backup) if os.path.exists(backup) else None
            expect_status(case, replace(quorvan, command, *args, "T.DBF", "NOTES", *given), 0)
            # The command backs up at its first change: a job that changes
            # nothing leaves the older backup as it was.
            changes_nothing = "nothing was changed" in summary
            if changes_nothing:
                expect_same(case, "the command's older backup", read(backup), older)
            for name in ("T.DBF",) if changes_nothing else ("T.DBF", "T.$$$"):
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
    "faults": check_faults,
    "codepage": check_codepage,
    "changes": check_changes,
    "same-as-screens": check_same_as_screens,
    "usage": check_usage,
}


def run(argv):
    if len(argv) != 2 or argv[1] not in CASES:
        raise Failure("usage: command_e2e.py QUORVAN %s" % " | ".join(CASES))
    CASES[argv[1]](argv[0])


if __name__ == "__main__":
    main(run, needs_tmux=sys.argv[2:3] == ["same-as-screens"])
