#!/usr/bin/env python3
"""Checks that the READMEs name only what exists.

Every `code span` of every tracked README is looked at, and those of four kinds must be
found in the tree:

  a folder or file   `metafileagent/util/`, `qgn/agent_services.h`: a tracked path that is
                     the span, relative to the README's folder or to the top, or ends with it
                     (a public header is named by its include path)
  a program          `bench_rpc`, `fuzz_soap_query`, or a span that a README calls a
                     program or command ("`qavcheck` runs ..."): a target a CMakeLists.txt
                     defines, a script of the tree, or a command on this machine
  a setting          `QAVP_META_PATH`: an upper-case name with an underscore, found in a
                     source, script or build file (not only in READMEs)
  a table            `QPL.QVRAGT`, `WAREHOUSELOG`: an upper-case name written in a table's
                     place (with a dot, or one the README calls a table), found in a source
                     or data file

A settings table's row (a README table with a "default" column whose first cell is a
setting) must give the default the code's settings table gives (`qfn::TextSetting`,
`IntSetting` or `FlagSetting` constants): a number, a flag or a one-word text that differs
is refused; a default written in words ("none: ...", "the system's store") is left alone.

A link to a file of the tree (`[bench/README.md](bench/README.md)`) must reach a tracked
file or folder. The top README's list of the suite's programs (the table under a heading
that names the suite's programs in `bin/`) must name exactly the programs of
`scripts/programs.txt`, and each of those must be one the build makes.

Spans with a placeholder (`<tree>/ATTRLIB`), a wildcard, blanks, an option or an absolute
system path are left alone: they name no one thing of the tree.

  scripts/check-readmes.py               check every README, list what is not found
  scripts/check-readmes.py --self-test   plant a README naming a missing folder, program,
                                         setting and table, a settings table with wrong
                                         defaults, a broken link and a list of programs
                                         that disagrees with scripts/programs.txt, in a
                                         small tree, and make sure each is refused
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CODE_SPAN = re.compile(r"(?<!`)`([^`\n]+)`(?!`)")
FENCE = re.compile(r"^(```|~~~)")
SETTING = re.compile(r"^[A-Z][A-Z0-9]*(_[A-Z0-9]+)+$")
TABLE_WITH_DOT = re.compile(r"^[A-Z][A-Z0-9_]*\.[A-Z][A-Z0-9_]*$")
WORD = re.compile(r"[A-Za-z0-9_]+(?:\.[A-Za-z0-9_]+)*")
UPPER_WORD = re.compile(r"^[A-Z][A-Z0-9_]{3,}$")
PROGRAM_PREFIX = re.compile(r"^(bench|fuzz)_[a-z0-9_]+$")
PATH_LIKE = re.compile(r"^[A-Za-z0-9_.\-]+(/[A-Za-z0-9_.\-]+)*/?$")
TARGET = re.compile(
    r"\b(?:add_executable|add_library|q_program|q_library|q_test|q_fuzz|q_bench|q_plugin)\s*\(\s*"
    r"(?:NAME\s+)?([A-Za-z0-9_.\-]+)")
# The word after a span that says what kind of thing it names.
KIND_AFTER = re.compile(r"^\s*\)?\s*(program|tool|table)s?\b", re.I)
KIND_BEFORE = re.compile(r"\b(program|tool|table)s?\s*$", re.I)
# Folders of a build tree, which a README names as a user finds them after a build.
BUILD_TREE_FOLDERS = ("bin", "lib", "ATTRLIB", "screenshots", "Testing")
# A constant of the code's settings tables: its kind, name (or "="-joined chain) and default.
SETTING_CONSTANT = re.compile(
    r"\b(?:qfn::)?(Int|Flag|Text)Setting\s+\w+\s*\{\s*\"([^\"]+)\"\s*,\s*"
    r"(\"(?:[^\"\\]|\\.)*\"|nullptr|[^,{}]+?)\s*,")
NUMBER_EXPRESSION = re.compile(r"^[0-9xXa-fA-F\s<>*+\-()]+$")
TABLE_ROW = re.compile(r"^\s*\|(.*)\|\s*$")
LINK = re.compile(r"\[[^\]\n]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#+\s")
PROGRAMS_HEADING = re.compile(r"^#+\s.*\bprograms in `bin/`", re.I)
PROGRAMS_LIST = "scripts/programs.txt"
EMPTY_WORDS = ("", "(empty)", "empty", "(none)", "none", "unset", "(unset)", "nothing")
# A number's unit, and what it multiplies by (KB and MB either way).
UNITS = {"KiB": (1024,), "MiB": (1 << 20,), "GiB": (1 << 30,), "TiB": (1 << 40,),
         "KB": (1000, 1024), "MB": (1000000, 1 << 20), "GB": (10 ** 9, 1 << 30)}
TRUE_WORDS = ("y", "yes", "true", "on", "1")
FALSE_WORDS = ("n", "no", "false", "off", "0")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".py", ".sh", ".txt", ".cmake",
                   ".xml", ".json", ".in", ".ini", ".sql", ".atr", ".mdl", ".cfg", ".conf",
                   ".env", ".rc", ".yaml", ".yml", ".tsv", ".csv")


def tracked_files(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True,
                         capture_output=True).stdout.decode()
    return [f for f in out.split("\0") if f]


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = tracked_files(root)
        # Every tracked file and folder, also without a file's extension (a README names a
        # program by its source, `tools/qavmdl_writer`), and every tail of each of them.
        self.paths = set()
        for f in self.files:
            parts = f.split("/")
            for i in range(1, len(parts)):
                self.paths.add("/".join(parts[:i]))
            self.paths.add(f)
            self.paths.add(os.path.splitext(f)[0])
        self.tails = set()
        for p in self.paths:
            parts = p.split("/")
            for i in range(1, len(parts)):
                self.tails.add("/".join(parts[i:]))
        self.readmes = [f for f in self.files
                        if os.path.basename(f).upper().startswith("README") and f.endswith(".md")]
        self.targets = set()
        self.scripts = set()
        self.words = set()
        self.defaults = {}  # setting name -> [(kind, default)]
        for f in self.files:
            if f.endswith((".h", ".hpp", ".cpp", ".cc")):
                for kind, names, value in SETTING_CONSTANT.findall(self.read(f)):
                    default = code_default(kind, value)
                    if default is None:
                        continue
                    for name in names.split("="):
                        self.defaults.setdefault(name, []).append((kind, default))
        for f in self.files:
            base = os.path.basename(f)
            if base == "CMakeLists.txt" or f.endswith(".cmake"):
                text = self.read(f)
                self.targets.update(TARGET.findall(text))
            if f.startswith("scripts/") or f.startswith("tests/") or "/scripts/" in f:
                self.scripts.add(base)
                self.scripts.add(os.path.splitext(base)[0])
            if base.upper().startswith("README"):
                continue
            if f.endswith(SOURCE_SUFFIXES) or base in ("Makefile", "run"):
                for word in WORD.findall(self.read(f)):
                    self.words.add(word)
                    if "." in word:
                        self.words.update(word.split("."))

    def read(self, rel):
        try:
            with open(os.path.join(self.root, rel), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def has_path(self, readme, span):
        span = span.rstrip("/")
        if span.startswith("./"):
            span = span[2:]
        here = os.path.dirname(readme)
        candidates = [os.path.normpath(os.path.join(here, span)), os.path.normpath(span)]
        if any(c in self.paths for c in candidates):
            return True
        return span in self.tails

    def has_program(self, name):
        return (name in self.targets or name in self.scripts or
                shutil.which(name) is not None)

    def mentioned_in_build(self, name):
        """A program a build file makes under a name of its own (a link to another)."""
        return any(re.search(r"\b" + re.escape(name) + r"\b", self.read(f))
                   for f in self.files
                   if os.path.basename(f) == "CMakeLists.txt" or f.endswith(".cmake"))

    def mentions(self, name):
        return name in self.words


def code_default(kind, value):
    """The default a settings constant gives, as a number, a flag or a text; None for an
    unset text or one the check cannot read."""
    value = value.strip()
    if kind == "Text":
        if not value.startswith('"'):
            return None
        return bytes(value[1:-1], "utf-8").decode("unicode_escape")
    if kind == "Flag":
        return {"true": True, "false": False}.get(value)
    if NUMBER_EXPRESSION.match(value):
        try:
            return int(eval(value, {"__builtins__": {}}, {}))  # digits and operators only
        except Exception:
            return None
    return None


def default_problem(kind, default, cell):
    """Why a README's default cell does not give the code's default, or None when it does
    or when it is words the check leaves alone."""
    cell = cell.replace("`", "").strip()
    if kind == "Int":
        m = re.match(r"^(-?0x[0-9a-fA-F]+|-?[0-9][0-9,]*)(?![0-9A-Za-z.])\s*([A-Za-z]*)", cell)
        if not m:
            return None
        written, word = m.group(1).replace(",", ""), m.group(2)
        if word.lower() in ("times", "per", "of", "x"):
            return None  # a rule in words ("16 times the pool's bytes")
        number = int(written, 0)
        unit = UNITS.get(word, (1,))
        if any(number * u == default for u in unit):
            return None
        return f"{m.group(0).strip()} (the code: {default})"
    if kind == "Flag":
        first = cell.split()[0].lower().rstrip(",.;:") if cell.split() else ""
        if first in TRUE_WORDS or first in FALSE_WORDS:
            return None if (first in TRUE_WORDS) == default else \
                f"{cell} (the code: {'Y' if default else 'N'})"
        return None
    if default == "":
        if cell.lower() in EMPTY_WORDS or " " in cell or cell.startswith("("):
            return None
        return f"{cell} (the code: empty)"
    if cell == default or " " in cell or cell.lower() in EMPTY_WORDS or cell.startswith("("):
        return None
    return f"{cell} (the code: {default})"


def ignored(span):
    return (any(c in span for c in " <>*?$=[]{}|~\\\"'") or span.startswith(("-", "/", "http")) or
            span.startswith(("build/", "./")) or span.endswith((".so", ".so.1")) or
            span.split("/")[0] in BUILD_TREE_FOLDERS)


def placeholder(span):
    """`DIR/port`, `JQ/DS`, `HTTP/1.1`: an upper-case first step is a placeholder or a
    protocol's name, not a folder of the tree."""
    first = span.split("/")[0]
    return first.isupper() and len(first) >= 2


