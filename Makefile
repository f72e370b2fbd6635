# make run   builds and opens the window
# make test  builds everything and runs every test (also under sanitizers)
# make bench builds and runs the benchmarks
# make screenshot  remakes docs/screenshot.png from the window
# Each target installs the Debian packages it needs first.

PRESET := release
BUILD := build/$(PRESET)

.PHONY: run test deps build test-main test-sanitizers test-fuzz bench screenshot clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

run: build
	@scripts/run-window.sh $(BUILD)/window/bmp565-gui

test: build
	ctest --preset $(PRESET)
	@scripts/fuzz-smoke.sh
	cmake --preset asan-ubsan
	cmake --build --preset asan-ubsan
	ctest --preset asan-ubsan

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
