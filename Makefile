# Thin wrapper around CMake. `make run` and `make test` install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench asan docs clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The program alone, not the tests and benchmarks beside it.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target tessio
	$(BUILD)/app/tessio $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSIO_SANITIZE=ON
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --output-on-failure -j $(JOBS)

bench: build
	@scripts/install-bench-deps
	bench/run.sh

# tesslib's API reference as HTML, in $(BUILD)/docs/html (doxygen comes with deps).
docs: configure
	@cmake --build $(BUILD) --target docs

clean:
	rm -rf $(BUILD) build-asan
