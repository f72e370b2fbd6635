# make run   builds and opens the window (installing only what that takes)
# make test  builds everything and runs every test (also under sanitizers)
# make bench builds and runs the benchmarks
# make screenshot  remakes docs/screenshot.png from the window
# Each target installs the Debian packages it needs first.

PRESET := release
BUILD := build/$(PRESET)
# Tests run side by side (see tests/CMakeLists.txt): one more than there are
# cores, since the window's end-to-end tests mostly wait on the X server.
JOBS := $(shell echo $$(($$(nproc) + 1)))

.PHONY: run test deps deps-window configure build test-main test-sanitizers test-fuzz bench screenshot clean

deps:
	@scripts/install-deps.sh

deps-window:
	@scripts/install-deps.sh --window

# The release build is configured the way Debian builds the package (a
# Release build with dpkg-buildflags' hardening flags, packaging/buildflags.sh),
# with our warnings as errors and the tests: the package test packs this
# very build instead of building everything a second time.
BENCH := OFF
TESTS := ON
configure:
	eval "$$(packaging/buildflags.sh $(BUILD))" && cmake --preset $(PRESET) -DBMP565_BENCH=$(BENCH) \
	  -DBMP565_TESTS=$(TESTS) -DCMAKE_CXX_FLAGS="$$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$$LDFLAGS" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$$LDFLAGS"

build: deps
	@$(MAKE) --no-print-directory configure
	cmake --build --preset $(PRESET)

# The window alone, in the same build folder without the tests (a later
# make test adds them and reuses what is built).
run: deps-window
	@$(MAKE) --no-print-directory configure TESTS=OFF BENCH=OFF
	cmake --build --preset $(PRESET) --target bmp565-gui
	@scripts/run-window.sh $(BUILD)/window/bmp565-gui

# The two parts build and run at the same time, so that the cores stay busy
# while one part waits on a single long step (a link, a test, a fuzzer); each
# part's output is shown whole when it ends.
test: deps
	@$(MAKE) --no-print-directory -j2 --output-sync=target test-main test-sanitizers

# CTest on the release build.
test-main: build
	ctest --preset $(PRESET) -j$(JOBS)

# The core and tool tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, in a clang build that also holds the libFuzzer
# targets; then a short fuzzing session with them.
test-sanitizers: deps
	cmake --preset asan-ubsan
	cmake --build --preset asan-ubsan
	ctest --preset asan-ubsan -j$(JOBS)
	@scripts/fuzz-smoke.sh build/asan-ubsan

# The fuzzing session alone, on the sanitizer build.
test-fuzz: deps
	cmake --preset asan-ubsan
	cmake --build --preset asan-ubsan
	@scripts/fuzz-smoke.sh build/asan-ubsan

bench: deps
	@scripts/install-deps.sh hyperfine python3-pil time
	@$(MAKE) --no-print-directory build BENCH=ON
	bench/run.sh $(BUILD)
	bench/memory.sh $(BUILD)
	bench/formats.sh $(BUILD)
	bench/pixel_formats.sh $(BUILD)
	bench/alpha.sh $(BUILD)

screenshot: build
	@scripts/install-deps.sh imagemagick
	scripts/screenshot.sh $(BUILD)/window/bmp565-gui

clean:
	rm -rf build
