# End-to-end tests of a stop signal while the replace pass is under way, with
# the real program in a tmux pane: the program ends with status 1, gives the
# terminal back, and leaves a valid table in which every record holds its old
# or its new value, the records done being the first ones; the backup is the
# table as it was (and a stop before the first record is written leaves none).
# Usage: stop_pass_e2e.py QUORVAN sigterm | sighup | random
import os
import random
import signal
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbf_table  # noqa: E402
from tmux_session import Failure, Tmux, check_given_back, in_shell, main  # noqa: E402

FIELDS = [("NAME", 10), ("NOTES", 20)]


def original(count):
    return [(b"R%07d" % i, b"Street %07d" % i) for i in range(1, count + 1)]


def replaced(record):
    return (record[0], record[1].replace(b"Street", b"St."))


def quorvan_pid(t):
    """The program's process: the only child of the pane's shell."""
    shell = int(t.fmt("pane_pid"))
    children = open("/proc/%d/task/%d/children" % (shell, shell)).read().split()
    if len(children) != 1:
        raise Failure("the pane's shell has the children %s" % children)
    return int(children[0])


def shows(t, text, limit=8.0):
    return t.wait_for(repr(text), lambda lines: any(text in line for line in lines) and lines, limit)


def check_table(data, before, case):
    """The table after the stop: header and size as before (the date may
    differ), the end marker in place, records 1..done replaced and the rest as
    they were. Returns how many were done."""
    want_size = len(dbf_table.table(FIELDS, before))
    if len(data) != want_size or data[-1:] != b"\x1a":
        raise Failure("%s: the table is %d bytes ending in %r, wanted %d ending in 0x1A"
                      % (case, len(data), data[-1:], want_size))
    header = dbf_table.table(FIELDS, [])[:-1]  # an empty table is its header and the end marker
    if data[4:8] != len(before).to_bytes(4, "little") or data[8:len(header)] != header[8:]:
        raise Failure("%s: the header changed beyond its date: %r" % (case, data[:len(header)]))
    rows = dbf_table.records_of(data, FIELDS)
    done = 0
    while done < len(rows) and rows[done] == replaced(before[done]):
        done += 1
    for i in range(done, len(rows)):
        if rows[i] != before[i]:
            raise Failure("%s: record %d holds %r, neither its old value after %d replaced records nor its new one"
                          % (case, i + 1, rows[i], done))
    return done


def session(quorvan, count, stop, case):
    """Runs the program on a table of `count` records up to the pass, lets
    stop(t) end it, and checks what it left. Returns the number of records
    replaced."""
    with tempfile.TemporaryDirectory() as folder, Tmux("s") as t:
        path = os.path.join(folder, "T.DBF")
        before = original(count)
        table = dbf_table.table(FIELDS, before)
        with open(path, "wb") as f:
            f.write(table)
        t.start(in_shell("cd %s && env TERM=xterm-256color LANG=C.UTF-8 QUORVAN_SOUND=off QUORVAN_ANIMATION=0 %s"
                         % (folder, quorvan)))
        shows(t, "T.DBF")
        t.send("Enter")
        shows(t, "Enter a Filter (optional):")
        t.send("Enter")
        shows(t, "Enter field to search:")
        stop(t)
        check_given_back(t, case, 1, screen_rows=("\u250c",))
        done = check_table(open(path, "rb").read(), before, case)
        # The backup is made at the first record written: a stop before it
        # leaves none, and the table as it was.
        backup = os.path.join(folder, "T.$$$")
        if not os.path.exists(backup):
            if done != 0 or open(path, "rb").read() != table:
                raise Failure("%s: records were written, but no backup was made" % case)
            if sorted(os.listdir(folder)) != ["T.DBF"]:
                raise Failure("%s: stopped before its first write, the folder holds %s"
                              % (case, sorted(os.listdir(folder))))
            return done
        if open(backup, "rb").read() != table:
            raise Failure("%s: the backup is not the table as it was" % case)
        if sorted(os.listdir(folder)) != ["T.$$$", "T.DBF"]:
            raise Failure("%s: the folder holds %s" % (case, sorted(os.listdir(folder))))
        return done


FORM = ["NOTES", "Enter", "Enter", "Street", "Enter", "St.", "Enter"]


def at_the_stop_question(sig):
    """The form and Esc in one write: the pass takes the Esc at its first
    record, writes that record and asks whether to stop; the signal comes
    while it asks. The NUL after the Esc (Ctrl-Space, no key) ends the Esc at
    once instead of after the wait for a key sequence."""
    def stop(t):
        t.send(*FORM, "Escape", "C-Space")
        shows(t, "Don't Abort")
        os.kill(quorvan_pid(t), sig)
    return stop


def check_at_question(quorvan, sig, case):
    done = session(quorvan, 5, at_the_stop_question(sig), case)
    if done != 1:
        raise Failure("%s: %d records were replaced, wanted the first one alone" % (case, done))


# The pass over 200,000 records takes some 30 ms; the signal comes at a random
# moment of up to 30 ms after the form is sent. Counted over 40 runs when this
# was written: in 5 the pass had ended by then (the signal then ends the
# question that follows it, with status 1 all the same, and every record is
# replaced), in 1 the signal came before the first record, in the other 34 it
# stopped the pass part way. In a sanitizer build the pass is slower and the
# signal nearly always comes part way.
BIG = 200_000
LONGEST_DELAY = 0.03


def check_random(quorvan):
    seed = int(time.time() * 1000) & 0xFFFFFFFF
    delay = random.Random(seed).uniform(0, LONGEST_DELAY)

    def stop(t):
        pid = quorvan_pid(t)
        t.send(*FORM)
        time.sleep(delay)
        os.kill(pid, signal.SIGTERM)

    case = "SIGTERM after %.3f s (seed %d)" % (delay, seed)
    done = session(quorvan, BIG, stop, case)
    print("%s: %d of %d records replaced" % (case, done, BIG))


def run(argv):
    quorvan, case = argv
    if case == "sigterm":
        check_at_question(quorvan, signal.SIGTERM, case)
    elif case == "sighup":
        check_at_question(quorvan, signal.SIGHUP, case)
    elif case == "random":
        check_random(quorvan)
    else:
        raise Failure("unknown case " + case)


if __name__ == "__main__":
    main(run)
