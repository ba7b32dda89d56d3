# The bash completion the package installs, asked in bash as bash asks it:
# the subcommands, the tables of the folder for TABLE, the character and
# memo fields of the table named for FIELD, and the code page names.
# Usage: completion_e2e.py SCRIPT QUORVAN_SAMPLES
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_session import Failure, main  # noqa: E402


def words(script, folder, line):
    """What the completion offers for the command line `line` (the last
    word the one being completed)."""
    parts = line.split(" ")
    program = ("source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _quorvan; printf '%%s\\n' \"${COMPREPLY[@]}\""
               % (script, " ".join("'%s'" % p for p in parts), len(parts) - 1))
    r = subprocess.run(["bash", "-c", program], cwd=folder, capture_output=True, text=True, timeout=20)
    if r.returncode != 0:
        raise Failure("bash said for %r: %s" % (line, r.stderr))
    return sorted(w for w in r.stdout.split("\n") if w)


CASES = [
    ("quorvan re", ["replace", "restore"]),
    ("quorvan replace ", ["CUSTOMER.DBF", "ORDERS.DBF", "PARTS.DBF"]),
    ("quorvan replace CU", ["CUSTOMER.DBF"]),
    ("quorvan replace -n CUSTOMER.DBF N", ["NAME", "NOTES"]),
    ("quorvan replace --filter X CUSTOMER.DBF CI", ["CITY"]),
    ("quorvan replace --codepage=12", ["--codepage=1250", "--codepage=1251", "--codepage=1252", "--codepage=1253",
                                      "--codepage=1254", "--codepage=1255", "--codepage=1256", "--codepage=1257"]),
    ("quorvan replace --dry", ["--dry-run"]),
    ("quorvan restore --l", ["--list"]),
    ("quorvan help re", ["replace", "restore"]),
]


def run(argv):
    script, samples = argv
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([samples, folder], check=True, capture_output=True, timeout=60)
        for line, wanted in CASES:
            got = words(script, folder, line)
            if line.endswith(" N") or line.endswith(" CI"):
                # Fields of the table named: those asked for are among them.
                if not set(wanted) <= set(got):
                    raise Failure("%r offers %s, wanted %s among them" % (line, got, wanted))
                continue
            if got != wanted:
                raise Failure("%r offers %s, wanted %s" % (line, got, wanted))


if __name__ == "__main__":
    main(run, needs_tmux=False)
