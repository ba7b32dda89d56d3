#!/usr/bin/env python3
"""The rule of directions: each folder includes only the folders it builds on.

Reads every #include "..." of the source tree and fails, naming the file and
the line, where a part reaches one it must not: codepage nothing of ours,
lang only codepage, expr
never dbf, index only dbf, expr, files, lang and codepage, dbf/files/sound never the screen or the terminal, ui never the
terminal or sound, nothing inside runtime/ the composition root, and no
layer anything above it. The replace program's three rooms: the job draws
nothing and knows neither face (no toolkit, present, screen, terminal or
sound, and not the composition root: it reports through the watcher it is
given); the command draws no screen and does not call the screens; the
screens do not call the command. main.cpp sees the two faces only."""
import pathlib
import re
import sys

ALLOWED = {
    "runtime/codepage": {"runtime/codepage"},
    "runtime/lang": {"runtime/lang", "runtime/codepage"},
    "runtime/expr": {"runtime/expr", "runtime/lang", "runtime/codepage"},
    "runtime/files": {"runtime/files", "runtime/lang", "runtime/codepage"},
    "runtime/dbf": {"runtime/dbf", "runtime/files", "runtime/lang", "runtime/codepage"},
    "runtime/index": {"runtime/index", "runtime/dbf", "runtime/expr", "runtime/files", "runtime/lang", "runtime/codepage"},
    "runtime/ui": {"runtime/ui", "runtime/lang", "runtime/codepage"},
    "runtime/terminal": {"runtime/terminal", "runtime/ui", "runtime/lang", "runtime/codepage"},
    "runtime/sound": {"runtime/sound", "runtime/lang", "runtime/codepage"},
    "runtime": {"runtime"},  # the composition root sees every part
    "toolkit": {"toolkit", "runtime"},
    "present": {"present", "toolkit", "runtime"},
    "app/job": {"app/job", "runtime/codepage", "runtime/lang", "runtime/expr", "runtime/files", "runtime/dbf",
                "runtime/index"},
    "app/screens": {"app/screens", "app/job", "present", "toolkit", "runtime"},
    "app/command": {"app/command", "app/job", "runtime/codepage", "runtime/lang", "runtime/expr", "runtime/files",
                    "runtime/dbf", "runtime/index"},
    "main.cpp": {"app/screens", "app/command", "toolkit", "runtime"},
}
# Which of them may include the composition root, runtime/runtime.hpp: what
# sits above the runtime and makes one (not the job, which is handed its parts).
MAKES_A_RUNTIME = {"runtime", "toolkit", "present", "app/screens", "app/command", "main.cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path: str) -> str:
    parts = path.split("/")
    if parts[0] in ("runtime", "app") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def allowed(source: str, target: str) -> bool:
    rules = ALLOWED[folder_of(source)]
    if target == "runtime/runtime.hpp":
        return folder_of(source) in MAKES_A_RUNTIME
    return any(target.startswith(r + "/") for r in rules)


def main() -> int:
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    for folder in ALLOWED:
        paths = [top / folder] if folder.endswith(".cpp") else sorted((top / folder).glob("*.[ch]pp"))
        for path in paths:
            rel = path.relative_to(top).as_posix()
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if m and not allowed(rel, m.group(1)):
                    faults.append(f"{rel}:{number}: {folder_of(rel)} must not include {m.group(1)}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
