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
	rm -rf dist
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

# Without the image (a tree where the kernel is not built yet) the board bring-up test runs.
BRINGUP := $(BOARD)/tests/target/bringup/tt_bringup.elf
run: all
	@if [ -f dist/images/$(IMAGE).elf ]; then \
	  tools/run-image --terminal $(RUN_$(IMAGE)) dist/images/$(IMAGE).elf; \
	else \
	  echo "run: no dist/images/$(IMAGE).elf; booting the board bring-up image instead"; \
	  tools/run-image --terminal --semihost --icount $(BRINGUP); \
	fi

bench: all
	tools/bench --build $(BOARD) --json dist/bench.json

debug: all
	tools/debug-image --build $(BOARD) $(IMAGE)

clean:
	rm -rf build dist
