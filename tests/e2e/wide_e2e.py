# End-to-end test of wide characters on the real terminal: the program in a
# tmux pane on a Visual FoxPro table of Chinese titles (code page 936), the
# pass stopped at its first record. The pane shows the title itself, each
# character over two columns and the frames around it in their places, not
# question marks; the table is left as it was.
# Usage: wide_e2e.py QUORVAN TABLE
import os
import shutil
import sys
import tempfile
import unicodedata

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_session import SKIP, Failure, Tmux, check_given_back, in_shell, main  # noqa: E402

RECORD = 3824
# The start of that record's title, as far as it shows left of the question.
TITLE = "热烈欢呼华国锋同志为我党"


def shows(t, text, limit=10.0):
    return t.wait_for(repr(text), lambda lines: any(text in line for line in lines) and lines, limit)


def columns(line):
    """The pane's columns of a captured line: a wide character takes two."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


def run(argv):
    quorvan, source = argv
    if not os.path.exists(source):
        print("SKIP: no %s" % source)
        sys.exit(SKIP)
    with tempfile.TemporaryDirectory() as folder, Tmux("w") as t:
        table = os.path.join(folder, os.path.basename(source))
        shutil.copyfile(source, table)
        before = open(table, "rb").read()
        t.start(in_shell("cd %s && env TERM=tmux-256color LANG=C.UTF-8 QUORVAN_SOUND=off QUORVAN_ANIMATION=0 %s"
                         % (folder, quorvan)))
        shows(t, os.path.basename(source))
        t.send("Enter")
        shows(t, "Enter a Filter (optional):")
        t.send("RECNO() = %d" % RECORD, "Enter")
        shows(t, "Enter field to search:")
        # A search that finds nothing: the record shows and stays as it was.
        # The table's header names a production index that is not beside it:
        # the index box says so first, and the key that closes it goes in one
        # write with the Esc, which is taken at the first record.
        t.send("TITLE", "Enter", "Enter", "zz", "Enter", "zz", "Enter")
        shows(t, "production index")
        t.send("Enter", "Escape", "C-Space")
        lines = shows(t, "Don't Abort")
        row = lines[11]
        if TITLE not in row:
            raise Failure("row 11 does not show the title %s:\n%s" % (TITLE, "\n".join(lines)))
        if "?" in row:
            raise Failure("row 11 shows question marks: %s" % row)
        if columns(row) != 80 or not row.startswith("\u2502"):
            raise Failure("row 11 takes %d columns, or its frame is out of place: %r" % (columns(row), row))
        box = [line for line in lines if "Don't Abort" in line][0]
        if columns(box[:box.index("Don't Abort")]) != 39 or columns(box) != 80:
            raise Failure("the question's row is out of place: %r" % box)
        t.send("a")
        shows(t, "Do another replacement?")
        t.send("n")
        check_given_back(t, "the end", 0, screen_rows=("\x00",))
        if open(table, "rb").read() != before:
            raise Failure("the table changed")


if __name__ == "__main__":
    main(run)
