# End-to-end tests of looking at the changes in the screens, with the real
# program in a tmux pane: Show the changes first (the count and the first
# rows, Esc back to the form with the texts kept and nothing written, then
# Enter to replace), Ask at each change (Y, N, A and Q against the records
# changed), a pass that changes nothing (no backup; an older one stays byte
# for byte), and a long filter with "=" typed and applied, with every line of
# the summary on the 80x25 screen.
# Usage: look_e2e.py QUORVAN CASE
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbf_table  # noqa: E402
from tmux_session import Failure, Tmux, in_shell, main  # noqa: E402

FIELDS = [("NAME", 10), ("NOTES", 30)]
SIX = [(b"Ann", b"1 Street"), (b"Bob", b"2 Street"), (b"Cy", b"3 Street"),
       (b"Di", b"4 Street"), (b"Ed", b"5 Street"), (b"Flo", b"6 Street")]


def records(path):
    with open(path, "rb") as f:
        return dbf_table.records_of(f.read(), FIELDS)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Screens:
    def __init__(self, t, folder):
        self.t, self.folder = t, folder

    def path(self, name):
        return os.path.join(self.folder, name)

    def shows(self, *texts, limit=15.0):
        return self.t.wait_for(" and ".join(map(repr, texts)),
                               lambda lines: all(any(x in line for line in lines) for x in texts) and lines, limit)

    def type(self, text):
        self.t.send(text, literal=True)

    def keys(self, *keys):
        self.t.send(*keys)

    def start(self, rows):
        with open(self.path("T.DBF"), "wb") as f:
            f.write(dbf_table.table(FIELDS, rows))
        self.t.start(in_shell("cd %s && env TERM=xterm-256color LANG=C.UTF-8 QUORVAN_SOUND=off "
                              "QUORVAN_ANIMATION=0 %s" % (self.folder, QUORVAN[0])))
        self.shows("Veldrane")

    def to_form(self, filt="", older_backup=False):
        self.t.wait_for("the file list", lambda lines: any("[Select: ]" in line for line in lines)
                        and not any("Backing up" in line for line in lines) and lines)
        self.keys("Enter")
        self.shows("Enter a Filter (optional):")
        self.keys("Home", "C-y")
        if filt:
            self.type(filt)
        self.keys("Enter")
        if older_backup:
            self.shows("backup file EXISTS!")
            self.type("o")
        self.shows("Enter field to search:")

    def cursor_on(self, label):
        """Waits until the cursor is on the row that shows `label`."""
        def there(lines):
            row = int(self.t.fmt("cursor_y"))
            return row < len(lines) and label in lines[row] and lines
        return self.t.wait_for("the cursor on %r" % label, there)

    def options(self, show_first=False, ask_each=False):
        """F2, the three ways of matching left as they are, then the two options."""
        self.keys("F2")
        self.cursor_on("Ignore case:")
        self.keys("Enter", "Enter", "Enter")
        self.cursor_on("Show the changes first:")
        self.type("Y" if show_first else "N")
        self.keys("Enter")
        self.cursor_on("Ask at each change:")
        self.type("Y" if ask_each else "N")
        self.keys("Enter")
        self.t.wait_for("the options closed", lambda lines: not any("Ask at each change:" in line
                                                                    for line in lines) and lines)
        self.cursor_on("Enter field to search:")

    def form(self, search, replacement):
        self.type("NOTES")
        self.keys("Enter", "Enter")
        self.type(search)
        self.keys("Enter")
        self.type(replacement)
        self.keys("Enter")


def check_show_first(s):
    s.start(SIX[:3] + [(b"Di", b"no match")])
    before = read(s.path("T.DBF"))
    s.to_form()
    s.options(show_first=True)
    s.form("Street", "St.")
    s.shows("3 records would change", "Record 1", "1 Street", "1 St.", "Esc")
    if read(s.path("T.DBF")) != before or os.path.exists(s.path("T.$$$")):
        raise Failure("the look at the changes wrote the table or made a backup")
    s.keys("Escape")
    lines = s.shows("Enter field to search:")
    if not any("Street" in line for line in lines) or not any("St." in line for line in lines):
        raise Failure("back at the form, the texts typed are gone:\n" + "\n".join(lines))
    if read(s.path("T.DBF")) != before or os.path.exists(s.path("T.$$$")):
        raise Failure("Esc from the look wrote the table or made a backup")
    # Through the form again as it was left, then Enter replaces all.
    s.keys("Enter", "Enter", "Enter", "Enter")
    s.shows("3 records would change")
    s.keys("Enter")
    s.shows("Do another replacement?", "3 changed")
    if [n for _, n in records(s.path("T.DBF"))] != [b"1 St.", b"2 St.", b"3 St.", b"no match"]:
        raise Failure("after Enter the table holds %s" % records(s.path("T.DBF")))
    if read(s.path("T.$$$")) != before:
        raise Failure("the backup is not the table as it was")
    # F3 beside the question: the changes made, in the same box.
    s.keys("F3")
    s.shows("3 records changed", "Record 3", "3 St.")
    s.keys("Escape")
    s.shows("Do another replacement?")
    s.type("n")


