# make run   builds and opens the window
# make test  builds everything and runs every test (also under sanitizers)
# make bench builds and runs the benchmarks
# make screenshot  remakes docs/screenshot.png from the window
# Each target installs the Debian packages it needs first.

PRESET := release
BUILD := build/$(PRESET)
# Tests run side by side (see tests/CMakeLists.txt): as many as there are cores.
JOBS := $(shell nproc)

.PHONY: run test deps build test-main test-sanitizers test-fuzz bench screenshot clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

run: build
	@scripts/run-window.sh $(BUILD)/window/bmp565-gui

# The three parts build and run at the same time, so that the cores stay busy
# while one part waits on a single long step (a link, a test, a fuzzer); each
# part's output is shown whole when it ends.
test: deps
	@$(MAKE) --no-print-directory -j3 --output-sync=target test-main test-fuzz test-sanitizers

# CTest on the release build.
test-main: build
	ctest --preset $(PRESET) -j$(JOBS)

# A short libFuzzer session (clang's own build, the `fuzz` preset).
test-fuzz: deps
	@scripts/fuzz-smoke.sh

# The core and tool tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitizers: deps
	cmake --preset asan-ubsan
	cmake --build --preset asan-ubsan
	ctest --preset asan-ubsan -j$(JOBS)

bench: deps
	@scripts/install-deps.sh hyperfine python3-pil time
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)
	bench/run.sh $(BUILD)
	bench/memory.sh $(BUILD)
	bench/formats.sh $(BUILD)
	bench/pixel_formats.sh $(BUILD)

screenshot: build
	@scripts/install-deps.sh imagemagick
	scripts/screenshot.sh $(BUILD)/window/bmp565-gui

clean:
	rm -rf build
