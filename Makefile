# Quarvel: `make run` builds and starts the window, `make test` builds and runs every test.
.PHONY: all deps configure build run test test-asan bench fuzz clean

all: build

deps:
	@./scripts/install-deps

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default

run: build
	./build/app/quarvel

test: build
	ctest --preset default

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/asan/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan

bench: build
	./scripts/run-benchmarks build

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	./scripts/run-fuzzers build-fuzz $${FUZZ_SECONDS:-60}

clean:
	rm -rf build build-asan build-fuzz
