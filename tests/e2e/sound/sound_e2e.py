# The sound cue end to end: sound_cue plays MARS(3) on the real clock with the
# speaker off and the sound log on; the log must name the speaker and hold the
# cue's three tones of one tick each, and a second run appends to it.
# Usage: sound_e2e.py SOUND_CUE
import os
import subprocess
import sys
import tempfile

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


if __name__ == "__main__":
    main()
