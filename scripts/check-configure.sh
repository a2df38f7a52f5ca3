#!/usr/bin/env bash
# Configures the trees that `make run`, `make bench` and `make fuzz` build, without
# building them: a CMake line that only holds when tests are built (a property set on a
# test-only target, say) would otherwise break those commands on a fresh machine unseen.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
configure() {
  local name=$1
  shift
  if ! cmake -S . -B "$scratch/$name" -G Ninja "$@" >"$scratch/$name.log" 2>&1; then
    cat "$scratch/$name.log" >&2
    echo "check-configure: the $name tree does not configure" >&2
    exit 1
  fi
}
configure release -DCMAKE_BUILD_TYPE=Release -DQUENDAL_TESTS=OFF
# The front ends' commands build only their own targets in that tree: each must be one
# there, not only in a tree with tests.
targets=$(make -s --no-print-directory \
  --eval 'front-end-targets: ; @echo $(SOAP_TARGETS) $(SQLDRIVER_TARGETS) $(SVCPANEL_TARGETS)' \
  front-end-targets)
for target in $targets; do
  if ! ninja -C "$scratch/release" -t query "$target" >/dev/null 2>&1; then
    echo "check-configure: the release tree has no target $target (make run-soap," \
      "run-sqldriver or run-svcpanel builds it)" >&2
    exit 1
  fi
done
configure bench -DCMAKE_BUILD_TYPE=Release -DQUENDAL_TESTS=OFF -DQUENDAL_BENCH=ON
configure fuzz -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_TESTS=OFF -DQUENDAL_FUZZ=ON
echo "check-configure: the release, bench and fuzz trees configure; the release tree has the front ends' targets"
