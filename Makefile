# The commands of the README: `make test`, `make run`, `make bench` and the front ends'
# `make run-soap`, `make run-sqldriver` and `make run-svcpanel`.
JOBS     ?= $(shell nproc)
GEN      := -G Ninja
TEST_DIR := build/test
OPT_DIR  := build/opt
REL_DIR  := build/release
BENCH_DIR:= build/bench
FUZZ_DIR := build/fuzz
TSAN_DIR := build/tsan

.PHONY: deps test tsan run run-soap run-sqldriver run-svcpanel bench fuzz fuzz-run clean

deps:
	@bash scripts/install-deps.sh

# Every test runs twice: in the sanitizer tree (Debug, ASan+UBSan), and in an optimised
# tree built as users' programs are (-O3, as the Release trees of `make run` and `make
# bench`, with RelWithDebInfo's debug lines) but with assertions on (the flags below leave
# NDEBUG out). scripts/test-trees.sh builds the optimised tree
# while the sanitizer tree's tests run. Each run reports its skips; under CI a skip fails.
# Both trees keep line tables only (-g1): enough for the sanitizers' reports and for
# backtraces, at a fraction of the disk of full debug information. The optimised tree
# compiles only the benchmarks a test starts; the sanitizer tree compiles them all.
# TSAN_BESIDE=1 (CI, before `make tsan`) configures the ThreadSanitizer tree too and builds
# it after the optimised tree, beside the tests, so that `make tsan` finds it built.
OPT_FLAGS := -O3 -g1
test: deps
	cmake -S . -B $(TEST_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_SANITIZE=ON \
	  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
	cmake -S . -B $(OPT_DIR) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDAL_TEST_BENCHES=OFF \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(OPT_FLAGS)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(OPT_FLAGS)"
	$(if $(TSAN_BESIDE),$(TSAN_CONFIGURE))
	@bash scripts/test-trees.sh $(TEST_DIR) $(OPT_DIR) $(JOBS) $(if $(TSAN_BESIDE),$(TSAN_DIR))

# The tests of every subsystem whose tests start threads (all but the filter's, s07), built
# with ThreadSanitizer in a tree of their own; CI runs them after `make test`, and so
# should a change to a subsystem's threads (`make tsan TSAN_LABELS='^s34$'` runs one
# subsystem's). Like the optimised tree it compiles only the benchmarks a test starts and
# keeps line tables only (-g1). The window tests (q_gui_test) are not part of this tree:
# Qt itself is not built with ThreadSanitizer.
TSAN_LABELS ?= ^s(0[1-689]|[1-5][0-9])$$
TSAN_CONFIGURE = cmake -S . -B $(TSAN_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_TSAN=ON \
	  -DQUENDAL_TEST_BENCHES=OFF -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
tsan: deps
	$(TSAN_CONFIGURE)
	cmake --build $(TSAN_DIR) -j $(JOBS)
	rm -f $(TSAN_DIR)/Testing/skipped.txt $(TSAN_DIR)/Testing/failures.*
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan-suppressions.txt \
	  ctest -j $(JOBS) -L '$(TSAN_LABELS)' --output-on-failure --timeout 600 || \
	  { bash $(CURDIR)/scripts/report-failures.sh keep . ThreadSanitizer Testing/failures; \
	    bash $(CURDIR)/scripts/report-skips.sh .; \
	    bash $(CURDIR)/scripts/report-failures.sh show Testing/failures; exit 1; }
	@bash scripts/report-skips.sh $(TSAN_DIR)

run: deps
	cmake -S . -B $(REL_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Release -DQUENDAL_TESTS=OFF
	cmake --build $(REL_DIR) -j $(JOBS)
	@bash scripts/run.sh $(REL_DIR)

# The front ends, each in the optimised tree with only the targets its script starts.
SOAP_TARGETS      := qopserver qlb_dataserver_double lb_peer opsctl enumwatch newwatch showwatch \
                     dropwatch qcl_messages qcl_situation_messages
SQLDRIVER_TARGETS := qlbtool qlb_dataserver_double lb_peer
SVCPANEL_TARGETS  := svcpanel svcpanel_strings test_service qreg_install_home setuprtlib

run-soap: deps
	cmake -S . -B $(REL_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Release -DQUENDAL_TESTS=OFF
	cmake --build $(REL_DIR) -j $(JOBS) --target $(SOAP_TARGETS)
	@bash scripts/run-soap.sh $(REL_DIR)

run-sqldriver: deps
	cmake -S . -B $(REL_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Release -DQUENDAL_TESTS=OFF
	cmake --build $(REL_DIR) -j $(JOBS) --target $(SQLDRIVER_TARGETS)
	@bash scripts/run-sqldriver.sh $(REL_DIR)

run-svcpanel: deps
	cmake -S . -B $(REL_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Release -DQUENDAL_TESTS=OFF
	cmake --build $(REL_DIR) -j $(JOBS) --target $(SVCPANEL_TARGETS)
	@bash scripts/run-svcpanel.sh $(REL_DIR)

bench: deps
	@bash scripts/install-deps.sh scripts/packages.txt scripts/packages-bench.txt
	cmake -S . -B $(BENCH_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Release -DQUENDAL_TESTS=OFF -DQUENDAL_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@bash scripts/bench.sh $(BENCH_DIR)

fuzz: deps
	@bash scripts/install-deps.sh scripts/packages-fuzz.txt
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_TESTS=OFF -DQUENDAL_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS)

# Runs every fuzz target for FUZZ_TIME seconds, FUZZ_JOBS at a time, from its saved corpus
# (fuzz/<target>/corpus.tar.gz, unpacked into the fuzz build), then minimises what it had
# and found and packs that into the archive again.
FUZZ_TIME ?= 600
FUZZ_JOBS ?= 4
fuzz-run: fuzz
	@bash scripts/fuzz-run.sh -m -t $(FUZZ_TIME) -j $(FUZZ_JOBS) -b $(FUZZ_DIR)

clean:
	rm -rf build
