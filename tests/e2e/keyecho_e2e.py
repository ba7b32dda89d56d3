# End-to-end tests of the terminal backend: keyecho runs in a tmux pane and is
# checked as a person sees it - glyphs, colours, keys, resizes, and the state
# the terminal is left in however the program ends.
# Usage: keyecho_e2e.py KEYECHO screen LOOK | keys TERM | resize | end CASE | suspend CASE
import os
import re
import signal
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_session import Failure, Tmux, check_given_back, in_shell, main, row_starting  # noqa: E402

# ---------------------------------------------------------------- the glyphs
# The PC glyphs of the control bytes; 0x20-0x7E are ASCII, 0x7F is the house,
# 0x80-0xFF the usual code page 437 letters (Python's codec has those).
CONTROL_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(byte):
    if byte < 0x20:
        return CONTROL_GLYPHS[byte]
    if byte == 0x7F:
        return "⌂"
    return bytes([byte]).decode("cp437")


# --------------------------------------------------------------- the colours
ATTRIBUTES = [0x07, 0x1F, 0x4E, 0x70, 0x0C, 0x8F, 0xF0, 0x2A]  # as keyecho draws them
VGA_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
PALETTE = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
           (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
           (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
           (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]


def look(fg, bg, bold=False, blink=False, reverse=False):
    return {"fg": fg, "bg": bg, "bold": bold, "blink": blink, "reverse": reverse}


def expected_look(mode, attr):
    f, b = attr & 15, attr >> 4
    if mode == "colors16":
        return look(("ansi", (30 if f < 8 else 90) + VGA_TO_ANSI[f & 7]),
                    ("ansi", (40 if b < 8 else 100) + VGA_TO_ANSI[b & 7]))
    if mode == "colors8":  # the console: bright foreground as bold, background as blink
        return look(("ansi", 30 + VGA_TO_ANSI[f & 7]), ("ansi", 40 + VGA_TO_ANSI[b & 7]),
                    bold=bool(f & 8), blink=bool(b & 8))
    if mode == "truecolor":
        return look(("rgb",) + PALETTE[f], ("rgb",) + PALETTE[b])

    def lum(c):
        r, g, bl = PALETTE[c]
        return 299 * r + 587 * g + 114 * bl
    return look(None, None, bold=bool(f & 8), reverse=lum(b) > lum(f))


SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def screen_looks(lines):
    """The look of each cell of a `capture-pane -e` capture, row by row. tmux
    gives only the changes, from one line to the next."""
    state = look(None, None)
    rows = []
    for line in lines:
        cells = []
        pos = 0
        while pos < len(line):
            m = SGR.match(line, pos)
            if not m:
                cells.append(dict(state))
                pos += 1
                continue
            pos = m.end()
            state = apply_sgr(state, m.group(1))
        rows.append(cells)
    return rows


def apply_sgr(state, text):
    state = dict(state)
    params = [int(p) if p else 0 for p in re.split("[;:]", text)] if text else [0]
    i = 0
    while i < len(params):
        p = params[i]
        if p == 0:
            state = look(None, None)
        elif p == 1:
            state["bold"] = True
        elif p == 5:
            state["blink"] = True
        elif p == 7:
            state["reverse"] = True
        elif p == 22:
            state["bold"] = False
        elif p == 25:
            state["blink"] = False
        elif p == 27:
            state["reverse"] = False
        elif p in (38, 48):
            key = "fg" if p == 38 else "bg"
            if params[i + 1] == 2:
                state[key] = ("rgb",) + tuple(params[i + 2:i + 5])
                i += 4
            else:
                state[key] = ("256", params[i + 2])
                i += 2
        elif p == 39:
            state["fg"] = None
        elif p == 49:
            state["bg"] = None
        elif 30 <= p <= 37 or 90 <= p <= 97:
            state["fg"] = ("ansi", p)
        elif 40 <= p <= 47 or 100 <= p <= 107:
            state["bg"] = ("ansi", p)
        i += 1
    return state


# ------------------------------------------------------------------ starting
def keyecho_command(keyecho, term, extra_env="", args="", shell_wrap=False):
    run = "env TERM=%s LANG=C.UTF-8 QUORVAN_ESC_MS=50 %s %s %s" % (term, extra_env, keyecho, args)
    return in_shell(run) if shell_wrap else run


def wait_ready(t):
    t.wait_for("keyecho's screen", lambda lines: row_starting(lines, "N 0"))


def key_count(lines):
    row = row_starting(lines, "N ")
    return int(row.split()[1]) if row else None


def last_codes(lines):
    row = row_starting(lines, "LAST")
    return [int(x) for x in row.split()[1:]] if row else []


# ------------------------------------------------------------------- screens
LOOKS = {
    # name: TERM, extra environment, colour mode expected
    "xterm-256color": ("xterm-256color", "COLORTERM=", "colors16"),
    "tmux-256color": ("tmux-256color", "COLORTERM=", "colors16"),
    "screen-256color": ("screen-256color", "COLORTERM=", "colors16"),
    "linux": ("linux", "COLORTERM=", "colors8"),
    "truecolor": ("xterm-256color", "COLORTERM=truecolor", "truecolor"),
    "no-color": ("xterm-256color", "NO_COLOR=1 COLORTERM=truecolor", "monochrome"),
}


def check_screen(keyecho, name):
    term, env, mode = LOOKS[name]
    with Tmux("s") as t:
        t.start(keyecho_command(keyecho, term, env))
        wait_ready(t)
        lines = t.lines()
        for row in range(4):
            want = "".join(glyph(row * 64 + c) for c in range(64)).rstrip(" ")
            got = lines[row].rstrip(" ")
            if got != want:
                raise Failure("row %d shows\n  %r\nwanted\n  %r" % (row, got, want))
        looks = screen_looks(t.lines(colours=True))
        # Row 0 is all 0x07 (its first cell a blank), row 5 the samples.
        cells = looks[5]
        if looks[0][0] != expected_look(mode, 0x07):
            raise Failure("%s: the first cell shows %s, wanted %s" % (name, looks[0][0], expected_look(mode, 0x07)))
        for i, attr in enumerate(ATTRIBUTES):
            for col in (i * 10, i * 10 + 7):
                want = expected_look(mode, attr)
                if cells[col] != want:
                    raise Failure("%s: attribute %02X at column %d shows %s, wanted %s"
                                  % (name, attr, col, cells[col], want))
        modes = {f: t.fmt(f) for f in ("alternate_on", "cursor_flag", "wrap_flag")}
        if modes != {"alternate_on": "1", "cursor_flag": "0", "wrap_flag": "0"}:
            raise Failure("while keyecho runs the pane is in %s" % modes)


# ---------------------------------------------------------------------- keys
E2E_KEYS = [
    # tmux key name, codes keyecho must read
    ("Up", [5]), ("Down", [24]), ("Left", [19]), ("Right", [4]),
    ("Home", [1]), ("End", [6]), ("PPage", [18]), ("NPage", [3]),
    ("C-PPage", [31]), ("C-NPage", [30]), ("IC", [22]), ("DC", [7]),
    ("BSpace", [8]), ("Tab", [9]), ("BTab", [271]), ("Enter", [13]), ("Escape", [27]),
    ("F1", [28]), ("F2", [-1]), ("F3", [-2]), ("F4", [-3]), ("F5", [-4]),
    ("F6", [-5]), ("F7", [-6]), ("F8", [-7]), ("F9", [-8]), ("F10", [-9]),
    ("M-f", [289]), ("M-F", [289]), ("M-q", [272]),
    ("C-c", [27]), ("C-y", [25]), ("C-u", [21]), ("C-w", [23]),
    ("C-Left", [26]), ("C-Right", [2]), ("C-Home", [29]), ("C-End", [23]),
    # Raw mode: no flow control, no signals from the keyboard but Ctrl-Z's
    # (it suspends: see the suspend cases).
    ("C-s", [19]), ("C-q", [17]), ("C-\\", [28]),
]
E2E_TEXT = [
    # literal text, codes
    # ASCII is its byte; every other character a character key (0x200000 + code point).
    ("aZ", [97, 90]), ("é", [0x200000 + 0xE9]), ("│", [0x200000 + 0x2502]),
    ("é│x", [0x200000 + 0xE9, 0x200000 + 0x2502, 120]), ("中", [0x200000 + 0x4E2D]),
]
# Keys that cannot be sent under a TERM. tmux encodes the keys it sends
# itself, whatever TERM the program inside has, so every key goes under each.
SKIPPED = {}


def check_keys(keyecho, term):
    with Tmux("k") as t:
        t.start(keyecho_command(keyecho, term))
        wait_ready(t)
        count = 0
        cases = [(k, c, False) for k, c in E2E_KEYS if k not in SKIPPED.get(term, ())]
        cases += [(k, c, True) for k, c in E2E_TEXT]
        for key, codes, literal in cases:
            t.send(key, literal=literal)
            want = count + len(codes)
            lines = t.wait_for("%s read as %s" % (key, codes),
                               lambda lines: (key_count(lines) or 0) >= want and lines)
            got = last_codes(lines)[-(key_count(lines) - count):]
            if key_count(lines) != want or got != codes:
                raise Failure("%s under TERM=%s was read as %s, wanted %s" % (key, term, got, codes))
            count = want


# -------------------------------------------------------------------- resize
def check_resize(keyecho):
    with Tmux("r") as t:
        t.start(keyecho_command(keyecho, "xterm-256color"))
        wait_ready(t)
        first = glyph(1)
        # keyecho is waiting for a key all along: the redraws come by themselves.
        t.resize(60, 15)
        t.wait_for("the request for a larger window", lambda lines: any(
            "Please enlarge the terminal to at least 80x25 (now 60x15)" in line for line in lines))
        # Keys typed while the screen is hidden act on nothing: "N 0" below.
        t.send("x", literal=True)
        t.send("Enter")
        t.resize(100, 30)
        lines = t.wait_for("the screen centred in 100x30",
                           lambda lines: len(lines) > 2 and lines[2][10:12] == " " + first and lines)
        if not lines[2 + 11].startswith(" " * 10 + "N 0"):
            raise Failure("row 11 of the screen in 100x30 shows %r" % lines[2 + 11])
        t.resize(80, 25)
        t.wait_for("the screen back at 80x25", lambda lines: lines[0][:2] == " " + first
                   and (row_starting(lines, "N 0") or False))
        # And keys still arrive.
        t.send("Up")
        t.wait_for("Up after the resizes", lambda lines: row_starting(lines, "KEY 5"))


# ------------------------------------------------------------------- endings
def send_signal(sig):
    def end(t, pid):
        os.kill(pid, sig)
    return end


def send_keys(*keys):
    def end(t, pid):
        for key in keys:
            t.send(key, literal=True)
    return end


def second_sigterm(t, pid):
    os.kill(pid, signal.SIGTERM)
    t.wait_for("keyecho finishing", lambda lines: row_starting(lines, "STOPPING"))
    os.kill(pid, signal.SIGTERM)


# Under the sanitizers (QUORVAN_E2E_SANITIZED set) their report ends a
# crashed process with a status of its own instead: any but 0 will do.
CRASH = None if os.environ.get("QUORVAN_E2E_SANITIZED") else 128 + signal.SIGSEGV

ENDINGS = {
    # case: keyecho arguments, how it is ended, exit status, text on stderr
    "qq": ("", send_keys("q", "q"), 0, None),
    "sigterm": ("", send_signal(signal.SIGTERM), 128 + signal.SIGTERM, None),
    "sighup": ("", send_signal(signal.SIGHUP), 128 + signal.SIGHUP, None),
    "sigint": ("", send_signal(signal.SIGINT), 128 + signal.SIGINT, None),
    "second-sigterm": ("--slow-stop", second_sigterm, 128 + signal.SIGTERM, None),
    "exception": ("--fail-keys", send_keys("X"), 1, "keyecho: failing on purpose"),
    "terminate": ("--fail-keys", send_keys("T"), 128 + signal.SIGABRT, None),
    # Crashes: the default action ends the process with the signal (status
    # 139); the terminal must come back first, even when the stack is used up.
    "sigsegv": ("", send_signal(signal.SIGSEGV), CRASH, None),
    "overflow": ("--fail-keys", send_keys("O"), CRASH, None),
}


def check_end(keyecho, case):
    args, end, status, message = ENDINGS[case]
    with Tmux("e") as t:
        t.start(keyecho_command(keyecho, "xterm-256color", args=args, shell_wrap=True))
        pid_row = t.wait_for("keyecho's screen", lambda lines: row_starting(lines, "PID "))
        pid = int(pid_row.split()[1])
        wait_ready(t)
        end(t, pid)
        lines = check_given_back(t, case, status, screen_rows=("N ", "KEY", "PID "))
        if message and not any(message in line for line in lines):
            raise Failure("after %s the pane does not show %r:\n%s" % (case, message, "\n".join(lines)))


# ----------------------------------------------------------- stop and go on
SHELL_PROMPT = "sh$ "
# The flags of the terminal's mode, printed by the shell: "FLAGS ... END".
SHOW_FLAGS = ("printf 'FLAGS '; stty -a | tr ' ;' '\\n\\n' | "
              "grep -x -E -- '-?(icanon|echo|isig|icrnl|ixon|opost)' | tr '\\n' ' '; echo END")
COOKED_FLAGS = ["echo", "icanon", "icrnl", "isig", "ixon", "opost"]


def shell_command(t, command, answer, end=""):
    """Types `command` at the shell's prompt; returns the pane once it shows
    a line starting with `answer` and ending with `end` (output may come in
    pieces)."""
    def answered(lines):
        row = row_starting(lines, answer)
        return row is not None and row.endswith(end) and lines
    t.send(command, literal=True)
    t.send("Enter")
    return t.wait_for("the answer to %r" % command, answered)


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def shows_keyecho(t, rows):
    """keyecho's screen is up, all of it: the bytes, and rows starting with each of `rows`."""
    def test(lines):
        if len(lines) < 4 or lines[0].rstrip(" ") != "".join(glyph(c) for c in range(64)).rstrip(" "):
            return None
        return all(row_starting(lines, r) for r in rows) and lines
    return t.wait_for("keyecho's screen with %s" % (rows,), test)


def check_pane_modes(t, when, alternate):
    want = {"alternate_on": "1", "cursor_flag": "0", "wrap_flag": "0"} if alternate else \
        {"alternate_on": "0", "cursor_flag": "1", "wrap_flag": "1"}
    modes = {f: t.fmt(f) for f in want}
    if modes != want:
        raise Failure("%s the pane is in %s, wanted %s" % (when, modes, want))


def busy_count(lines):
    row = row_starting(lines, "BUSY ")
    return int(row.split()[1]) if row else 0


def check_suspend(keyecho, case):
    """keyecho started from an interactive shell is stopped with SIGTSTP (as
    job control or `kill -TSTP` does, or the user's Ctrl-Z: case "ctrl-z"):
    the shell's prompt is usable on the normal screen, and after `fg`
    keyecho's screen is back as it was and the program goes on - reading
    keys, or in the middle of a pass ("busy"), which reads none."""
    busy = case == "busy"
    with Tmux("z") as t:
        t.start("env PS1='%s' HISTFILE=/dev/null bash --norc -i" % SHELL_PROMPT)
        t.wait_for("the shell's prompt", lambda lines: row_starting(lines, SHELL_PROMPT.strip()))
        t.send(keyecho_command(keyecho, "xterm-256color", args="--busy" if busy else ""), literal=True)
        t.send("Enter")
        pid = int(t.wait_for("keyecho's screen", lambda lines: row_starting(lines, "PID ")).split()[1])
        wait_ready(t)
        t.send("a", literal=True)
        t.wait_for("a key", lambda lines: row_starting(lines, "KEY 97"))
        if busy:
            t.send("B", literal=True)
            t.wait_for("the pass under way", lambda lines: busy_count(lines) > 0)

        # Ctrl-Z twice, each time brought back with fg: the terminal is sound
        # after each round, not just the first.
        keys_read, last_key = 1, 97
        for round_ in range(2 if case == "ctrl-z" else 1):
            when = " (round %d)" % (round_ + 1)
            if case == "ctrl-z":
                t.send("C-z")  # the terminal's suspend character: the driver sends SIGTSTP
            else:
                os.kill(pid, signal.SIGTSTP)
            t.wait_for("keyecho stopped" + when, lambda lines: process_state(pid) == "T")
            lines = t.wait_for("the shell's report of the stop" + when, lambda lines: any(
                "Stopped" in line for line in lines) and lines)
            if any(line.startswith(("N ", "KEY", "PID ")) for line in lines):
                raise Failure("while keyecho is stopped%s the pane shows its screen:\n%s" % (when, "\n".join(lines)))
            check_pane_modes(t, "while keyecho is stopped" + when, alternate=False)
            lines = shell_command(t, "echo typed-$((6*%d))" % (7 + round_), "typed-%d" % (6 * (7 + round_)))
            if SHELL_PROMPT + "echo typed-$((6*%d))" % (7 + round_) not in lines:
                raise Failure("the shell does not echo what is typed%s:\n%s" % (when, "\n".join(lines)))

            t.send("fg", literal=True)
            t.send("Enter")
            lines = shows_keyecho(t, ("PID %d" % pid,) + (("KEY 66", "N 2", "BUSY ") if busy
                                                          else ("KEY %d" % last_key, "N %d" % keys_read)))
            check_pane_modes(t, "after fg" + when, alternate=True)
            if not busy:
                t.send("Up")  # read as a key, not echoed by the terminal
                keys_read, last_key = keys_read + 1, 5
                lines = t.wait_for("Up after fg" + when, lambda lines: row_starting(lines, "N %d" % keys_read) and lines)
                if row_starting(lines, "KEY ") != "KEY 5" or any("^[" in line for line in lines):
                    raise Failure("after fg%s the keys are not read as keys:\n%s" % (when, "\n".join(lines)))
        if busy:
            going_on = busy_count(lines)
            t.wait_for("the pass going on", lambda lines: busy_count(lines) > going_on)
            os.kill(pid, signal.SIGTERM)
            status = 128 + signal.SIGTERM
        else:
            t.send("q", "q", literal=True)
            status = 0

        # Typed too early, a command would go where keyecho flushes its input.
        t.wait_for("keyecho's end", lambda lines: not os.path.exists("/proc/%d" % pid)
                   or process_state(pid) == "Z")
        lines = shell_command(t, "echo status-$?", "status-")
        if row_starting(lines, "status-") != "status-%d" % status:
            raise Failure("keyecho ended with %r, wanted status-%d" % (row_starting(lines, "status-"), status))
        check_pane_modes(t, "after keyecho ended", alternate=False)
        flags = row_starting(shell_command(t, SHOW_FLAGS, "FLAGS ", end=" END"), "FLAGS ").split()[1:-1]
        if sorted(flags) != COOKED_FLAGS:
            raise Failure("after keyecho ended the terminal's flags are %s" % flags)


def run(argv):
    keyecho, what, *rest = argv
    if what == "screen":
        check_screen(keyecho, rest[0])
    elif what == "keys":
        check_keys(keyecho, rest[0])
    elif what == "resize":
        check_resize(keyecho)
    elif what == "end":
        check_end(keyecho, rest[0])
    elif what == "suspend":
        check_suspend(keyecho, rest[0])
    else:
        raise Failure("unknown check " + what)


if __name__ == "__main__":
    main(run)
