# The comparison bench/pass_vs_c.sh prints (that script builds the programs
# and documents how to run it): every way of doing the job as a process of its
# own, the runs of the different ways interleaved so that the machine's noise
# falls on all of them alike, each output checked against the C yardstick's.
#
# Usage: pass_vs_c.py BUILD WORK SIZES RUNS TMUX_RUNS KINDS [PAGES]
#   BUILD      the build folder (quorvan, bench/quorvan_c_loop, bench/quorvan_pass_probe,
#              bench/quorvan_bench_table)
#   WORK       a scratch folder (the tables are written and removed there)
#   SIZES      record counts, e.g. 100000,1000000,10000000
#   RUNS       runs of each way per table
#   TMUX_RUNS  runs of the program in tmux per size (uniform table only; 0: none)
#   KINDS      uniform,varied (bench/bench_table.h)
#   PAGES      code pages the pass also runs on (a .cpg file beside a copy of the
#              table; its text is ASCII, so every page leaves the same bytes), e.g.
#              UTF-8,1252; empty: none
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
FILTER = "'STREET' $ UPPER(NOTES)"
JOB = ["NOTES", "Street", "St."]
# What a .cpg file says for each page the pass is run on.
CPG = {"UTF-8": "UTF-8", "1252": "ANSI 1252"}


def table_bytes(records):
    return 32 + 6 * 32 + 1 + 130 * records + 1


