# Quarvel: `make run` builds and starts the window, `make test` builds and runs every test.
.PHONY: all deps test-deps configure build run test test-asan test-clang check coverage bench fuzz deb clean

all: build

deps:
	@./scripts/install-deps

test-deps:
	@./scripts/install-deps test

# `make run` needs neither GoogleTest nor Google Benchmark: a fresh build folder is configured
# without tests and benchmarks; one that `make test` made keeps them.
configure: deps
	@if [ -f build/CMakeCache.txt ]; then cmake build >/dev/null; else cmake --preset app >/dev/null; fi

build: configure
	@cmake --build build

run: build
	./build/app/quarvel

test: test-deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default
	ctest --preset default

test-asan: test-deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/asan/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan

# The same suite built by clang (build-clang/), so code that only one compiler accepts shows.
test-clang: test-deps
	@./scripts/install-deps fuzz
	@cmake --preset clang >/dev/null
	@cmake --build --preset clang
	ctest --preset clang

# The tree laid out by .clang-format and clang-tidy's checks (.clang-tidy) without a warning, on
# the compile commands of the default build.
check: test-deps
	@./scripts/install-deps check
	@cmake --preset default >/dev/null
	@cmake --build --preset default
	./scripts/check-code build

# Line coverage of the product code by the whole suite: build-coverage/coverage/index.html and a
# summary per file on standard output.
coverage: test-deps
	@./scripts/install-deps coverage
	@cmake --preset coverage >/dev/null
	@cmake --build --preset coverage
	@find build-coverage -name '*.gcda' -delete
	ctest --preset coverage
	@mkdir -p build-coverage/coverage
	gcovr --root $(CURDIR) --object-directory build-coverage --filter '$(CURDIR)/(app|cli|iconkit|platform)/' \
	  --gcov-ignore-parse-errors --html-details build-coverage/coverage/index.html --print-summary \
	  --txt build-coverage/coverage/summary.txt
	@tail -n 3 build-coverage/coverage/summary.txt

bench: test-deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default
	./scripts/run-benchmarks build

fuzz: deps
	@./scripts/install-deps fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	./scripts/run-fuzzers build-fuzz $${FUZZ_SECONDS:-60}

# The Debian packages quarvel and quarvel-cli, built from a clean copy of the committed tree in
# build-deb/ and checked with lintian; the .deb files land in build-deb/.
deb:
	@./scripts/install-deps deb
	./scripts/make-deb

clean:
	rm -rf build build-asan build-clang build-coverage build-fuzz build-deb build-deb-chroot-*
