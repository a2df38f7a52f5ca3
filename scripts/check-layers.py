#!/usr/bin/env python3
"""Checks that every folder includes only what scripts/layers.txt allows it.

Each #include "..." of a C or C++ file is resolved to the file it names: next to the
including file, or a public header (<folder>/include/<path>). A header of another folder
must belong to one that the including folder may use, directly or through the folders
those may use in turn. A file belongs to the longest folder of the list that holds it; a
file in no listed folder fails the check, so that a new folder is placed on purpose.

  scripts/check-layers.py              check the tree, list every include that runs up
  scripts/check-layers.py --graph      print which folder includes which, with counts
  scripts/check-layers.py --self-test  plant an upward include in a small tree and make
                                       sure the check refuses it
"""
import os
import re
import subprocess
import sys
import tempfile
from collections import defaultdict

ROOT = os.path.normpath(os.path.join(os.environ.get("QUENDAL_LAYERS_ROOT") or
                                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")))
LAYERS = os.path.join(ROOT, "scripts", "layers.txt")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
SKIPPED_DIRS = {"build", ".git", "corpus"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_layers():
    """folder -> set of folders it may use directly, in file order."""
    allowed = {}
    with open(LAYERS, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, _, rest = line.partition(":")
            name = name.strip().rstrip("/")
            uses = {u.rstrip("/") for u in rest.split()}
            if name in allowed:
                sys.exit(f"{LAYERS}:{number}: {name} is listed twice")
            allowed[name] = uses
    for name, uses in allowed.items():
        for used in uses:
            if used != "*" and used not in allowed and used != TEST_FOLDER:
                sys.exit(f"{LAYERS}: {name} uses {used}, which is not listed")
    return allowed


def closure(allowed):
    """folder -> every folder it may include, itself among them ('*': all)."""
    reach = {}
    for name in allowed:
        seen, todo = {name}, [name]
        while todo:
            for used in allowed.get(todo.pop(), ()):
                if used not in seen:
                    seen.add(used)
                    todo.append(used)
        reach[name] = seen
    return reach


TEST_PARTS = ("tests", "testing")
TEST_FOLDER = "(tests)"


def is_test_code(path):
    """Tests and fakes inside a folder (not the top-level tests/ folders themselves)."""
    return any(part in TEST_PARTS for part in path.split("/")[1:-1])


def owner(path, folders):
    """The longest listed folder that holds path (relative to the root), or None."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def source_files():
    for directory, dirs, files in os.walk(ROOT):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("."))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), ROOT)


def public_headers(files):
    """'gnxhost/foo.h' -> ['dataprovider/x/include/gnxhost/foo.h', ...]"""
    headers = defaultdict(list)
    for path in files:
        parts = path.split("/")
        if "include" in parts:
            at = len(parts) - 1 - parts[::-1].index("include")
            headers["/".join(parts[at + 1:])].append(path)
    return headers


def resolve(including, name, headers):
    """The files an include may name: next to the including file, else public headers."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if os.path.isfile(os.path.join(ROOT, beside)):
        return [beside]
    return headers.get(name, [])


def self_test():
    """A tree of two folders: the lower one's header included from above passes, the
    upper one's included from below fails."""
    files = {
        "scripts/layers.txt": "low:\nhigh: low\n",
        "low/include/low/low.h": "#pragma once\n",
        "high/include/high/high.h": '#pragma once\n#include "low/low.h"\n',
        "low/src/low.cpp": '#include "low/low.h"\n',
    }
    planted = ("low/src/planted.cpp", '#include "high/high.h"\n')
    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)

        def check():
            env = dict(os.environ, QUENDAL_LAYERS_ROOT=root)
            return subprocess.run([sys.executable, os.path.abspath(__file__)], env=env,
                                  capture_output=True, text=True)

        for path, text in files.items():
            write(path, text)
        clean = check()
        write(*planted)
        dirty = check()
    if clean.returncode != 0:
        print("check-layers self-test: a tree without upward includes failed:\n" + clean.stdout)
        return 1
    if dirty.returncode == 0 or "low/src/planted.cpp:1" not in dirty.stdout:
        print("check-layers self-test: the planted upward include passed:\n" + dirty.stdout)
        return 1
    print("check-layers self-test: a planted upward include fails the check")
    return 0


def main():
    if "--self-test" in sys.argv[1:]:
        return self_test()
    graph = "--graph" in sys.argv[1:]
    verbose = "--verbose" in sys.argv[1:]
    allowed = read_layers()
    reach = closure(allowed)
    files = list(source_files())
    headers = public_headers(files)
    edges = defaultdict(int)
    problems = []
    for path in files:
        folder = owner(path, allowed)
        if folder is None:
            problems.append(f"{path}: in no folder of scripts/layers.txt (add its folder there)")
            continue
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            name = match.group(1)
            targets = resolve(path, name, headers)
            owners = {owner(t, allowed) for t in targets} - {None}
            if not owners or folder in owners:
                continue
            line = text.count("\n", 0, match.start()) + 1
            for target in sorted(owners):
                edges[(folder + (" (tests)" if is_test_code(path) else ""), target)] += 1
                if verbose:
                    print(f"{path}:{line}: {name} -> {target}")
            may = reach[folder] | (reach.get(TEST_FOLDER, set()) if is_test_code(path) else set())
            fine = "*" in may or any(t in may for t in owners)
            if not fine:
                problems.append(f"{path}:{line}: includes \"{name}\" of {' or '.join(sorted(owners))}, "
                                f"which {folder} may not use")
    if graph:
        for (a, b), n in sorted(edges.items()):
            print(f"{a} -> {b}  {n}")
        return 0
    for p in problems:
        print(f"check-layers: {p}")
    if problems:
        print(f"check-layers: {len(problems)} include(s) against scripts/layers.txt")
        return 1
    print(f"check-layers: {len(files)} files, every include within its layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
