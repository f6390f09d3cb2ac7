# Entry points for a fresh Debian 12 machine: `make run` and `make test`.
BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
BENCH_BUILD_DIR ?= build-bench
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 300
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Line tables are all that a failing test's or a sanitizer's stack trace needs; full debug
# information costs about a third of every compile.
DEBUG_INFO ?= -g1

.PHONY: all deps configure build run test asan-test bench fuzz crash-test clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $(DEBUG_INFO) -DNDEBUG" -DTESSEL_WERROR=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Installs what is missing, builds, and opens the application's window.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target orvanti_tessel
	@$(BUILD_DIR)/apps/desktop/app/shell/orvanti_tessel

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its own folder, at -O1
# as the sanitizers advise: unoptimised, the processes of the race tests ran five times longer.
asan-test: deps
	@cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 $(DEBUG_INFO)" -DTESSEL_WERROR=ON -DTESSEL_SANITIZE=ON -DTESSEL_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	@cd $(ASAN_BUILD_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The crash test at length: TRIALS kills of a process writing the dossier (TESSEL_CRASH_SEED
# picks another seed); `make test` runs 200 of them.
TRIALS ?= 1000
crash-test: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target crash_test
	@TESSEL_CRASH_TRIALS=$(TRIALS) $(BUILD_DIR)/libs/tessel-storage/crash_test

# Every benchmark on a Release build of its own, each started once the load has died
# down, then the performance table of all of them (printed, and kept in
# $(BENCH_BUILD_DIR)/performance.md).
bench: deps
	@cmake -S . -B $(BENCH_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSEL_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD_DIR) -j $(JOBS) --target benchmarks orvanti_tessel bare_webkit_window screen_probe write_dossier
	@for b in $(BENCH_BUILD_DIR)/bench/*_bench bench/desktop_launch.sh bench/desktop_open.sh bench/desktop_typing.sh; do \
	  bash scripts/wait_for_quiet.sh; echo "== $$b"; echo "load | $$(cat /proc/loadavg)"; \
	  case $$b in *.sh) bash $$b $(BENCH_BUILD_DIR) ;; *) $$b ;; esac || echo "failed | $$b"; \
	done 2>&1 | tee $(BENCH_BUILD_DIR)/bench.log
	@bash scripts/bench_table.sh $(BENCH_BUILD_DIR)/bench.log >$(BENCH_BUILD_DIR)/performance.md
	@echo "== performance table ($$(nproc) cores, load at the end: $$(cut -d' ' -f1-3 /proc/loadavg))"
	@cat $(BENCH_BUILD_DIR)/performance.md
	@! grep -q '^failed |' $(BENCH_BUILD_DIR)/bench.log

# The fuzzers of fuzz/ (libFuzzer and AddressSanitizer, clang 19) in their own folder, all at once
# for FUZZ_SECONDS each; a crash, leak, hang or escaping exception fails and keeps its input.
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=$(DEBUG_INFO)" -DCMAKE_CXX_COMPILER=clang++-19 -DTESSEL_FUZZ=ON -DTESSEL_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS)
	@bash fuzz/run.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(BENCH_BUILD_DIR) $(FUZZ_BUILD_DIR)
