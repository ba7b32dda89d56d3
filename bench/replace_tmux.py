# The real quorvan binary in a tmux pane (80x25, TERM=xterm-256color, sound and
# animations off) driven by send-keys through the same screens as the headless
# benchmark, with the pass timed from outside. Run by bench/replace_vs_cp.sh.
#
# Usage: replace_tmux.py QUORVAN TABLE RECORDS [RUNS]
# Each run copies TABLE (the uniform benchmark table) into a fresh folder as
# PEOPLE.DBF, synced to the disk, and takes:
#   backup_s  the filter's Enter sent to "Enter field to search:" seen: the
#             exclusive open, the form drawn
#   window_s  the form's last key (Enter after "St.") sent to "Do another
#             replacement?" seen: the check of the form, the backup copy
#             (synced; the screens make it just before the pass), the pass,
#             the table written back and synced, the sound cue (its tones
#             last ~0.1-0.17 s even with QUORVAN_SOUND=off), the question drawn
#   write_s   the same key sent to the table's last change (its mtime): the
#             pass and the writes of the close, without its sync and the cue
#   cpu_s     the CPU time (user + system) over that window of the program
#             and of the children it waited for: the table engine writes the
#             blocks of records through a writer process of its own (forked
#             at the first block, ended when the table closes), whose time the
#             kernel adds to the program's cutime and cstime once it is reaped
#             (/proc/PID/stat fields 16 and 17); so cpu_s = self_cpu_s + child_cpu_s
#   self_cpu_s, child_cpu_s  the two parts: utime + stime, cutime + cstime
#   box_s     the first capture showing the progress box to the last one
#   hwm_kib   the program's peak resident memory (VmHWM) at the question
#   copy_s, pass_s  the program's own figures (QUORVAN_TIMES names a file it
#             writes them to): its backup copy, and its pass from the first
#             record to the table closed and synced (no backup, cue or question
#             in it), as the command's JSON tells backup_seconds and pass_seconds
# and prints one line of the medians: records=N runs=R backup_s=... poll_ms=...
# (poll_ms: how long one capture of the pane takes, the resolution of the times).
import filecmp
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from tmux_session import Failure, Tmux  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """The process's own CPU time and that of its reaped children, in seconds."""
    # After the ")" of the name the fields start at field 3 (state): utime,
    # stime, cutime, cstime are fields 14 to 17, so 11 to 14 here.
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return ((int(fields[11]) + int(fields[12])) / TICKS,  # utime, stime
            (int(fields[13]) + int(fields[14])) / TICKS)  # cutime, cstime