def synced(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(fd)
    finally:
        os.close(fd)


def fresh_copy(source, target):
    """A copy of the pristine table, on the disk before the timed run starts,
    so that no way pays for writing back the copy's pages."""
    if os.path.exists(target):
        os.unlink(target)
    shutil.copyfile(source, target)
    synced(target)


def digest(path):
    """The file's bytes but for the header's date (bytes 1 to 3), which each
    way sets to the day it runs."""
    h = hashlib.blake2b(digest_size=16)
    with open(path, "rb") as f:
        first = f.read(4)
        h.update(first[:1])
        while True:
            block = f.read(8 << 20)
            if not block:
                return h.hexdigest()
            h.update(block)


def timed(argv):
    """Runs argv under quorvan_measure; returns wall seconds (fork to reaped),
    CPU seconds (user + system of it and of every child it reaped: the
    program's writer children count), peak RSS (KiB, the largest of the
    process and those children), stdout, and the end on the system clock."""
    figures = os.path.join(WORK, "measured.json")
    err_path = os.path.join(WORK, "stderr.txt")
    with open(err_path, "w") as err:
        r = subprocess.run([MEASURE, figures] + argv, stdout=subprocess.PIPE, stderr=err)
    m = json.load(open(figures)) if r.returncode == 0 else {"status": -1}
    if m["status"] != 0:
        sys.exit("pass_vs_c: %s failed (%d): %s" % (" ".join(argv), m["status"], open(err_path).read().strip()))
    return {"wall": m["wall_s"], "cpu": m["user_s"] + m["sys_s"], "rss": m["maxrss_kib"],
            "out": r.stdout.decode(), "ended_ns": m["end_ns"]}


class Way:
    """One way of doing the job: how to set up a run, the command, and what
    its figures are."""

    def __init__(self, key, label, prepare, command, table=None, after=None, checked=True):
        self.key, self.label = key, label
        self.prepare, self.command, self.table, self.after = prepare, command, table, after
        self.checked = checked
        self.runs = []


def page_key(page):
    return "p" + page.replace("-", "").lower()


def ways_for(build, master, work, pages):
    quorvan = os.path.join(build, "quorvan")
    c_loop = os.path.join(build, "bench", "quorvan_c_loop")
    probe = os.path.join(build, "bench", "quorvan_pass_probe")
    table = os.path.join(work, "T.DBF")
    backup = os.path.join(work, "T.$$$")
    copy = os.path.join(work, "COPY.DBF")

    def prepare_table():
        fresh_copy(master, table)
        if os.path.exists(backup):
            os.unlink(backup)  # the command's copy is timed, not the removal of an old one

    def prepare_cp():
        if os.path.exists(copy):
            os.unlink(copy)

    def sync_copy(run):
        start = time.perf_counter()
        synced(copy)
        run["sync"] = time.perf_counter() - start

    def prepare_page(page):
        name = os.path.join(work, page_key(page).upper())

        def prepare():
            fresh_copy(master, name + ".DBF")
            with open(name + ".cpg", "w") as f:
                f.write(CPG.get(page, page) + "\n")
        return prepare, name + ".DBF"

    def command_figures(run):
        # From the backup's rename (its ctime: the copy is complete and on the
        # disk) to the end of the process: the pass, the close and its
        # fdatasync, the summary, the exit. The clock of file times is coarse:
        # against strace's time of the rename the ctime came 4-6 ms early, so
        # this errs that much long.
        run["after_backup"] = (run["ended_ns"] - os.stat(backup).st_ctime_ns) / 1e9
        told = json.loads(run["out"])
        run["json_s"] = told["seconds"]
        run["json_backup_s"] = told["backup_seconds"]
        run["json_pass_s"] = told["pass_seconds"]

    def probe_figures(run):
        told = json.loads(run["out"])
        run["inner"] = told["seconds"]
        run["page"] = told["page"]

    def c_figures(run):
        run["inner"] = json.loads(run["out"])["seconds"]

    cli = [quorvan, "replace", "--json"]
    paged = []
    for page in pages:
        prepare, path = prepare_page(page)
        key = page_key(page)
        paged += [Way(key, "pass on " + page, prepare, [probe, "pass", path], path, after=probe_figures),
                  Way(key + "_f", "pass on %s with filter" % page, prepare, [probe, "pass", path, FILTER], path,
                      after=probe_figures)]
    return [
        Way("c", "C loop + fdatasync", prepare_table, [c_loop, table] + JOB, table, after=c_figures),
        Way("c_nosync", "C loop, no fdatasync", prepare_table, [c_loop, "--no-sync", table] + JOB, table,
            after=c_figures),
        Way("c_tuned", "tuned C loop", prepare_table, [c_loop, "--tuned", table] + JOB, table, after=c_figures),
        Way("cp", "cp", prepare_cp, ["/bin/cp", master, copy], after=sync_copy, checked=False),
        Way("engine", "engine alone", prepare_table, [probe, "engine", table], table, after=probe_figures),
        Way("pass", "pass (app::run_pass, no screen)", prepare_table, [probe, "pass", table], table,
            after=probe_figures),
        Way("pass_f", "pass with filter (run_pass)", prepare_table, [probe, "pass", table, FILTER], table,
            after=probe_figures),
        Way("cli", "quorvan replace, whole", prepare_table, cli + [table] + JOB + ["--overwrite-backup"], table,
            after=command_figures),
        Way("cli_f", "quorvan replace -f, whole", prepare_table,
            cli + ["-f", FILTER, table] + JOB + ["--overwrite-backup"], table, after=command_figures),
        Way("cli_n", "quorvan replace --dry-run", prepare_table, cli + ["--dry-run", table] + JOB, table,
            checked=False),
    ] + paged


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def measure(build, records, kind, runs, pages):
    master = os.path.join(WORK, "MASTER%d%s.DBF" % (records, "V" if kind == "varied" else ""))
    maker = os.path.join(build, "bench", "quorvan_bench_table")
    subprocess.run([maker] + (["--varied"] if kind == "varied" else []) + [str(records), master], check=True)
    ways = ways_for(build, master, WORK, pages)
    reference = None
    try:
        for rep in range(runs):
            # A different order each round, so that no way always follows the same one.
            order = ways[rep % len(ways):] + ways[:rep % len(ways)]
            for way in order:
                way.prepare()
                os.sync()  # nothing of ours left to write back while the run is timed
                run = timed(way.command)
                if way.after:
                    way.after(run)
                if way.table and way.checked and rep == 0:
                    d = digest(way.table)
                    if way.key == "c":
                        reference = d
                    elif reference is not None and d != reference:
                        sys.exit("pass_vs_c: %s left other bytes than the C loop (%s records, %s)"
                                 % (way.label, records, kind))
                way.runs.append(run)
                print("  %s %s %-34s run %d: %.3f s" % (records, kind, way.label, rep + 1, run["wall"]),
                      file=sys.stderr)
        # The first round checks against the C loop, which runs first in it.
    finally:
        for name in ["T.DBF", "T.$$$", "COPY.DBF"] + [page_key(p).upper() + e for p in pages for e in (".DBF", ".cpg")]:
            path = os.path.join(WORK, name)
            if os.path.exists(path):
                os.unlink(path)
    return {w.key: w for w in ways}, master


def tmux_figures(build, master, records, runs):
    r = subprocess.run([sys.executable, os.path.join(HERE, "replace_tmux.py"), os.path.join(build, "quorvan"),
                        master, str(records), str(runs)], capture_output=True, text=True)
    if r.returncode != 0:
        print("pass_vs_c: the tmux runs failed: %s" % r.stderr.strip(), file=sys.stderr)
        return None
    return dict((k, float(v)) for k, v in (item.split("=") for item in r.stdout.split()))


def spread(xs):
    m = median(xs)
    return "%3.0f%%" % (100 * (max(xs) - min(xs)) / m) if len(xs) > 1 and m > 0 else "   -"


def main():
    global WORK, MEASURE
    build, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    MEASURE = os.path.join(build, "bench", "quorvan_measure")
    sizes = [int(x) for x in sys.argv[3].split(",") if x]
    runs, tmux_runs = int(sys.argv[4]), int(sys.argv[5])
    kinds = [k for k in sys.argv[6].split(",") if k]

    pages = [p for p in (sys.argv[7] if len(sys.argv) > 7 else "").split(",") if p]

    rows, notes, summary = [], [], {}
    fixed = None  # the tmux window on a table of 1,000 records: the cue and the question, the pass next to nothing
    if tmux_runs > 0:
        small = os.path.join(WORK, "SMALL.DBF")
        subprocess.run([os.path.join(build, "bench", "quorvan_bench_table"), "1000", small], check=True)
        t = tmux_figures(build, small, 1000, max(tmux_runs, 3))
        os.unlink(small)
        if t:
            fixed = t["window_s"]
            rows.append((1000, "uniform", "in tmux, to the question", fixed, "   -", float("nan"), t["cpu_s"],
                         t["hwm_kib"], "the fixed part: form's Enter to the question (the cue and the question)"))
    for records in sizes:
        need = 3 * table_bytes(records)
        free = shutil.disk_usage(WORK).free
        if free < need:
            notes.append("%d records skipped: %.1f GB free in %s, 3x the table needs %.1f GB"
                         % (records, free / 1e9, WORK, need / 1e9))
            continue
        for kind in kinds:
            ways, master = measure(build, records, kind, runs, pages)
            c = median([r["wall"] for r in ways["c_tuned"].runs])

            def row(label, xs, cpu=None, rss=None, what=""):
                rows.append((records, kind, label, median(xs), spread(xs), median(xs) / c,
                             median(cpu) if cpu else None, max(rss) if rss else None, what))

            def of(key, field="wall"):
                return [r[field] for r in ways[key].runs]

            row("C loop + fdatasync", of("c"), of("c", "cpu"), of("c", "rss"), "process: the plain loop")
            row("C loop, no fdatasync", of("c_nosync"), of("c_nosync", "cpu"), of("c_nosync", "rss"), "process")
            row("tuned C loop", of("c_tuned"), of("c_tuned", "cpu"), of("c_tuned", "rss"),
                "process: + sync_file_range per block, as the engine (the yardstick)")
            row("cp", of("cp"), of("cp", "cpu"), of("cp", "rss"), "process")
            cps = [r["wall"] + r["sync"] for r in ways["cp"].runs]
            row("cp + fdatasync", cps, what="cp, then fdatasync of the copy")
            row("engine alone", of("engine"), of("engine", "cpu"), of("engine", "rss"), "process")
            row("pass, no screen", of("pass"), of("pass", "cpu"), of("pass", "rss"), "process: app::run_pass")
            row("pass, no screen, -f", of("pass_f"), of("pass_f", "cpu"), of("pass_f", "rss"),
                "process: run_pass, filtered")
            for page in pages:
                k = page_key(page)
                row("pass on " + page, of(k), of(k, "cpu"), of(k, "rss"), "process: run_pass, a .cpg says " + page)
                row("pass on %s, -f" % page, of(k + "_f"), of(k + "_f", "cpu"), of(k + "_f", "rss"),
                    "process: run_pass, filtered")
            row("headless (quorvan replace)", of("cli"), of("cli", "cpu"), of("cli", "rss"),
                "process, with its backup copy")
            row("  of it after the backup", of("cli", "after_backup"), what="pass + close + exit")
            row("  its backup_seconds", of("cli", "json_backup_s"), what="the command's JSON: the backup copy")
            row("  its pass_seconds", of("cli", "json_pass_s"), what="the command's JSON: first record to closed")
            row("headless -f", of("cli_f"), of("cli_f", "cpu"), of("cli_f", "rss"), "process, with backup")
            row("  of it after the backup", of("cli_f", "after_backup"), what="pass + close + exit")
            row("  its pass_seconds", of("cli_f", "json_pass_s"), what="the command's JSON: first record to closed")
            row("headless --dry-run", of("cli_n"), of("cli_n", "cpu"), of("cli_n", "rss"),
                "process: no backup, no writes")
            yard = median(cps) + c
            summary[(records, kind)] = {
                "c": c, "c_plain": median(of("c")), "pass": median(of("pass")), "pass_f": median(of("pass_f")),
                "cli": median(of("cli")), "cli_after": median(of("cli", "after_backup")),
                "cli_pass": median(of("cli", "json_pass_s")), "cli_f_pass": median(of("cli_f", "json_pass_s")),
                "cli_f_after": median(of("cli_f", "after_backup")), "yard": yard,
                "rss_cli": max(of("cli", "rss")), "rss_pass": max(of("pass", "rss")),
                "json": median(of("cli", "json_s")),
                "cpu_c": median(of("c_tuned", "cpu")), "cpu_pass": median(of("pass", "cpu")),
                "cpu_pass_f": median(of("pass_f", "cpu")),
                "pages": dict((p, (median(of(page_key(p))), median(of(page_key(p) + "_f")))) for p in pages),
            }
            if tmux_runs > 0 and kind == "uniform":
                t = tmux_figures(build, master, records, tmux_runs)
                if t:
                    rows.append((records, kind, "in tmux, to the question", t["window_s"], "   -",
                                 t["window_s"] / c, t["cpu_s"], t["hwm_kib"],
                                 "form's Enter to the question: the backup copy, the pass, the cue, the question"))
                    if fixed is not None:
                        rows.append((records, kind, "  of it the pass", t["window_s"] - fixed, "   -",
                                     (t["window_s"] - fixed) / c, None, None,
                                     "without the fixed part (the 1,000-record run)"))
                    rows.append((records, kind, "in tmux, to the last write", t["write_s"], "   -",
                                 t["write_s"] / c, None, None, "the table's mtime: without its sync"))
                    rows.append((records, kind, "  its backup copy", t["copy_s"], "   -", t["copy_s"] / c, None,
                                 None, "the program's own figure (QUORVAN_TIMES): backup_seconds"))
                    rows.append((records, kind, "  its pass", t["pass_s"], "   -", t["pass_s"] / c, None, None,
                                 "QUORVAN_TIMES pass_seconds: first record to closed and synced"))
                    summary[(records, kind)]["tmux"] = t
            os.unlink(master)

    print()
    print("%-9s %-8s %-27s %9s %6s %8s %8s %9s  %s" % ("records", "table", "way", "seconds", "spread", "x tuned",
                                                    "CPU s", "peak RSS", "what"))
    for records, kind, label, s, sp, x, cpu, rss, what in rows:
        print("%-9d %-8s %-27s %9.4f %6s %7.2fx %8s %9s  %s" % (
            records, kind, label, s, sp, x, "%.3f" % cpu if cpu is not None else "-",
            "%.1f MiB" % (rss / 1024) if rss is not None else "-", what))
    for n in notes:
        print("note:", n)

    if summary:
        print()
        print("Against the goals (medians; the yardstick is the tuned C loop):")
        for (records, kind), f in sorted(summary.items()):
            print("  %d %s: tuned C loop %.3f s (the plain one %.3f s)" % (records, kind, f["c"], f["c_plain"]))
            print("    the command after its backup/tuned: %.2fx by its pass_seconds, %.2fx by the backup's ctime"
                  " (goal 1.05); with -f %.2fx; whole/(cp+fdatasync + tuned) %.2fx"
                  % (f["cli_pass"] / f["c"], f["cli_after"] / f["c"], f["cli_f_pass"] / f["c"], f["cli"] / f["yard"]))
            if "tmux" in f:
                # The screens copy the backup after the form: the program's own figure leaves it out.
                print("    the full-screen pass by its own pass_seconds (no backup, cue or question): /tuned %.2fx"
                      " (goal 1.15); its backup copy %.3f s" % (f["tmux"]["pass_s"] / f["c"], f["tmux"]["copy_s"]))
                if fixed is not None:
                    print("      from outside: the window less its cue and question (%.3f s) and its backup copy:"
                          " /tuned %.2fx" % (fixed, (f["tmux"]["window_s"] - fixed - f["tmux"]["copy_s"]) / f["c"]))
            print("    pass/tuned %.2fx; filtered/unfiltered pass %.2fx (goal 1.5)"
                  % (f["pass"] / f["c"], f["pass_f"] / f["pass"]))
            for page, (plain, filtered) in f["pages"].items():
                print("    on %s: pass/CP437 pass %.2fx (goal 1.1), filtered/unfiltered %.2fx (goal 1.5)"
                      % (page, plain / f["pass"], filtered / plain))
            print("    peak RSS: the command %.1f MiB (goal 16), the pass %.1f MiB;"
                  " CPU: pass %.2fx, filtered pass %.2fx the tuned C loop's"
                  % (f["rss_cli"] / 1024, f["rss_pass"] / 1024, f["cpu_pass"] / f["cpu_c"],
                     f["cpu_pass_f"] / f["cpu_c"]))
    print("""
seconds: median wall time of %d runs of a whole process (fork to reaped, bench/measure.c), runs of all the ways of one
  table interleaved, each on a fresh copy of the table already on the disk, the page cache warm and
  nothing left to write back when it starts; spread = (max - min) / median of those runs.
x tuned: against the tuned C loop (bench/c_loop.c --tuned: memchr + memcmp, sync_file_range of each
  block written, fdatasync at the end) on the same table. Every way that writes left the same bytes
  as the plain C loop (checked on the first round).
CPU s: user + system of the process and the children it reaped (the program writes its blocks of records
  through a writer process of its own), from wait4 (bench/measure.c); peak RSS: the largest of them (for tmux: VmHWM of quorvan).
engine alone = the table engine by itself (bench/passes.hpp: typed API, string_view::find, no watcher);
pass = app::run_pass with the command line's watcher cost, the table opened and closed as the command does,
  no backup (bench/pass_probe.cpp); -f: with the filter %s.
headless = `quorvan replace --json TABLE NOTES Street St. --overwrite-backup` (no old backup present):
  exec, open, the backup copy (synced, renamed), the pass, the close with fdatasync, the summary, exit.
  "after the backup" = from the backup's ctime (its rename) to the process's end: the command's pass
  without its backup copy (file times are coarse: it errs 4-6 ms long, checked against strace);
  backup_seconds and pass_seconds are the command's own figures in its JSON.
pass on PAGE = the pass on a copy of the table with a .cpg file naming PAGE beside it (the filter
  turned into that page, UPPER() in it too).
tmux = bench/replace_tmux.py (the real program in an 80x25 pane, sound off); its times are as it explains.
""" % (runs, FILTER))


if __name__ == "__main__":
    main()
