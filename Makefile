# The everyday commands: `make run` and `make test`; `make install` and
# `make package` for a system.
BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX   ?= /usr/local

WEB_BUILD ?= build-web

.PHONY: web web-serve deps-web run test deps deps-run configure build programs pictures bench install package test-package clean

# What building and running need, and what the tests add.
deps-run:
	@scripts/install-deps run

deps:
	@scripts/install-deps test

configure: deps
	@cmake -S . -B $(BUILD) -DPRISMEL_WEB_BUILD=$(abspath $(WEB_BUILD)) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the programs and the figures; an up-to-date build says nothing.
programs: deps-run
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@scripts/quiet-build $(BUILD) -j $(JOBS) --target programs

run: programs
	@cd $(BUILD)/figures && ../prismel

test: build web
	@scripts/run-tests $(BUILD)

install: deps-run
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@scripts/quiet-build $(BUILD) -j $(JOBS) --target programs manuals icon
	@cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	@cd $(BUILD) && cpack -G DEB

# The package installed, run headless and removed again (needs root or sudo).
test-package: build
	@scripts/test-package $(BUILD)

pictures: build
	@scripts/make-pictures $(BUILD)

bench: deps web
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPRISMEL_TESTS=OFF -DPRISMEL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target benches
	@bench/run build-bench
	@node bench/web.mjs build-bench $(WEB_BUILD)

# The page and the node twin, built with emscripten into $(WEB_BUILD).
deps-web:
	@scripts/install-deps web

web: deps-web
	@NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@NODE_PATH=/usr/share/nodejs scripts/quiet-build $(WEB_BUILD) -j $(JOBS) --target web

# The page on this machine only, at http://127.0.0.1:$(WEB_PORT)/
WEB_PORT ?= 8080
web-serve: web
	@echo "Serving $(WEB_BUILD) at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C ends)"
	@python3 -m http.server --bind 127.0.0.1 --directory $(WEB_BUILD) $(WEB_PORT)

clean:
	rm -rf $(WEB_BUILD) $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz build-bench
