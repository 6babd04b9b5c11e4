# Top-level entry points (`make help` lists them). Everything is built by CMake in two trees:
#   build/board  the firmware (arm-none-eabi), images and object modules
#   build/host   the same sources on the host port, with the host tests
SHELL := bash
JOBS   ?= $(shell nproc)
IMAGE  ?= chroma
PORT   ?= 3333
SERIAL ?= terminal
ICOUNT ?= 0
TTY    ?=
TICKS  ?= 1000
WINDOW ?= 0:5
SEND   ?=
GDB_COMMANDS ?=
BOARD  := build/board
HOST   := build/host
# The board tree again with every build option on (tickless idle, stack guard, run time per
# task): make test runs its tests too, so no option's images fall behind.
OPTIONS := build/board-options
# CMake's makefiles call make again for each directory: keep them from announcing it, and
# show what is compiled and linked, not every target found up to date.
QUIET  := -- --no-print-directory
UNCHANGED := { grep --line-buffered -v '^\[ *[0-9]*%\] Built target' || true; }

.PHONY: all deps board host options test run bench trace debug flash monitor help clean

# run, debug, flash and trace take the image by name: an empty IMAGE= stops here, before anything
# is built.
IMAGE_GOALS := $(filter run debug flash trace,$(MAKECMDGOALS))
ifneq ($(IMAGE_GOALS),)
ifeq ($(strip $(IMAGE)),)
$(error IMAGE= is empty: name the image, e.g. make $(firstword $(IMAGE_GOALS)) IMAGE=hello (make help lists the images))
endif
endif

all: board
	@rm -rf dist/images dist/modules
	@cmake --install $(BOARD) --prefix dist >/dev/null
	@echo "dist/: $$(find dist -type f | wc -l) files (images in dist/images, modules in dist/modules)"

deps:
	@tools/setup-deps

# Build options of the board tree, for every image: TICKLESS=1 (tickless idle),
# STACK_GUARD=1 (MPU stack guard) and TASK_RUNTIME=1 (run time per task) switch them on,
# =0 off; the tree keeps the choice in its
# cache, so a later plain `make` builds the same way.
onoff = $(if $(filter 1 ON on yes,$(1)),ON,OFF)
BOARD_OPTIONS := $(if $(TICKLESS),-DTEZMO_TICKLESS=$(call onoff,$(TICKLESS))) \
                 $(if $(STACK_GUARD),-DTEZMO_STACK_GUARD=$(call onoff,$(STACK_GUARD))) \
                 $(if $(TASK_RUNTIME),-DTEZMO_TASK_RUNTIME=$(call onoff,$(TASK_RUNTIME)))
BOARD_RECONFIGURE = $(if $(strip $(BOARD_OPTIONS)),cmake $(BOARD) $(BOARD_OPTIONS) >/dev/null || exit 1;)

$(BOARD)/CMakeCache.txt: | deps
	cmake -S . -B $(BOARD) -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=Release \
	  $(BOARD_OPTIONS)

$(HOST)/CMakeCache.txt: | deps
	cmake -S . -B $(HOST) -DCMAKE_BUILD_TYPE=Debug

board: deps $(BOARD)/CMakeCache.txt
	@$(BOARD_RECONFIGURE) set -o pipefail; cmake --build $(BOARD) -j $(JOBS) $(QUIET) | $(UNCHANGED)

host: deps $(HOST)/CMakeCache.txt
	@set -o pipefail; cmake --build $(HOST) -j $(JOBS) $(QUIET) | $(UNCHANGED)

$(OPTIONS)/CMakeCache.txt: | deps
	cmake -S . -B $(OPTIONS) -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DTEZMO_TICKLESS=ON -DTEZMO_STACK_GUARD=ON -DTEZMO_TASK_RUNTIME=ON

options: deps $(OPTIONS)/CMakeCache.txt
	@set -o pipefail; cmake --build $(OPTIONS) -j $(JOBS) $(QUIET) | $(UNCHANGED)

# Every tree's tests run even when another's have failures; the exit status reports any.
test: all host options
	@rc=0; \
	ctest --test-dir $(HOST) -j $(JOBS) --output-on-failure || rc=1; \
	ctest --test-dir $(BOARD) -j $(JOBS) --output-on-failure || rc=1; \
	ctest --test-dir $(OPTIONS) -j $(JOBS) --output-on-failure || rc=1; \
	exit $$rc

# Builds only $(IMAGE) (and what it links) and sets `elf` to it; a name that is not an
# image lists the images and stops. $(1): the target's name for messages, $(2): image-path
# options. The build system is brought up to date first, so a new image is known.
define build_image
$(BOARD_RECONFIGURE) { cmake --build $(BOARD) --target cmake_check_build_system $(QUIET) >/dev/null 2>&1 || \
  cmake --build $(BOARD) --target cmake_check_build_system $(QUIET) >/dev/null; } && \
elf=$$(tools/image-path --build $(BOARD) --for $(1) $(2) $(IMAGE)) && \
{ set -o pipefail; cmake --build $(BOARD) -j $(JOBS) --target $(IMAGE) $(QUIET) | $(UNCHANGED); }
endef

