# End-to-end test that a table's bytes never reach the terminal as controls.
# The table's file name, one of its field names and its records hold terminal
# escape sequences (clear screen, colours, a cursor report request, an OSC 52
# clipboard write, a window title, DCS, C1 bytes, BEL, CR LF). The real program
# lists, searches and replaces them in a tmux pane while everything it writes
# is recorded; the recording must hold none of them, and the pane must show
# their PC glyphs (ESC as U+2190, BEL as U+2022) where the data is shown.
# Messages on stderr, written once the terminal is given back, have such bytes
# written out as \xNN.
# Usage: escape_e2e.py QUORVAN session | stderr
import os
import re
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbf_table  # noqa: E402
from tmux_session import Failure, Tmux, check_given_back, in_shell, main, require_tmux  # noqa: E402

# The glyphs of the control bytes used below; the other bytes have the glyphs
# of code page 437, which Python knows.
CONTROL_GLYPHS = {0x07: "\u2022", 0x0A: "\u25d9", 0x0D: "\u266a", 0x1B: "\u2190"}


def glyphs(data):
    return "".join(CONTROL_GLYPHS.get(b) or bytes([b]).decode("cp437") for b in data)


TABLE_NAME = b"Q\x1b]0;PWNED\x07.DBF"  # a window title set by OSC 0
BACKUP_NAME = b"Q\x1b]0;PWNED\x07.$$$"
ODD_FIELD = b"F\x1b[2J"
FIELDS = [("NAME", 10), ("NOTES", 60), (ODD_FIELD, 10)]
WIDTH = 60

# Record 1 has its dangerous bytes in its first 19 bytes: the part of the
# progress box (columns 10 to 68 for a width of 60) left of the stop question.
FIRST = (b"\x1b[6n\x07\x9b6n\x9d2;X\x07\x1b[31mOLD \x1bPq#0;1\x1b\\ \x1b]52;c;cHduZWQ=\x07 \r\n end").ljust(WIDTH, b".")
ORIGINAL = [
    (b"A\x1b[2J", FIRST, b"\x1b[6n"),
    (b"B", b"\x1b]52;c;cHduZWQ=\x07 OLD clipboard", b""),
    (b"C", b"ring\x07OLD bell", b"\x07"),
    (b"D", b"\x1bPq#0;1\x1b\\ OLD dcs", b""),
    (b"E", b"c1 \x9b2J \x9d0;PWNED\x07 OLD", b"\x9b"),
    (b"F", b"line\r\nOLD break", b""),
    (b"G", b"\x1b[2J\x1b[31mRED OLD", b""),
]
AFTER = [(n, v.replace(b"OLD", b"NEW"), o) for n, v, o in ORIGINAL]

# Byte strings of the data that must not be in what the program wrote. The
# program's own output has ESC [ 2 J and SGR sequences, and its UTF-8 glyphs
# have 0x9B and 0x9D as continuation bytes, so those are looked for with the
# data's bytes around them; with COLORTERM=truecolor the program never writes
# ESC [ 3 1 m itself.
DANGEROUS = [b"\x1b[6n", b"\x1b[31m", b"\x1b]", b"\x1bP", b"\x1b\\", b"\x07", b"\x9b6n", b"\x9b2J",
             b"\x9d2;", b"\x9d0;", b"\x1b[2JRED", b"A\x1b[2J", b"F\x1b[2J", b"line\r\n"]
# Every escape sequence the program itself writes: cursor moves, colours,
# clearing, modes, cursor shapes.
OWN_SEQUENCE = re.compile(rb"\x1b\[(?:\d+;\d+H|[0-9;]*m|2J|\?\d+[hl]|\d q|\?\d+c)")


def check_recording(out):
    for bad in DANGEROUS:
        if bad in out:
            at = out.index(bad)
            raise Failure("the program wrote %r to the terminal: ...%r..." % (bad, out[max(0, at - 40):at + 40]))
    for m in re.finditer(rb"\x1b", out):
        if not OWN_SEQUENCE.match(out, m.start()):
            raise Failure("an escape sequence the program does not write: %r" % out[m.start():m.start() + 20])
    try:
        text = out.decode("utf-8")
    except UnicodeDecodeError as e:
        raise Failure("the output is not UTF-8 (a raw byte reached the terminal): %s" % e)
    c1 = [c for c in text if 0x80 <= ord(c) <= 0x9F]
    if c1:
        raise Failure("C1 controls in the output: %r" % c1)
    if "\u2190" not in text or "\u2022" not in text:
        raise Failure("the recording has no glyph of ESC or BEL: was the data shown at all?")


class Session:
    def __init__(self, t):
        self.t = t

    def shows(self, what, test, limit=8.0):
        return self.t.wait_for(what, test, limit)

    def shows_text(self, text, limit=8.0):
        return self.shows(repr(text), lambda lines: any(text in line for line in lines) and lines, limit)


def row(lines, n, first, last):
    return lines[n][first:last + 1] if n < len(lines) else ""


