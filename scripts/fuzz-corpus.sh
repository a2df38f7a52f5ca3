#!/usr/bin/env bash
# The saved corpus of a fuzz target is one archive, fuzz/<target>/corpus.tar.gz: a ustar
# archive of plain files, packed so that the same inputs always give the same bytes (names
# sorted, no time, owner or mode of the packing machine, gzip without name or time).
#
#   scripts/fuzz-corpus.sh pack <target>           folds fuzz/<target>/corpus/ into the
#                                                  archive (a loose file replaces an entry
#                                                  of its name) and removes the directory
#   scripts/fuzz-corpus.sh unpack <target> <dir>   writes the archive's inputs into <dir>
#   scripts/fuzz-corpus.sh count <target>          prints the number of inputs
#   scripts/fuzz-corpus.sh pack-all                packs every target with a loose corpus
#   scripts/fuzz-corpus.sh replace <target> <dir>  makes the inputs of <dir> the whole
#                                                  corpus (what a minimising run keeps)
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 pack <target> | unpack <target> <dir> | count <target> | pack-all | replace <target> <dir>" >&2
  exit 2
}

die() {
  echo "$0: $*" >&2
  exit 1
}

# A target is a directory fuzz/<name>/ with a plain name.
check_target() {
  [[ $1 =~ ^[a-z0-9_]+$ ]] || die "'$1' is not a fuzz target name"
  [ -d "fuzz/$1" ] || die "no fuzz target fuzz/$1/"
}

# Only plain files with plain names may go into a corpus (the test run's reader refuses
# the whole archive otherwise).
check_inputs() {
  local dir=$1 entry name
  shopt -s dotglob nullglob
  for entry in "$dir"/*; do
    name=${entry##*/}
    [ -f "$entry" ] && [ ! -L "$entry" ] || die "$entry: not a plain file"
    [ ${#name} -le 100 ] || die "$entry: a name longer than 100 bytes"
    [[ $name =~ ^[A-Za-z0-9._+-]+$ ]] || die "$entry: a name outside [A-Za-z0-9._+-]"
  done
  shopt -u dotglob nullglob
}

# Writes the files of $1 into the archive $2, replacing it only once the new one is whole.
write_archive() {
  local dir=$1 archive=$2
  local count
  count=$(find "$dir" -mindepth 1 -maxdepth 1 -type f | wc -l)
  [ "$count" -gt 0 ] || die "no inputs in $dir for $archive"
  (cd "$dir" && find . -mindepth 1 -maxdepth 1 -type f -printf '%f\0' | LC_ALL=C sort -z |
    tar --null --no-recursion -T - --format=ustar --mtime=@0 --owner=0 --group=0 \
      --numeric-owner --mode=0644 -cf -) | gzip -n -9 >"$archive.part"
  mv "$archive.part" "$archive"
  echo "$count"
}

unpack_into() {
  local archive=$1 dir=$2
  mkdir -p "$dir"
  tar -xzf "$archive" -C "$dir" --no-same-owner --no-same-permissions
}

pack() {
  local target=$1
  check_target "$target"
  local loose=fuzz/$target/corpus archive=fuzz/$target/corpus.tar.gz
  [ -d "$loose" ] || [ -f "$archive" ] || die "fuzz/$target has neither corpus/ nor corpus.tar.gz"
  local staging=$scratch/$target
  mkdir "$staging"
  [ -f "$archive" ] && unpack_into "$archive" "$staging"
  if [ -d "$loose" ]; then
    check_inputs "$loose"
    find "$loose" -mindepth 1 -maxdepth 1 -type f -exec cp -p -t "$staging" {} +
  fi
  local count
  count=$(write_archive "$staging" "$archive")
  rm -rf "$loose"
  echo "$target: $count inputs in $archive"
}

replace() {
  local target=$1 dir=$2
  check_target "$target"
  [ -d "$dir" ] || die "no directory $dir"
  check_inputs "$dir"
  local count
  count=$(write_archive "$dir" "fuzz/$target/corpus.tar.gz")
  echo "$target: $count inputs in fuzz/$target/corpus.tar.gz"
}

count() {
  local target=$1
  check_target "$target"
  [ -f "fuzz/$target/corpus.tar.gz" ] || die "no archive fuzz/$target/corpus.tar.gz"
  tar -tzf "fuzz/$target/corpus.tar.gz" | wc -l
}

[ $# -ge 1 ] || usage
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
case $1 in
  pack) [ $# -eq 2 ] || usage; pack "$2" ;;
  unpack)
    [ $# -eq 3 ] || usage
    check_target "$2"
    [ -f "fuzz/$2/corpus.tar.gz" ] || die "no archive fuzz/$2/corpus.tar.gz"
    unpack_into "fuzz/$2/corpus.tar.gz" "$3"
    ;;
  count) [ $# -eq 2 ] || usage; count "$2" ;;
  replace) [ $# -eq 3 ] || usage; replace "$2" "$3" ;;
  pack-all)
    [ $# -eq 1 ] || usage
    packed=0
    for loose in fuzz/*/corpus; do
      [ -d "$loose" ] || continue
      target=${loose#fuzz/}
      pack "${target%/corpus}"
      packed=$((packed + 1))
    done
    echo "$packed corpora packed"
    ;;
  *) usage ;;
esac