def kind_word(line, start, end):
    after = KIND_AFTER.match(line[end:])
    if after:
        return after.group(1).lower()
    before = KIND_BEFORE.search(line[:start])
    if before:
        return before.group(1).lower()
    return None


def table_cells(line):
    m = TABLE_ROW.match(line)
    return [cell.strip() for cell in m.group(1).split("|")] if m else None


def check_defaults(tree, readme):
    """The settings tables' defaults against the code's settings tables."""
    problems = []
    default_column = None
    for number, line in enumerate(tree.read(readme).splitlines(), 1):
        cells = table_cells(line)
        if cells is None:
            default_column = None
            continue
        lowered = [c.lower() for c in cells]
        if "default" in lowered:
            default_column = lowered.index("default")
            continue
        if default_column is None or default_column >= len(cells):
            continue
        name = CODE_SPAN.search(cells[0])
        if not name or not SETTING.match(name.group(1)):
            continue
        known = tree.defaults.get(name.group(1))
        if not known:
            continue
        why = [default_problem(kind, default, cells[default_column]) for kind, default in known]
        if all(w is not None for w in why):
            problems.append(f"{readme}:{number}: `{name.group(1)}` default {why[0]}")
    return problems


def check_readme(tree, readme):
    problems = check_defaults(tree, readme)
    for number, line in prose_lines(tree.read(readme)):
        for m in CODE_SPAN.finditer(line):
            span = m.group(1).strip()
            if not span or ignored(span):
                continue
            kind = kind_word(line, m.start(), m.end())
            where = f"{readme}:{number}"
            if "/" in span and PATH_LIKE.match(span):
                if not tree.has_path(readme, span) and not placeholder(span):
                    problems.append(f"{where}: no folder or file `{span}`")
            elif PROGRAM_PREFIX.match(span) or (kind in ("program", "tool") and
                                                PATH_LIKE.match(span) and "." not in span):
                if not tree.has_program(span):
                    problems.append(f"{where}: no program `{span}`")
            elif TABLE_WITH_DOT.match(span) or (kind == "table" and UPPER_WORD.match(span)):
                if not tree.mentions(span):
                    problems.append(f"{where}: no table `{span}`")
            elif SETTING.match(span):
                if not tree.mentions(span):
                    problems.append(f"{where}: no setting `{span}`")
    return problems