def check_session(quorvan):
    require_tmux()
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as logs, Tmux("x") as t:
        people = os.path.join(os.fsencode(folder), TABLE_NAME)
        backup = os.path.join(os.fsencode(folder), BACKUP_NAME)
        original = dbf_table.table(FIELDS, ORIGINAL)
        with open(people, "wb") as f:
            f.write(original)
        recording = os.path.join(logs, "out.bin")

        # The pane waits for a line before it starts the program, so that the
        # recording is running before the program writes its first byte.
        t.start("read go; " + in_shell("cd %s && env TERM=xterm-256color COLORTERM=truecolor LANG=C.UTF-8 "
                                       "QUORVAN_SOUND=off QUORVAN_ANIMATION=0 %s" % (folder, quorvan)))
        t.tmux("set-option", "-s", "set-clipboard", "on")  # OSC 52 would make a paste buffer
        title = t.fmt("pane_title")
        t.tmux("pipe-pane", "-o", "-t", "t", "cat >> %s" % recording)
        t.send("Enter")
        s = Session(t)

        s.shows_text("Veldrane")
        lines = s.shows_text(glyphs(TABLE_NAME))  # the file list
        t.send("Enter")
        s.shows_text("Enter a Filter (optional):")
        t.send("Enter")
        s.shows_text("Enter field to search:")
        t.send("M-f")
        lines = s.shows_text("[Select a Field]")
        if not any(glyphs(ODD_FIELD) in line for line in lines):
            raise Failure("the field list does not show %r:\n%s" % (glyphs(ODD_FIELD), "\n".join(lines)))
        t.send("N")  # from NAME to NOTES
        t.send("Enter")
        s.shows("the picked field in the form",
                lambda lines: not any("[Select a Field]" in line for line in lines)
                and any("Enter field to search:" in line and "NOTES" in line for line in lines) and lines)
        # The rest of the form and Esc in one write: the pass finds the Esc
        # waiting at its first record, writes it and asks whether to stop. The
        # NUL (Ctrl-Space, no key at all) ends the Esc at once, so it does not
        # wait to see whether it starts a key sequence.
        t.send("Enter", "OLD", "Enter", "NEW", "Enter", "Escape", "C-Space")
        lines = s.shows_text("Don't Abort")
        shown = row(lines, 11, 10, 28)
        if shown != glyphs(AFTER[0][1][:19]):
            raise Failure("the progress box shows %r, wanted %r:\n%s" % (shown, glyphs(AFTER[0][1][:19]),
                                                                        "\n".join(lines)))
        t.send("d")
        s.shows_text("Do another replacement?")
        t.send("n")
        check_given_back(t, "the end", 0, screen_rows=("\x00",))

        got = open(people, "rb").read()
        if dbf_table.records_of(got, FIELDS) != [tuple(v.rstrip(b" ") for v in r) for r in AFTER]:
            raise Failure("the table holds %s" % dbf_table.records_of(got, FIELDS))
        if dbf_table.without_date(got) != dbf_table.without_date(dbf_table.table(FIELDS, AFTER)):
            raise Failure("the table's bytes are not the replaced table's")
        if open(backup, "rb").read() != original:
            raise Failure("the backup is not the table as it was")

        # What the escape sequences would have done had they reached tmux.
        if t.fmt("pane_title") != title:
            raise Failure("the pane's title changed to %r" % t.fmt("pane_title"))
        if t.tmux("list-buffers").strip():
            raise Failure("a paste buffer was made: %r" % t.tmux("list-buffers"))

        t.tmux("pipe-pane", "-t", "t")  # closes the recording
        deadline = time.monotonic() + 5
        out = b""
        while time.monotonic() < deadline:
            out = open(recording, "rb").read()
            if b"DONE-0-SAME" in out and b" END" in out:
                break
            time.sleep(0.05)
        if b"Quorvan - Brassmoor" not in out:
            raise Failure("the recording is not the whole session (%d bytes)" % len(out))
        check_recording(out)


def check_stderr(quorvan):
    """The message for an unknown argument repeats the argument: written out."""
    r = subprocess.run([os.fsencode(quorvan), b"--\x1b]0;PWNED\x07\x9b6n"], stdin=subprocess.DEVNULL,
                       capture_output=True, start_new_session=True, timeout=10)
    want = (b"quorvan: unknown argument '--\\x1B]0;PWNED\\x07\\x9B6n' "
            b"(usage: quorvan [FOLDER], quorvan replace ..., or quorvan --help)\n")
    if (r.returncode, r.stdout, r.stderr) != (2, b"", want):
        raise Failure("an unknown argument gave status %d, %r, %r" % (r.returncode, r.stdout, r.stderr))
    # A folder that is not there is named the same way.
    r = subprocess.run([os.fsencode(quorvan), b"\x1b]0;PWNED\x07"], stdin=subprocess.DEVNULL,
                       capture_output=True, start_new_session=True, timeout=10)
    want = b"quorvan: \\x1B]0;PWNED\\x07: no such folder\n"
    if (r.returncode, r.stdout, r.stderr) != (2, b"", want):
        raise Failure("a missing folder gave status %d, %r, %r" % (r.returncode, r.stdout, r.stderr))


def run(argv):
    quorvan, case = argv
    if case == "session":
        check_session(quorvan)
    elif case == "stderr":
        check_stderr(quorvan)
    else:
        raise Failure("unknown case " + case)


if __name__ == "__main__":
    main(run, needs_tmux=False)
