# End-to-end tests of the quorvan program itself: --version without a
# terminal, the message when there is no terminal at all, and the start screen
# in a tmux pane, left by a key or a stop signal with the terminal given back.
# Usage: quorvan_e2e.py QUORVAN VERSION version | no-terminal | screen CASE
import os
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_session import Failure, Tmux, check_given_back, in_shell, main, require_tmux  # noqa: E402


def detached(quorvan, *args):
    """Runs quorvan with no controlling terminal and no terminal on stdin/stdout."""
    return subprocess.run([quorvan, *args], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          start_new_session=True, timeout=10)


def check_version(quorvan, version):
    r = detached(quorvan, "--version")
    if (r.returncode, r.stdout, r.stderr) != (0, "Quorvan %s\n" % version, ""):
        raise Failure("--version gave status %d, %r, %r" % (r.returncode, r.stdout, r.stderr))


def check_no_terminal(quorvan):
    r = detached(quorvan)
    if r.returncode != 1 or not r.stderr.startswith("quorvan needs a terminal: ") or r.stdout:
        raise Failure("without a terminal: status %d, %r, %r" % (r.returncode, r.stdout, r.stderr))


SCREEN_ENDINGS = {
    # case: how the start screen is left, exit status
    "key": (lambda t, pid: t.send("x", literal=True), 0),
    "esc": (lambda t, pid: t.send("Escape"), 0),
    "sigterm": (lambda t, pid: os.kill(pid, signal.SIGTERM), 1),  # stopped by a signal: status 1
}


def check_screen(quorvan, version, case):
    require_tmux()
    end, status = SCREEN_ENDINGS[case]
    title = "Quorvan %s" % version
    with Tmux("q") as t:
        t.start(in_shell("env TERM=xterm-256color LANG=C.UTF-8 %s" % quorvan))
        lines = t.wait_for("the start screen", lambda lines: len(lines) > 13 and
                           lines[13].startswith(" " * 28 + "Press any key to leave.") and lines)
        if not lines[11].startswith(" " * 30 + title):
            raise Failure("row 11 shows %r" % lines[11])
        pid = int(t.fmt("pane_pid"))  # the shell; quorvan is its only child
        children = open("/proc/%d/task/%d/children" % (pid, pid)).read().split()
        if len(children) != 1:
            raise Failure("the pane's shell has the children %s" % children)
        end(t, int(children[0]))
        check_given_back(t, case, status, screen_rows=(" " * 28 + "Press",))


def run(argv):
    quorvan, version, what, *rest = argv
    if what == "version":
        check_version(quorvan, version)
    elif what == "no-terminal":
        check_no_terminal(quorvan)
    elif what == "screen":
        check_screen(quorvan, version, rest[0])
    else:
        raise Failure("unknown check " + what)


if __name__ == "__main__":
    main(run, needs_tmux=False)
