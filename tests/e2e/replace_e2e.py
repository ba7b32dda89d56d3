# End-to-end test of a whole session with the real program in a tmux pane, as
# a person would do it: a filter typed with Backspace and Ins, a literal CR LF
# replacement with the field picked by Alt-F, a second pass where the existing
# backup is first kept (" ABORT ") and then replaced ("OVERWITE"), Esc in the
# form answered "Don't Abort", and the files checked byte by byte at the end.
# Usage: replace_e2e.py QUORVAN
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbf_table  # noqa: E402
from tmux_session import Failure, Tmux, check_given_back, in_shell, main  # noqa: E402

FIELDS = [("NAME", 10), ("NOTES", 30)]


def table(records):
    return dbf_table.table(FIELDS, records)


def records_of(data):
    return dbf_table.records_of(data, FIELDS)


ORIGINAL = [(b"Ann", b"1 Main Street\r\nFlat 2"), (b"Bob", b"Street Street"), (b"Cy", b"Cy Street\r\nx")]
AFTER_FIRST = [(b"Ann", b"1 Main Street Flat 2"), (b"Bob", b"Street Street"), (b"Cy", b"Cy Street\r\nx")]
AFTER_SECOND = [(b"Ann", b"1 Main St. Flat 2"), (b"Bob", b"St. St."), (b"Cy", b"Cy Street\r\nx")]


class Session:
    def __init__(self, t):
        self.t = t

    def shows(self, text, limit=15.0):
        return self.t.wait_for(repr(text), lambda lines: any(text in line for line in lines) and lines, limit)

    def keys(self, *keys):
        self.t.send(*keys)

    def type(self, text):
        self.t.send(text, literal=True)

    def pick_people(self):
        # The file list itself, not the name in a box still on the screen
        # ("Backing up PEOPLE.DBF database to ..." stays up under the backup
        # question until the screen is painted again): keys sent before the
        # list is up could reach the box the program is taking down.
        self.t.wait_for("the file list", lambda lines: any("[Select: ]" in line for line in lines)
                        and any("PEOPLE.DBF " in line for line in lines)
                        and not any("Backing up" in line for line in lines) and lines)
        self.keys("Down", "Enter")  # the list is sorted: PARTS.DBF, PEOPLE.DBF

    def search_form(self):
        return self.shows("Enter field to search:")


def run(argv):
    quorvan = argv[0]
    with tempfile.TemporaryDirectory() as folder, Tmux("r") as t:
        people = os.path.join(folder, "PEOPLE.DBF")
        backup = os.path.join(folder, "PEOPLE.$$$")
        with open(people, "wb") as f:
            f.write(table(ORIGINAL))
        with open(os.path.join(folder, "PARTS.DBF"), "wb") as f:
            f.write(table([(b"P1", b"bolt")]))
        t.start(in_shell("cd %s && env TERM=xterm-256color LANG=C.UTF-8 QUORVAN_SOUND=off QUORVAN_ANIMATION=0 %s"
                         % (folder, quorvan)))
        s = Session(t)
        s.shows("Veldrane")

        # First pass: filter "upper(name) # 'cy'" typed with a slip mended
        # by Backspace and a quote put back with Ins.
        s.pick_people()
        s.shows("Enter a Filter (optional):")
        s.type("upper(namx")
        s.keys("BSpace")
        s.type("e) # cy'")
        s.keys("Home", *["Right"] * 14, "IC")
        s.type("'")
        lines = s.shows("UPPER(NAME) # 'CY'")  # "@!" upper-cases as it is typed
        s.keys("Enter")
        s.search_form()
        s.keys("M-f")
        s.shows("[Select a Field]")
        s.type("N")  # from NAME to NOTES
        s.keys("Enter")
        # The pick goes into the entry through the keyboard buffer, which is
        # cleared first: type on only once the list has gone.
        s.t.wait_for("the field list closed with NOTES picked",
                     lambda lines: not any("[Select a Field]" in line for line in lines)
                     and any("NOTES" in line for line in lines) and lines)
        s.type("T")
        s.keys("Enter")
        s.type("chr(13)+chr(10)")
        s.keys("Enter")
        s.type("~")
        s.keys("Enter")
        s.shows("Do another replacement?")
        if records_of(open(people, "rb").read()) != AFTER_FIRST:
            raise Failure("after the first pass the table holds %s" % records_of(open(people, "rb").read()))
        if open(backup, "rb").read() != table(ORIGINAL):
            raise Failure("the backup is not the table as it was")
        s.type("y")

        # Second pass: the backup exists: kept once, then replaced.
        s.pick_people()
        lines = s.shows("Enter a Filter (optional):")
        if not any("UPPER(NAME) # 'CY'" in line for line in lines):
            raise Failure("the filter form does not start from the last filter:\n" + "\n".join(lines))
        s.keys("Enter")
        s.shows('ERROR OCCURED! "PEOPLE.$$$" backup file EXISTS!')
        s.type("a")
        s.pick_people()
        if open(backup, "rb").read() != table(ORIGINAL):
            raise Failure("' ABORT ' changed the backup")
        s.shows("Enter a Filter (optional):")
        s.keys("Enter")
        s.shows("backup file EXISTS!")
        s.type("o")
        s.search_form()
        s.type("NOTES")
        s.keys("Down", "Up", "Escape")
        s.shows("Don't Abort")
        s.type("d")
        s.pick_people()
        s.shows("Enter a Filter (optional):")
        s.keys("Enter")
        s.shows("backup file EXISTS!")
        s.type("o")
        s.search_form()
        s.type("notes")
        s.keys("Enter", "Enter")
        s.type("Street")
        s.keys("Enter")
        s.type("St.")
        s.keys("Enter")
        s.shows("Do another replacement?")
        s.type("n")
        lines = check_given_back(t, "the end", 0, screen_rows=("\x00",))
        if not any("Quorvan - Brassmoor" in line for line in lines):
            raise Failure("no closing banner after the program:\n" + "\n".join(lines))

        got = records_of(open(people, "rb").read())
        if got != AFTER_SECOND:
            raise Failure("after the second pass the table holds %s" % got)
        if records_of(open(backup, "rb").read()) != AFTER_FIRST:
            raise Failure("the backup is not the table as the second pass found it")
        data = open(people, "rb").read()
        if data[4:] [:28] != table(AFTER_SECOND)[4:32] or len(data) != len(table(AFTER_SECOND)):
            raise Failure("the table's header or size changed beyond its date")


if __name__ == "__main__":
    main(run)