def check_ask_each(s):
    s.start(SIX)
    before = read(s.path("T.DBF"))
    s.to_form()
    s.options(ask_each=True)
    s.form("Street", "St.")
    for answer in ("y", "n", "q"):
        s.shows("Record", "Q")
        s.type(answer)
    s.shows("Do another replacement?", "1 changed", "1 left as they were when asked", "stopped at record 3")
    after_first = [n for _, n in records(s.path("T.DBF"))]
    if after_first != [b"1 St.", b"2 Street", b"3 Street", b"4 Street", b"5 Street", b"6 Street"]:
        raise Failure("after Y, N, Q the table holds %s" % after_first)
    if read(s.path("T.$$$")) != before:
        raise Failure("the backup is not the table as it was")
    s.type("y")
    # The second turn: the options are kept; N, then A for the rest.
    s.to_form(older_backup=True)
    s.form("Street", "St.")
    s.shows("Record", "2 Street")
    s.type("n")
    s.shows("Record", "3 Street")
    s.type("a")
    s.shows("Do another replacement?", "4 changed", "1 left as they were when asked")
    if [n for _, n in records(s.path("T.DBF"))] != [b"1 St.", b"2 Street", b"3 St.", b"4 St.", b"5 St.", b"6 St."]:
        raise Failure("after N, A the table holds %s" % records(s.path("T.DBF")))
    s.type("n")


def check_nothing(s):
    s.start(SIX[:2])
    older = b"an older backup, kept byte for byte"
    with open(s.path("T.$$$"), "wb") as f:
        f.write(older)
    before = read(s.path("T.DBF"))
    s.to_form(older_backup=True)
    s.form("Avenue", "Ave.")
    s.shows("Do another replacement?", "0 changed", "No record was written, so no backup was made.")
    if read(s.path("T.$$$")) != older or read(s.path("T.DBF")) != before:
        raise Failure("a pass that changed nothing touched the table or the older backup")
    if os.path.exists(s.path("T.$$W")):
        raise Failure("a pass that wrote nothing left a write marker")
    s.type("n")


# Sixty characters, with "=" against shorter texts: the summary's note on "="
# and every other line must show.
LONG_FILTER = "UPPER(NAME) = 'AN' .OR. UPPER(NAME) = 'BO' .OR. RECNO() > 9999"


def check_long_filter(s):
    if len(LONG_FILTER) < 60:
        raise Failure("the filter is %d characters, not 60" % len(LONG_FILTER))
    s.start(SIX)
    s.to_form(filt=LONG_FILTER)
    s.form("Street", "St.")
    s.shows("Do another replacement?", "T.DBF: 2 records visited, 2 changed.",
            "The backup T.$$$ holds the table as it was before.", "To undo the pass: quorvan restore T.DBF",
            "Its text was read as code page 437", 'Note: "=" compares only the length of the right-hand text; "=="',
            "compares the whole value.")
    names = [n for n, notes in records(s.path("T.DBF")) if notes == b"1 St." or notes == b"2 St."]
    if names != [b"Ann", b"Bob"]:
        raise Failure("the filter let through %s" % records(s.path("T.DBF")))
    s.type("n")


CASES = {"show-first": check_show_first, "ask-each": check_ask_each, "nothing": check_nothing,
         "long-filter": check_long_filter}
QUORVAN = []


def run(argv):
    QUORVAN.append(argv[0])
    with tempfile.TemporaryDirectory() as folder, Tmux("l") as t:
        CASES[argv[1]](Screens(t, folder))


if __name__ == "__main__":
    main(run)
