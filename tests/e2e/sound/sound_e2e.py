# The sound cue end to end: sound_cue plays MARS(3) on the real clock with the
# speaker off and the sound log on; the log must name the speaker and hold the
# cue's three tones, and a second run appends to it. Then, in a tmux pane, the
# title screen is painted before the cue and checked as the terminal shows it.
# Nothing waits a fixed time: each check polls for what it looks at, with a
# deadline that only a program that never gets there meets.
# Usage: sound_e2e.py SOUND_CUE
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tmux_session import Failure, Tmux, have_tmux  # noqa: E402

CUE = ["476 Hz 1 tick", "337 Hz 1 tick", "513 Hz 1 tick"]


def run(program, log):
    env = dict(os.environ, QUORVAN_SOUND="off", QUORVAN_SOUND_LOG=log)
    done = subprocess.run([program], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    if done.returncode != 0 or done.stdout or done.stderr:
        raise SystemExit("sound_cue: status %d, output %r %r" % (done.returncode, done.stdout, done.stderr))


def tone_lines(lines):
    """The log's lines with each tone's length as one tick: a tone lasts until
    the clock's next tick, measured on the real clock, so a loaded machine
    that wakes the program late logs it a tick or more longer. Its frequency
    and its place in the cue are what this test holds it to; the lengths
    themselves are checked on the virtual clock (tests/runtime/sound)."""
    return [re.sub(r" Hz [1-9][0-9]* ticks?$", " Hz 1 tick", line) for line in lines]


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="qv-sound-") as folder:
        log = os.path.join(folder, "sound.log")
        run(program, log)
        run(program, log)
        with open(log, encoding="ascii") as f:
            lines = f.read().splitlines()
    expected = (["# speaker: off"] + CUE) * 2
    if tone_lines(lines) != expected:
        raise SystemExit("sound log:\n  %s\nexpected:\n  %s" % ("\n  ".join(lines), "\n  ".join(expected)))
    print("sound log: %d lines as expected" % len(lines))
    if have_tmux():
        try:
            check_title_screen(program)
        except Failure as e:
            raise SystemExit(str(e))


def complete_lines(path):
    """The lines of the log written whole so far (none before it exists)."""
    try:
        with open(path, encoding="ascii") as f:
            text = f.read()
    except FileNotFoundError:
        return []
    return text[:text.rfind("\n") + 1].splitlines()


def title_screen(lines):
    """The lines when the pane shows the whole title screen: the frame, the
    title box and the footer (the program paints them a piece at a time)."""
    whole = (len(lines) > 24 and lines[0].startswith("\u250c\u2500")
             and lines[10][22:59].strip() == "Quorvan" and lines[11][21:59] == "\u2500" * 38
             and "Veldrane" in lines[12] and "[Veldrane]" in lines[24])
    return whole and lines


def check_title_screen(program):
    # Each wait polls until what it checks is there; the deadline is only for
    # a program that never gets there, however slow the machine.
    deadline = 40.0
    with tempfile.TemporaryDirectory(prefix="qv-sound-") as folder, Tmux("s") as t:
        log = os.path.join(folder, "sound.log")
        t.start("env TERM=xterm-256color LANG=C.UTF-8 QUORVAN_SOUND=off QUORVAN_SOUND_LOG=%s %s --screen"
                % (log, program))
        t.wait_for("the whole title screen", title_screen, limit=deadline)
        t.wait_for("the cue in the sound log", lambda _: len(complete_lines(log)) >= 4, limit=deadline)
        t.send("x", literal=True)
        t.wait_for("the program's end after the key", lambda _: t.fmt("pane_dead") == "1", limit=deadline)
        with open(log, encoding="ascii") as f:
            lines = f.read().splitlines()
    if tone_lines(lines) != ["# speaker: off"] + CUE:
        raise SystemExit("sound log after the title screen:\n  " + "\n  ".join(lines))
    print("title screen and cue as expected")


if __name__ == "__main__":
    main()