# The emulator's free-running clock by default: the images sleep in wfi between ticks, and
# the emulator's own clock keeps their time exactly then (hello: 1000 ticks in 1.200 s).
# ICOUNT=1: time counted in instructions (-icount), paced to the host's clock; waking from
# wfi there now and then costs the guest a SysTick period (hello's lines drift a few ticks).
RUN_ICOUNT = $(if $(filter 1,$(ICOUNT)),--icount --paced)
RUN_SERIAL = $(if $(filter pty,$(SERIAL)),--pty,--terminal)
# pulsar has no console output: its LED changes are shown, decoded from the emulator's trace.
RUN_pulsar = --trace pl061_set_output,nvic_acknowledge_irq 2> >(tools/led_timeline.py)

# On this terminal the emulator ends with Ctrl-A X: an input that is not a terminal (a script,
# </dev/null) could never give it, so that is refused before anything is built.
RUN_NEEDS_TTY = $(if $(filter pty,$(SERIAL)),,[ -t 0 ] || { echo "make run: standard input is \
not a terminal, so Ctrl-A X could never end the emulator. From a script: cmake --build $(BOARD) \
--target $(IMAGE), then tools/run-image --icount --timeout SECONDS $(BOARD)/apps/$(IMAGE).elf (UART0 \
on pipes); or make run SERIAL=pty" >&2; \
exit 2; } &&)

run: deps $(BOARD)/CMakeCache.txt
	@$(RUN_NEEDS_TTY) $(call build_image,run) && \
	tools/run-image $(RUN_SERIAL) $(RUN_ICOUNT) $(RUN_$(IMAGE)) $$elf

bench: all
	tools/bench --build $(BOARD) --json dist/bench.json

# The image's timeline from the emulator's trace: dist/trace/IMAGE.json (Perfetto, Chrome)
# and .svg, and a summary. SEND='hello\r': octets for UART0 at tick 10.
trace: deps $(BOARD)/CMakeCache.txt
	@$(call build_image,trace) && \
	tools/trace-image --ticks $(TICKS) --window $(WINDOW) $(if $(SEND),--send '$(SEND)') $$elf

debug: deps $(BOARD)/CMakeCache.txt
	@$(call build_image,debug,--any) && \
	tools/debug-image --build $(BOARD) --port $(PORT) $(if $(filter pty,$(SERIAL)),--pty) \
	  $(if $(GDB_COMMANDS),--commands $(GDB_COMMANDS)) $$elf

flash: deps $(BOARD)/CMakeCache.txt
	@$(call build_image,flash) && \
	tools/flash-image $$elf

monitor:
	@tools/monitor $(TTY)

help:
	@echo "make               build the firmware tree (build/board): images, modules, tests;"
	@echo "                   install the images and modules into dist/; print the size table"
	@echo "make test          build the three trees and run every test (host, on-target, images;"
	@echo "                   the board's tests also with every build option on, build/board-options)"
	@echo "make run           build one image and run it in the emulator, console here"
	@echo "                   (Ctrl-C goes to the firmware; quit with Ctrl-A X)"
	@echo "make debug         build one image, start it halted in the emulator, open gdb"
	@echo "                   with the kernel views (tezmo ...); leaving gdb ends it"
	@echo "make flash         build one image and program it into the board (openocd or lm4flash)"
	@echo "make monitor       the board's serial console in picocom (quit: Ctrl-A Ctrl-X)"
	@echo "make bench         instruction counts of the kernel paths (dist/bench.json)"
	@echo "make trace         one image's timeline from the emulator: dist/trace/IMAGE.json"
	@echo "                   (open in ui.perfetto.dev or chrome://tracing), .svg, a summary"
	@echo "make host          build the host tree (build/host) only"
	@echo "make options       build the board tree with every build option on (build/board-options)"
	@echo "make deps          install the Debian packages the build needs"
	@echo "make clean         remove build/ and dist/"
	@echo
	@echo "Variables:"
	@echo "  IMAGE=name       run, debug, flash, trace: the image (default chroma; also hello, hello_c,"
	@echo "                   pulsar, scaffold; debug also takes test and benchmark images)"
	@echo "  SERIAL=pty       run, debug: the console on a new pseudo-terminal, its path printed"
	@echo "  ICOUNT=1         run: instruction-counted time paced to the host's clock instead of"
	@echo "                   the emulator's free-running clock (default ICOUNT=0)"
	@echo "  TICKS=n          trace: ticks to trace (default 1000); WINDOW=a:b the picture's"
	@echo "                   window in ticks (default 0:5); SEND='text\\r' octets for UART0 at tick 10"
	@echo "  PORT=n           debug: gdb stub on localhost:n (default 3333), console on n+1"
	@echo "  GDB_COMMANDS=f   debug: gdb carries out the command file f (gdb -batch -x f), then ends"
	@echo "  TTY=/dev/...     monitor: the serial port (default: found by itself)"
	@echo "  TICKLESS=1       the board tree with the tickless idle (every image); =0 without"
	@echo "  STACK_GUARD=1    the board tree with the MPU stack guard (every image); =0 without"
	@echo "  TASK_RUNTIME=1   the board tree counting each task's run time (every image); =0 without"
	@echo "  JOBS=n           parallel build jobs (default: all cores)"

clean:
	rm -rf build dist
