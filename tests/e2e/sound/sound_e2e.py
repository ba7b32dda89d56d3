# The sound cue end to end: sound_cue plays MARS(3) on the real clock with the
# speaker off and the sound log on; the log must name the speaker and hold the
# cue's three tones of one tick each, and a second run appends to it. Then, in
# a tmux pane, the title screen is painted before the cue and checked as the
# terminal shows it.
# Usage: sound_e2e.py SOUND_CUE
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tmux_session import Tmux, have_tmux  # noqa: E402

CUE = ["476 Hz 1 tick", "337 Hz 1 tick", "513 Hz 1 tick"]


def run(program, log):
    env = dict(os.environ, QUORVAN_SOUND="off", QUORVAN_SOUND_LOG=log)
    done = subprocess.run([program], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    if done.returncode != 0 or done.stdout or done.stderr:
        raise SystemExit("sound_cue: status %d, output %r %r" % (done.returncode, done.stdout, done.stderr))


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="qv-sound-") as folder:
        log = os.path.join(folder, "sound.log")
        run(program, log)
        run(program, log)
        with open(log, encoding="ascii") as f:
            lines = f.read().splitlines()
    expected = (["# speaker: off"] + CUE) * 2
    if lines != expected:
        raise SystemExit("sound log:\n  %s\nexpected:\n  %s" % ("\n  ".join(lines), "\n  ".join(expected)))
    print("sound log: %d lines as expected" % len(lines))
    if have_tmux():
        check_title_screen(program)


def check_title_screen(program):
    with tempfile.TemporaryDirectory(prefix="qv-sound-") as folder, Tmux("s") as t:
        log = os.path.join(folder, "sound.log")
        t.start("env TERM=xterm-256color LANG=C.UTF-8 QUORVAN_SOUND=off QUORVAN_SOUND_LOG=%s %s --screen"
                % (log, program))
        lines = t.wait_for("the title screen", lambda lines: len(lines) > 12 and "Veldrane" in lines[12] and lines)
        if lines[10][22:59].strip() != "Quorvan" or lines[11][21:59] != "\u2500" * 38:
            raise SystemExit("the title box shows:\n" + "\n".join(lines[9:14]))
        if not lines[0].startswith("\u250c\u2500") or "[Veldrane]" not in lines[24]:
            raise SystemExit("no frame or footer:\n" + "\n".join(lines))
        t.wait_for("the cue", lambda _: os.path.exists(log) and len(open(log).read().splitlines()) == 4)
        t.send("x", literal=True)
        with open(log, encoding="ascii") as f:
            lines = f.read().splitlines()
    if lines != ["# speaker: off"] + CUE:
        raise SystemExit("sound log after the title screen:\n  " + "\n  ".join(lines))
    print("title screen and cue as expected")


if __name__ == "__main__":
    main()
