# The two commands of the README: `make run` and `make test`. Both run setup first.
SHELL := /bin/bash
BUILD := build
CMAKE_BUILD_TYPE ?= RelWithDebInfo

.PHONY: setup ui host shell build run test test-sanitizers bench fuzz package clean

setup:
	@scripts/setup

ui: setup
	npm run --workspace ui build

shell: ui
	cmake -S shell -B $(BUILD)/shell -G Ninja -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) -DTAVRO_WERROR=ON >/dev/null
	cmake --build $(BUILD)/shell

build: shell

run: build
	scripts/run

test: build
	scripts/test-all

# The shell's display-free suites again under AddressSanitizer + UBSan and
# ThreadSanitizer, each in a build folder of its own. CI runs it after `make test`.
test-sanitizers: setup
	scripts/test-sanitizers

bench: build
	scripts/bench

# Each fuzzer for FUZZ_SECONDS (default 300) from its committed seed corpus.
FUZZ_SECONDS ?= 300
fuzz: setup
	scripts/fuzz $(FUZZ_SECONDS)

# A Debian package of the app (build/package/tavro_<version>_<arch>.deb).
package: build
	cd $(BUILD)/shell && cpack -G DEB

clean:
	rm -rf $(BUILD) ui/dist