def prose_lines(text):
    """The numbered lines of a README outside its fenced blocks."""
    in_fence = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line.strip()):
            in_fence = not in_fence
            continue
        if not in_fence:
            yield number, line


def check_links(tree, readme):
    """Links to files of the tree reach a tracked file or folder."""
    problems = []
    for number, line in prose_lines(tree.read(readme)):
        for m in LINK.finditer(line):
            target = m.group(1).split("#")[0]
            if not target or re.match(r"^[a-z][a-z0-9+.\-]*:", target):
                continue  # an anchor of the page, or a URL
            path = os.path.normpath(os.path.join(os.path.dirname(readme), target.rstrip("/")))
            if path not in tree.paths:
                problems.append(f"{readme}:{number}: the link to `{target}` reaches no file")
    return problems


def listed_programs(tree):
    names = []
    for line in tree.read(PROGRAMS_LIST).splitlines():
        if line.strip() and not line.startswith("#"):
            names.append(line.split()[0])
    return names


def check_program_list(tree):
    """The top README's table of the suite's programs against scripts/programs.txt."""
    if PROGRAMS_LIST not in tree.paths:
        return []
    listed = listed_programs(tree)
    problems = [f"{PROGRAMS_LIST}: `{name}` is no program the build makes" for name in listed
                if not (tree.has_program(name) or tree.mentioned_in_build(name))]
    shown, where, inside = [], None, False
    for number, line in enumerate(tree.read("README.md").splitlines(), 1):
        if HEADING.match(line):
            inside = bool(PROGRAMS_HEADING.match(line))
            where = where or (number if inside else None)
            continue
        cells = table_cells(line) if inside else None
        if cells:
            name = CODE_SPAN.search(cells[0])
            if name:
                shown.append(name.group(1))
    if where is None:
        return problems + [f"README.md: no list of the suite's programs in `bin/` "
                           f"(a heading naming them, then a table)"]
    for name in listed:
        if name not in shown:
            problems.append(f"README.md:{where}: the programs' list lacks `{name}` "
                            f"({PROGRAMS_LIST} has it)")
    for name in shown:
        if name not in listed:
            problems.append(f"README.md:{where}: the programs' list names `{name}`, which "
                            f"{PROGRAMS_LIST} does not")
    return problems


