# The README's examples, run: every code block of README.md that runs the
# program (a line with the word `quorvan` as a command) is run by bash (-e,
# pipefail) in a fresh folder of the sample tables, with the built quorvan
# first on PATH, and must end with exit status 0. An HTML comment on the line
# before a block (a blank line between them is allowed) can say more:
#   <!-- example: after COMMAND -->       COMMAND runs first (and must succeed)
#   <!-- example: exit status N -->       the block must end with N
#   <!-- example: not run, REASON -->     the block is not run (a synopsis, a
#                                          table another program holds, a terminal)
# clauses joined by "; ". A marker that stands before no such block fails.
# Usage: readme_examples.py QUORVAN QUORVAN_SAMPLES README.md
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_session import Failure, main  # noqa: E402

RUNS_THE_PROGRAM = re.compile(r"(^|[\s|;&(])quorvan(\s|$)")
MARKER = re.compile(r"^<!--\s*example:\s*(.*?)\s*-->$")


class Block:
    def __init__(self, line, text, marker):
        self.line, self.text, self.marker = line, text, marker  # marker: the comment's text, or None

    def runs_the_program(self):
        return any(RUNS_THE_PROGRAM.search(l) for l in self.text.splitlines())


def blocks_of(lines):
    """The code blocks of a Markdown text: fenced ones, and indented ones (four
    blanks) that follow a blank line; each with the marker before it, if any.
    Also the markers (line numbers) that stand before no block."""
    blocks, markers = [], {}
    i = 0
    while i < len(lines):
        line = lines[i]
        m = MARKER.match(line.strip())
        if m:
            markers[i] = m.group(1)
            i += 1
            continue
        start = None
        if line.lstrip().startswith("```"):
            fence, start = line[:len(line) - len(line.lstrip())], i
            body = []
            i += 1
            while i < len(lines) and not lines[i].strip().startswith("```"):
                body.append(lines[i][len(fence):] if lines[i].startswith(fence) else lines[i])
                i += 1
            i += 1
        elif line.startswith("    ") and line.strip() and (i == 0 or not lines[i - 1].strip()):
            start = i
            body = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                body.append(lines[i][4:])
                i += 1
            while body and not body[-1].strip():
                body.pop()
        else:
            i += 1
            continue
        before = start - 1
        while before >= 0 and not lines[before].strip():
            before -= 1
        marker = markers.pop(before, None) if before >= 0 else None
        blocks.append(Block(start + 1, "\n".join(body) + "\n", marker))
    return blocks, markers


def plan_of(block):
    """(commands to run first, exit status wanted, or None when not run)."""
    first, status = [], 0
    for clause in filter(None, (c.strip() for c in (block.marker or "").split(";"))):
        if clause.startswith("not run,") and clause[len("not run,"):].strip():
            return first, None
        elif clause.startswith("after "):
            first.append(clause[len("after "):])
        elif re.fullmatch(r"exit status \d+", clause):
            status = int(clause.split()[-1])
        else:
            raise Failure("README.md line %d: the marker %r is not one this test reads" % (block.line, block.marker))
    return first, status


def run(argv):
    if len(argv) != 3:
        raise Failure("usage: readme_examples.py QUORVAN QUORVAN_SAMPLES README.md")
    quorvan, samples, readme = argv
    with open(readme, encoding="utf-8") as f:
        blocks, stray = blocks_of(f.read().splitlines())
    if stray:
        raise Failure("README.md: the example markers on lines %s stand before no code block"
                      % ", ".join(str(n + 1) for n in sorted(stray)))
    examples = [b for b in blocks if b.runs_the_program()]
    for b in blocks:
        if b.marker is not None and not b.runs_the_program():
            raise Failure("README.md line %d: a marked block that does not run quorvan" % b.line)
    if not examples:
        raise Failure("README.md: no example that runs quorvan was found")
    for block in examples:
        first, status = plan_of(block)
        if status is None:
            print("not run (line %d): %s" % (block.line, block.marker))
            continue
        with tempfile.TemporaryDirectory(prefix="qv-readme-") as folder:
            env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                       PATH=os.path.dirname(os.path.abspath(quorvan)) + os.pathsep + os.environ.get("PATH", ""))
            for name in ("QUORVAN_CODEPAGE", "LOCALPATH", "NETPATH", "QUORVAN_TIMES"):
                env.pop(name, None)
            subprocess.run([samples, folder], check=True, timeout=60)
            for command in first:
                r = subprocess.run(["bash", "-c", command], cwd=folder, env=env, capture_output=True, timeout=60)
                if r.returncode != 0:
                    raise Failure("README.md line %d: what runs first, %r, ended with %d\n%s"
                                  % (block.line, command, r.returncode, r.stderr.decode("utf-8", "replace")))
            r = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", block.text], cwd=folder, env=env,
                               capture_output=True, timeout=60)
            if r.returncode != status:
                raise Failure("README.md line %d: the example\n%s ended with exit status %d, not %d\nstdout: %s\n"
                              "stderr: %s" % (block.line, block.text, r.returncode, status,
                                              r.stdout.decode("utf-8", "replace"),
                                              r.stderr.decode("utf-8", "replace")))
            print("ran (line %d): %s" % (block.line, block.text.splitlines()[0]))


if __name__ == "__main__":
    main(run, needs_tmux=False)
