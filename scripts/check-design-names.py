#!/usr/bin/env python3
"""Lists the class and function names of the design documents that the product code lacks.

The design documents name the code's classes and functions in `code spans`, so that a
reader who follows a document finds its code under the same name. A span is taken as
such a name when it is

  a qualified name     `CMalvoObject::SetQRPEnvironment` (each part is looked for)
  a call               `processFileName(file, record)`, `InitThreadNLS()`
  a class              `CQvrloginApp`: C, a capital, a small letter

and the name mixes small and capital letters (settings such as `QUENDAL_HOME` and
programs such as `newwatch` are other kinds of span). A name is found when it is a whole
identifier, in the same case, of a tracked C or C++ file outside the tests, fuzz targets
and benchmarks.

Names that cannot apply here (an interface of another system, a framework's own member)
are listed in scripts/design-names-allowed.txt, one a line with its reason after "#"; an
allowed name that the code now has is reported too, so that the list stays short.

  scripts/check-design-names.py DOCS               list what DOCS names and the code lacks;
                                                   1 when anything is listed
  scripts/check-design-names.py --self-test        plant documents naming a present and a
                                                   missing name in a small tree, and make
                                                   sure only the missing one is listed
DOCS is the folder of the design documents (*.md); QUENDAL_DESIGN_DOCS names it when no
argument does.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.environ.get("QUENDAL_NAMES_ROOT") or
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
ALLOWED = os.path.join(ROOT, "scripts", "design-names-allowed.txt")
SOURCE_PATTERNS = ["*.c", "*.cc", "*.cpp", "*.h", "*.hpp", "*.inc"]
# Test code does not count: a name only a test has is not the product's.
NOT_PRODUCT = re.compile(r"(^|/)(tests?|testing|fuzz|bench)(/|$)")
SPAN = re.compile(r"`([^`\n]+)`")
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
CALL = re.compile(r"\(.*\)$")
CLASS = re.compile(r"^C[A-Z][a-z]")
TOKEN = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def MixedCase(name):
    return re.search("[a-z]", name) is not None and re.search("[A-Z]", name) is not None


def NamesOf(span):
    """The class and function names a code span gives, or none."""
    span = span.strip()
    call = CALL.search(span) is not None
    if call:
        span = CALL.sub("", span)
    parts = span.split("::")
    if not all(IDENTIFIER.match(part) for part in parts):
        return []
    if len(parts) == 1 and not call and not CLASS.match(span):
        return []
    return [part for part in parts if MixedCase(part)]


def DocumentNames(docs):
    """name -> "file:line" of its first mention."""
    names = {}
    paths = sorted(glob.glob(os.path.join(docs, "*.md")))
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                for span in SPAN.findall(line):
                    for name in NamesOf(span):
                        names.setdefault(name, "%s:%d" % (os.path.basename(path), number))
    return names, len(paths)


def CodeIdentifiers():
    files = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--"] + SOURCE_PATTERNS,
                           check=True, capture_output=True).stdout.decode().split("\0")
    identifiers = set()
    for name in files:
        if not name or NOT_PRODUCT.search(name):
            continue
        try:
            with open(os.path.join(ROOT, name), encoding="utf-8", errors="replace") as f:
                identifiers.update(TOKEN.findall(f.read()))
        except OSError:
            continue  # tracked but deleted in the work tree
    return identifiers


def ReadAllowed():
    """name -> reason; a line without a reason is refused."""
    allowed, faults = {}, []
    if not os.path.exists(ALLOWED):
        return allowed, faults
    with open(ALLOWED, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            name, _, reason = line.partition("#")
            name, reason = name.strip(), reason.strip()
            if not IDENTIFIER.match(name) or not reason:
                faults.append("%s:%d: want 'Name  # reason'" % (ALLOWED, number))
                continue
            allowed[name] = reason
    return allowed, faults


def Check(docs):
    if not docs or not os.path.isdir(docs):
        print("check-design-names: no folder of design documents (give DOCS or set "
              "QUENDAL_DESIGN_DOCS): %r" % docs, file=sys.stderr)
        return 2
    names, documents = DocumentNames(docs)
    if documents == 0:
        print("check-design-names: no *.md in %s" % docs, file=sys.stderr)
        return 2
    identifiers = CodeIdentifiers()
    allowed, faults = ReadAllowed()
    missing = sorted(name for name in names if name not in identifiers and name not in allowed)
    stale = sorted(name for name in allowed if name in identifiers)
    for fault in faults:
        print(fault)
    for name in missing:
        print("missing  %-40s %s" % (name, names[name]))
    for name in stale:
        print("allowed but present  %s" % name)
    print("check-design-names: %d names in %d documents, %d missing, %d allowed, %d stale" %
          (len(names), documents, len(missing), len(allowed), len(stale)))
    return 1 if missing or stale or faults else 0


def SelfTest():
    with tempfile.TemporaryDirectory() as top:
        tree = os.path.join(top, "tree")
        docs = os.path.join(top, "docs")
        for folder in ("scripts", "lib/src", "lib/tests"):
            os.makedirs(os.path.join(tree, folder))
        os.makedirs(docs)
        with open(os.path.join(docs, "a.md"), "w", encoding="utf-8") as f:
            f.write("`CPresentDlg::RunIt(x)` and `CTestOnlyDlg` and `lostCall()`;\n"
                    "`CWindowsOnly` and `QUENDAL_HOME`, `newwatch`, `plainWord`.\n")
        with open(os.path.join(tree, "lib/src/a.cpp"), "w", encoding="utf-8") as f:
            f.write("class CPresentDlg { void RunIt(); };\n// lostcall, in another case\n")
        with open(os.path.join(tree, "lib/tests/a_test.cpp"), "w", encoding="utf-8") as f:
            f.write("class CTestOnlyDlg {};\n")
        with open(os.path.join(tree, "scripts/design-names-allowed.txt"), "w") as f:
            f.write("CWindowsOnly  # a class of another system\n")
        subprocess.run(["git", "-C", tree, "init", "-q"], check=True)
        subprocess.run(["git", "-C", tree, "add", "."], check=True)
        run = subprocess.run([sys.executable, os.path.abspath(__file__), docs],
                             env=dict(os.environ, QUENDAL_NAMES_ROOT=tree),
                             capture_output=True, text=True)
        listed = re.findall(r"^missing\s+(\S+)", run.stdout, re.M)
        if run.returncode != 1 or listed != ["CTestOnlyDlg", "lostCall"]:
            print("check-design-names self-test: wanted CTestOnlyDlg and lostCall listed, "
                  "got (%d):\n%s%s" % (run.returncode, run.stdout, run.stderr))
            return 1
    print("check-design-names self-test: a name only tests have, or in another case, is "
          "listed; a present or allowed one is not")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return SelfTest()
    if len(argv) > 2:
        print(__doc__)
        return 2
    return Check(argv[1] if len(argv) == 2 else os.environ.get("QUENDAL_DESIGN_DOCS"))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
