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
OPT_FLAGS := -O3 -g1
test: deps
	cmake -S . -B $(TEST_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_SANITIZE=ON \
	  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
	cmake -S . -B $(OPT_DIR) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDAL_TEST_BENCHES=OFF \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(OPT_FLAGS)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(OPT_FLAGS)"
	@bash scripts/test-trees.sh $(TEST_DIR) $(OPT_DIR) $(JOBS)

# The tests of every subsystem whose tests start threads, built with ThreadSanitizer in a
# tree of their own; outside `make test` and CI's budget, run before landing changes to a
# subsystem's threads (`make tsan TSAN_LABELS='^s34$'` runs one subsystem's). The service
# manager's core (s48, s49) is free of Qt and runs here; the window tests (q_gui_test) are
# not part of this tree: Qt itself is not built with ThreadSanitizer.
TSAN_LABELS ?= ^s(0[1-6]|0[89]|1[0-2]|1[5-9]|2[0-9]|3[0-6]|38|4[45789]|56)$$
tsan: deps
	cmake -S . -B $(TSAN_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_TSAN=ON
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan-suppressions.txt \
	  ctest -j $(JOBS) -L '$(TSAN_LABELS)' --output-on-failure --timeout 600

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