def check(root):
    tree = Tree(root)
    problems = []
    for readme in tree.readmes:
        problems.extend(check_readme(tree, readme))
        problems.extend(check_links(tree, readme))
    problems.extend(check_program_list(tree))
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as top:
        def write(rel, text):
            path = os.path.join(top, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        write("lib/CMakeLists.txt", "q_program(NAME qavreal SOURCES main.cpp)\n")
        write("lib/main.cpp", 'const char* kSetting = "QAV_REAL_SETTING"; // QPL.REALTAB\n'
              'constexpr qfn::TextSetting kFile{"QAV_FILE", "/index.htm", "served"};\n'
              'constexpr qfn::IntSetting kMax{\n    "QAV_MAX", 64 << 20, 1, 1 << 30, "most"};\n'
              'constexpr qfn::FlagSetting kOn{"QAV_ON=QAV_ON_OLD", true, "on"};\n')
        write("lib/include/lib/api.h", "// api\n")
        write("scripts/programs.txt", "# the suite's programs\nqavreal   the real one\n")
        write("README.md",
              "The `lib/` folder, `lib/api.h`, the `qavreal` program, `QAV_REAL_SETTING` and the\n"
              "`QPL.REALTAB` table exist; see [the source](lib/main.cpp).\n\n"
              "## The suite's programs in `bin/`\n\n| Program | What |\n|---|---|\n"
              "| `qavreal` | the real one |\n\n## Next\n\n"
              "| setting | default | meaning |\n|---|---|---|\n"
              "| `QAV_FILE` | /index.htm | served |\n| `QAV_MAX` | 64 MiB | most |\n"
              "| `QAV_ON_OLD` | `Y` | on |\n| `QAV_REAL_SETTING` | none: words | left alone |\n")
        subprocess.run(["git", "init", "-q", top], check=True)
        subprocess.run(["git", "-C", top, "add", "-A"], check=True)
        if check(top):
            print("check-readmes self-test: a README naming what exists was refused:", check(top))
            return 1
        write("scripts/programs.txt", "qavreal   the real one\nqavlisted   not in the README\n")
        write("lib/README.md",
              "The `nowhere/` folder, the `qavgone` program, `QAV_GONE_SETTING` and the\n"
              "`QPL.GONETAB` table; see [the guide](../docs/guide.md).\n\n"
              "| Setting | Meaning | Default |\n|---|---|---|\n"
              "| `QAV_FILE` | served | /other.htm |\n| `QAV_MAX` | most | 65536 |\n"
              "| `QAV_ON` | on | N |\n")
        subprocess.run(["git", "-C", top, "add", "-A"], check=True)
        found = check(top)
        wanted = ["`nowhere/`", "`qavgone`", "`QAV_GONE_SETTING`", "`QPL.GONETAB`",
                  "`QAV_FILE` default /other.htm", "`QAV_MAX` default 65536",
                  "`QAV_ON` default N", "the link to `../docs/guide.md`",
                  "`qavlisted` is no program", "the programs' list lacks `qavlisted`"]
        missing = [w for w in wanted if not any(w in p for p in found)]
        if missing or len(found) != len(wanted):
            print("check-readmes self-test: expected refusals of", wanted, "got", found)
            return 1
    print("check-readmes self-test: a missing folder, program, setting and table, wrong"
          " defaults of a settings table, a broken link and a list of programs that disagrees"
          " with the tree's are refused")
    return 0


def main():
    if "--self-test" in sys.argv[1:]:
        return self_test()
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"check-readmes: {len(problems)} name(s) or default(s) in READMEs that the tree"
              " does not have", file=sys.stderr)
        return 1
    print("check-readmes: every folder, program, setting and table the READMEs name exists,"
          " and every settings table's default the code's settings give")
    return 0


if __name__ == "__main__":
    sys.exit(main())
