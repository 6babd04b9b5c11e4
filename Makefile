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

test: all host
	ctest --test-dir $(HOST) -j $(JOBS) --output-on-failure
	ctest --test-dir $(BOARD) -j $(JOBS) --output-on-failure

run: all
	tools/run-image --terminal dist/images/$(IMAGE).elf

clean:
	rm -rf build dist
