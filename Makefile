# Top-level entry points. Everything is built by CMake in two trees:
#   build/board  the firmware (arm-none-eabi), images and object modules
#   build/host   the same sources on the host port, with the host tests
SHELL := bash
JOBS  ?= $(shell nproc)
IMAGE ?= chroma
BOARD := build/board
HOST  := build/host

.PHONY: all deps board host test run bench debug clean

all: board
	rm -rf dist/images dist/modules
	cmake --install $(BOARD) --prefix dist >/dev/null
	@echo "dist/: $$(find dist -type f | wc -l) files"

deps:
	@tools/setup-deps

$(BOARD)/CMakeCache.txt: | deps
	cmake -S . -B $(BOARD) -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=Release

$(HOST)/CMakeCache.txt: | deps
	cmake -S . -B $(HOST) -DCMAKE_BUILD_TYPE=Debug

board: deps $(BOARD)/CMakeCache.txt
	cmake --build $(BOARD) -j $(JOBS)

host: deps $(HOST)/CMakeCache.txt
	cmake --build $(HOST) -j $(JOBS)

# Both trees' tests run even when the first has failures; the exit status reports either.
test: all host
	@rc=0; \
	ctest --test-dir $(HOST) -j $(JOBS) --output-on-failure || rc=1; \
	ctest --test-dir $(BOARD) -j $(JOBS) --output-on-failure || rc=1; \
	exit $$rc

# pulsar has no console output: its LED changes are shown, decoded from the emulator's trace.
RUN_pulsar = --trace pl061_set_output,nvic_acknowledge_irq 2> >(tools/led_timeline.py)

run: all
	@if [ ! -f dist/images/$(IMAGE).elf ]; then \
	  echo "run: no image '$(IMAGE)'; the images are: $$(cd dist/images && ls *.elf | sed 's/\.elf$$//' | tr '\n' ' ')" >&2; \
	  exit 2; \
	fi
	tools/run-image --terminal $(RUN_$(IMAGE)) dist/images/$(IMAGE).elf

bench: all
	tools/bench --build $(BOARD) --json dist/bench.json

debug: all
	tools/debug-image --build $(BOARD) $(IMAGE)

clean:
	rm -rf build dist
