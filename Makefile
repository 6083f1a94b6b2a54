# The two everyday commands: `make run` and `make test`.
BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test deps configure build pictures bench clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@cd $(BUILD)/figures && ../prismel

test: build
	@scripts/run-tests $(BUILD)

pictures: build
	@scripts/make-pictures $(BUILD)

bench: deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPRISMEL_TESTS=OFF -DPRISMEL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target benches
	@bench/run build-bench

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz build-bench