def vm_hwm_kib(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise Failure("no VmHWM for process %d" % pid)


def synced(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(fd)
    finally:
        os.close(fd)


def occurrences(path, texts, record=130, header=225):
    """How often each text occurs in the records, read a block of whole
    records at a time (none of the texts crosses a record's end)."""
    counts = [0] * len(texts)
    with open(path, "rb") as f:
        f.seek(header)
        while True:
            block = f.read(record * 65536)
            if not block:
                return counts
            for i, text in enumerate(texts):
                counts[i] += block.count(text)


def showing(lines, text):
    return any(text in line for line in lines)


def wait_quickly(t, text, limit=120.0):
    """Captures the pane without pausing until `text` shows; returns the time
    it was first seen, the captures taken, and whether the progress box (its
    top row over the table's values) was seen, first and last."""
    end = time.monotonic() + limit
    captures, box_first, box_last = 0, None, None
    while True:
        lines = t.lines()
        seen = time.monotonic()
        captures += 1
        if showing(lines, text):
            return seen, captures, box_first, box_last
        if len(lines) > 11 and "Delivery to" in lines[11]:
            box_first = box_first or seen
            box_last = seen
        if seen > end:
            raise Failure("gave up waiting for %r; the pane shows:\n%s" % (text, "\n".join(lines)))


def one_run(quorvan, table, records):
    with tempfile.TemporaryDirectory(prefix="quorvan-tmux-") as folder, Tmux("b") as t:
        people = os.path.join(folder, "PEOPLE.DBF")
        shutil.copyfile(table, people)
        synced(people)  # the pass's fdatasync then writes the pass's changes, not this copy
        # exec: the pane's process is quorvan itself.
        times = os.path.join(folder, "times.json")
        t.start("cd %s && exec env TERM=xterm-256color LANG=C.UTF-8 QUORVAN_SOUND=off QUORVAN_ANIMATION=0 "
                "QUORVAN_TIMES=%s %s" % (folder, times, quorvan))
        t.wait_for("the title screen", lambda lines: showing(lines, "Veldrane"))
        pid = int(t.fmt("pane_pid"))
        if open("/proc/%d/comm" % pid).read().strip() != os.path.basename(quorvan)[:15]:
            raise Failure("the pane runs %s, not quorvan" % open("/proc/%d/comm" % pid).read().strip())
        t.wait_for("the file list", lambda lines: showing(lines, "PEOPLE.DBF"))  # after the title's 2 s
        t.send("Enter")
        t.wait_for("the filter", lambda lines: showing(lines, "Enter a Filter (optional):"))

        sent = time.monotonic()
        t.send("Enter")
        form_seen, _, _, _ = wait_quickly(t, "Enter field to search:")
        backup_s = form_seen - sent

        t.send("NOTES", "Enter", "F", "Enter", "Street", "Enter", "St.")
        t.wait_for("the replacement typed", lambda lines: any(
            "Enter replacement value:" in line and "St." in line for line in lines))
        cpu_before = cpu_seconds(pid)
        sent, sent_wall = time.monotonic(), time.time()
        t.send("Enter")
        seen, captures, box_first, box_last = wait_quickly(t, "Do another replacement?")
        window_s = seen - sent
        write_s = os.stat(people).st_mtime_ns / 1e9 - sent_wall
        cpu_after = cpu_seconds(pid)
        self_cpu_s, child_cpu_s = cpu_after[0] - cpu_before[0], cpu_after[1] - cpu_before[1]
        hwm = vm_hwm_kib(pid)
        poll_ms = 1000 * window_s / captures

        told = json.load(open(times))
        t.send("N", literal=True)
        t.wait_for("the closing banner", lambda lines: showing(lines, "Quorvan - Brassmoor"), limit=30)
        street, st = occurrences(people, (b"Street", b"12 Main St., back door"))
        if street != 0 or st != records // 10 * 3 + min(records % 10, 3):
            raise Failure("the table is not as the pass should leave it")
        if not filecmp.cmp(os.path.join(folder, "PEOPLE.$$$"), table, shallow=False):
            raise Failure("the backup is not the table as it was")
        box_s = box_last - box_first if box_first else 0.0
        return {"backup_s": backup_s, "window_s": window_s, "write_s": write_s,
                "cpu_s": self_cpu_s + child_cpu_s, "self_cpu_s": self_cpu_s, "child_cpu_s": child_cpu_s,
                "box_s": box_s, "hwm_kib": hwm, "poll_ms": poll_ms,
                "copy_s": told["backup_seconds"], "pass_s": told["pass_seconds"]}


def main():
    quorvan, table, records = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    if shutil.which("tmux") is None:
        print("replace_tmux.py: tmux is not installed", file=sys.stderr)
        sys.exit(2)
    try:
        results = [one_run(quorvan, table, records) for _ in range(runs)]
    except Failure as e:
        print("replace_tmux.py:", e, file=sys.stderr)
        sys.exit(1)
    medians = {k: statistics.median(r[k] for r in results) for k in results[0]}
    print("records=%d runs=%d " % (records, runs) + " ".join(
        "%s=%s" % (k, ("%d" % v) if k == "hwm_kib" else ("%.4f" % v)) for k, v in medians.items()))


if __name__ == "__main__":
    main()
