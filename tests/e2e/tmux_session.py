# A private tmux server for one end-to-end test: start a program in an 80x25
# pane, send keys, read the pane as a person sees it (text, colours, modes).
# Used by the test scripts beside it; the server is always killed at the end.
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests


def have_tmux():
    return shutil.which("tmux") is not None


def require_tmux():
    if shutil.which("tmux") is None:
        print("SKIP: tmux is not installed (Debian package tmux)")
        sys.exit(SKIP)


class Failure(Exception):
    pass


class Tmux:
    def __init__(self, tag):
        # The server's socket in a folder of its own, removed at the end.
        self.dir = tempfile.mkdtemp(prefix="qv%d%s-" % (os.getpid(), tag))
        self.base = ["tmux", "-S", os.path.join(self.dir, "socket"), "-f", "/dev/null"]
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("TMUX", None)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        subprocess.run(self.base + ["kill-server"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def tmux(self, *args):
        r = subprocess.run(self.base + list(args), env=self.env, capture_output=True,
                           text=True, encoding="utf-8", timeout=10)
        if r.returncode != 0:
            raise Failure("tmux %s: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def start(self, command, cols=80, rows=25):
        # The pane stays after the program ends, so what it left can be read.
        self.tmux("new-session", "-d", "-s", "t", "-x", str(cols), "-y", str(rows), command,
                  ";", "set-option", "-g", "remain-on-exit", "on",
                  ";", "set-option", "-sg", "escape-time", "10")

    def lines(self, colours=False):
        args = ["capture-pane", "-t", "t", "-p"] + (["-e"] if colours else [])
        return self.tmux(*args).split("\n")

    def fmt(self, name):
        return self.tmux("display-message", "-t", "t", "-p", "#{%s}" % name).strip()

    def send(self, *keys, literal=False):
        self.tmux("send-keys", "-t", "t", *((["-l"] if literal else []) + list(keys)))

    def resize(self, cols, rows):
        self.tmux("resize-window", "-t", "t", "-x", str(cols), "-y", str(rows))

    def wait_for(self, what, test, limit=15.0):
        """Polls the pane until test(lines) gives something true; returns it."""
        end = time.monotonic() + limit
        while True:
            lines = self.lines()
            got = test(lines)
            if got:
                return got
            if time.monotonic() > end:
                raise Failure("gave up waiting for %s; the pane shows:\n%s" % (what, "\n".join(lines)))
            time.sleep(0.01)


def row_starting(lines, prefix):
    for line in lines:
        if line.startswith(prefix):
            return line
    return None


def in_shell(command):
    """The command run from a shell that then tells, on the pane, its exit
    status, whether the terminal's mode is the one it had before, and the
    main flags of that mode."""
    return ("sh -c 'ulimit -c 0; before=$(stty -g); %s; rc=$?; after=$(stty -g); "
            "[ \"$before\" = \"$after\" ] && same=SAME || same=CHANGED; "
            "echo DONE-$rc-$same; printf \"FLAGS \"; stty -a | tr \" ;\" \"\\n\\n\" | "
            "grep -x -E -- \"-?(icanon|echo|isig|icrnl|ixon|opost)\" | tr \"\\n\" \" \"; echo END; "
            "exec sleep 60'" % command)


def check_given_back(t, case, status, screen_rows):
    """After a program started with in_shell() ends: its exit status is
    `status` (None: any but 0), the terminal has its old mode, the pane has
    left the alternate screen, shows the cursor, wraps lines again, and none of
    the program's rows (lines starting with `screen_rows`) are left."""
    lines = t.wait_for("the program's end",
                       lambda lines: (row_starting(lines, "FLAGS ") or "").endswith(" END") and lines)
    done = row_starting(lines, "DONE-") or ""
    if status is None and re.fullmatch(r"DONE-[1-9][0-9]*-SAME", done):
        status = int(done.split("-")[1])
    if done != "DONE-%s-SAME" % status:
        raise Failure("%s ended with %r, wanted DONE-%s-SAME" % (case, done, status))
    flags = row_starting(lines, "FLAGS ").split()[1:-1]
    if sorted(flags) != sorted(["isig", "icanon", "icrnl", "ixon", "opost", "echo"]):
        raise Failure("after %s the terminal's flags are %s" % (case, flags))
    if any(line.startswith(screen_rows) for line in lines):
        raise Failure("after %s the pane still shows the program's screen:\n%s" % (case, "\n".join(lines)))
    modes = {f: t.fmt(f) for f in ("alternate_on", "cursor_flag", "wrap_flag")}
    if modes != {"alternate_on": "0", "cursor_flag": "1", "wrap_flag": "1"}:
        raise Failure("after %s the pane is left in %s" % (case, modes))
    return lines


def main(run, needs_tmux=True):
    """Runs run(argv) and turns a Failure into a message and status 1."""
    if needs_tmux:
        require_tmux()
    try:
        run(sys.argv[1:])
    except Failure as e:
        print("FAIL:", e)
        sys.exit(1)
    print("ok")
