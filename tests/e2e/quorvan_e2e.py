# End-to-end tests of the quorvan program itself: --version without a
# terminal, the message when there is no terminal at all, and the program in a
# tmux pane in a folder without tables, left by a key (the closing banner stays
# in view) or a stop signal, with the terminal given back.
# Usage: quorvan_e2e.py QUORVAN VERSION version | no-terminal | screen CASE
import os
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_session import Failure, Tmux, check_given_back, in_shell, main, require_tmux  # noqa: E402


def detached(quorvan, *args):
    """Runs quorvan with no controlling terminal and no terminal on stdin/stdout."""
    return subprocess.run([quorvan, *args], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          start_new_session=True, timeout=10)


def check_version(quorvan, version):
    r = detached(quorvan, "--version")
    # The GNU form: the name and version, then the copyright and the licence.
    lines = r.stdout.splitlines()
    if (r.returncode != 0 or r.stderr or len(lines) < 3 or lines[0] != "quorvan %s" % version
            or not lines[1].startswith("Copyright ") or not lines[2].startswith("License: ")):
        raise Failure("--version gave status %d, %r, %r" % (r.returncode, r.stdout, r.stderr))


def check_no_terminal(quorvan):
    """One line that names the program once, says what is missing and what to do."""
    r = detached(quorvan)
    lines = r.stderr.splitlines()
    if (r.returncode != 1 or r.stdout or len(lines) != 1 or not lines[0].startswith("quorvan: no terminal: ")
            or lines[0].count("quorvan") != 1 or not lines[0].endswith("Start it from a terminal window.")):
        raise Failure("without a terminal: status %d, %r, %r" % (r.returncode, r.stdout, r.stderr))


SCREEN_ENDINGS = {
    # case: how the "no tables" message is answered, exit status, banner kept
    "key": (lambda t, pid: t.send("x", literal=True), 0, True),
    "esc": (lambda t, pid: t.send("Escape"), 0, True),
    "sigterm": (lambda t, pid: os.kill(pid, signal.SIGTERM), 1, False),  # stopped by a signal: status 1
}


def check_screen(quorvan, version, case):
    """In a folder without tables: the title screen, then the message that
    there are none; a key leads to the closing banner, which stays on the
    terminal after the program ends; a stop signal ends it at once."""
    require_tmux()
    end, status, banner = SCREEN_ENDINGS[case]
    with tempfile.TemporaryDirectory() as folder, Tmux("q") as t:
        t.start(in_shell("cd %s && env TERM=xterm-256color LANG=C.UTF-8 QUORVAN_SOUND=off %s" % (folder, quorvan)))
        t.wait_for("the title screen", lambda lines: any("Veldrane" in line for line in lines) and lines)
        t.wait_for("the message", lambda lines: any("No database files found!  We will ABORT now." in line
                                                   for line in lines) and lines)
        pid = int(t.fmt("pane_pid"))  # the shell; quorvan is its only child
        children = open("/proc/%d/task/%d/children" % (pid, pid)).read().split()
        if len(children) != 1:
            raise Failure("the pane's shell has the children %s" % children)
        end(t, int(children[0]))
        lines = check_given_back(t, case, status, screen_rows=("\x00",) if banner else ("\u250c",))
        kept = any("Quorvan - Brassmoor" in line for line in lines)
        if kept != banner:
            raise Failure("after %s the closing banner is %s:\n%s" % (case, "gone" if banner else "shown",
                                                                       "\n".join(lines)))
        if banner and os.listdir(folder):
            raise Failure("the program made files: %s" % os.listdir(folder))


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
