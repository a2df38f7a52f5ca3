#!/usr/bin/env bash
# Checks that the C and C++ lines this branch changes against the merge base with main
# follow .clang-format. Lines it does not touch are left alone, so existing files need no
# mass reformatting first. With no change (a fresh clone of main) there is nothing to check.
set -euo pipefail
cd "$(dirname "$0")/.."

base_ref=${QUENDAL_FORMAT_BASE:-main}
if ! git rev-parse --verify --quiet "$base_ref" >/dev/null; then
  base_ref=origin/main
fi
if ! git rev-parse --verify --quiet "$base_ref" >/dev/null; then
  echo "check-format: no main branch to compare with; nothing to check"
  exit 0
fi
if ! base=$(git merge-base HEAD "$base_ref"); then
  echo "check-format: no merge base of HEAD and $base_ref (a shallow clone?)" >&2
  exit 1
fi

formatter=""
for candidate in clang-format-diff clang-format-diff-14 clang-format-diff-15 clang-format-diff-16; do
  if command -v "$candidate" >/dev/null; then formatter=$candidate; break; fi
done
if [ -z "$formatter" ]; then
  echo "check-format: clang-format-diff not found (Debian package clang-format)" >&2
  exit 1
fi

# Paths not yet reformatted keep their own layout; they are named, not checked.
pending=()
while read -r path; do
  case "$path" in ''|'#'*) continue ;; esac
  pending+=(":(exclude)$path")
done < scripts/format-pending.txt
skipped=$(git diff --name-only "$base" -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
          grep -F -f <(grep -v '^#' scripts/format-pending.txt | sed '/^$/d') || true)
if [ -n "$skipped" ]; then
  echo "check-format: not checked, still in their older layout (scripts/format-pending.txt):"
  printf '  %s\n' $skipped
fi

changes=$(git diff -U0 --no-color "$base" -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' "${pending[@]}")
if [ -z "$changes" ]; then
  echo "check-format: no C or C++ change against $base_ref"
  exit 0
fi
report=$(printf '%s\n' "$changes" | "$formatter" -p1)
if [ -n "$report" ]; then
  printf '%s\n' "$report"
  echo "check-format: the lines above do not follow .clang-format" >&2
  exit 1
fi
echo "check-format: changed lines follow .clang-format"
