#!/usr/bin/env python3
"""The rule of directions: each folder includes only the folders it builds on.

Reads every #include "..." of the source tree and fails, naming the file and
the line, where a part reaches one it must not: codepage nothing of ours,
lang only codepage, expr
never dbf, index only dbf, expr, files, lang and codepage, dbf/files/sound never the screen or the terminal, ui never the
terminal or sound, nothing inside runtime/ the composition root, and no
layer anything above it."""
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
    "app": {"app", "present", "toolkit", "runtime"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path: str) -> str:
    parts = path.split("/")
    if parts[0] == "runtime" and len(parts) > 2:
        return "runtime/" + parts[1]
    return parts[0]


def allowed(source: str, target: str) -> bool:
    rules = ALLOWED[folder_of(source)]
    if target == "runtime/runtime.hpp":
        return folder_of(source) not in {k for k in ALLOWED if k.startswith("runtime/")}
    return any(target.startswith(r + "/") for r in rules)


def main() -> int:
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    for folder in ALLOWED:
        for path in sorted((top / folder).glob("*.[ch]pp")):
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
