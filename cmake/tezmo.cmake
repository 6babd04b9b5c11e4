# Build rules shared by every directory: compiler options for the two builds and the
# helpers that declare images, object modules and tests.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

set(TEZMO_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(NORMAL_PATH TEZMO_ROOT)
set(TEZMO_RUN_IMAGE ${TEZMO_ROOT}/tools/run-image)
set(TEZMO_LINKER_SCRIPT ${TEZMO_ROOT}/board/tm4c123gh6pm.ld)
find_package(Python3 COMPONENTS Interpreter REQUIRED)

# Every layer's headers are reachable by file name: #include "os.h", "cpu.h", ...
set(TEZMO_INCLUDE_DIRS
  ${TEZMO_ROOT}/cpu ${TEZMO_ROOT}/kernel ${TEZMO_ROOT}/port ${TEZMO_ROOT}/lib
  ${TEZMO_ROOT}/console ${TEZMO_ROOT}/board ${TEZMO_ROOT}/apps)
include_directories(${TEZMO_INCLUDE_DIRS})

# Options for firmware sources (both builds).
set(TEZMO_WARNINGS -Wall -Wextra -Werror -Wshadow -Wundef -Wno-missing-field-initializers)
set(TEZMO_FW_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit)
# Keep byte loops as written: the library and the kernel provide their own fill and copy.
set(TEZMO_FW_FLAGS -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections -fno-common)

if(TEZMO_BOARD)
  # Integer-only code by default: handlers and the kernel must not touch FPU registers, and
  # with an FPU enabled GCC moves 64-bit data through d-registers even in integer code.
  # Sources that compute with the FPU (a task's code may) say so with tezmo_fpu_sources();
  # they keep the integer calling convention (softfp), so everything links together
  # against the integer-only libraries.
  set(TEZMO_CPU_FLAGS -mcpu=cortex-m4 -mthumb -mfloat-abi=soft)
  set(TEZMO_FPU_FLAGS -mfloat-abi=softfp -mfpu=fpv4-sp-d16)
  add_compile_definitions(TEZMO_BOARD=1)
  # One flag per language expression, so that the list can be kept in a variable.
  set(TEZMO_BOARD_COMPILE_OPTIONS ${TEZMO_CPU_FLAGS} -O2 -g3 ${TEZMO_FW_FLAGS} ${TEZMO_WARNINGS})
  foreach(flag ${TEZMO_FW_CXX_FLAGS})
    list(APPEND TEZMO_BOARD_COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:CXX>:${flag}>")
  endforeach()
  foreach(flag -fno-unwind-tables -fno-asynchronous-unwind-tables)
    list(APPEND TEZMO_BOARD_COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:CXX,C>:${flag}>")
  endforeach()
  set(TEZMO_BOARD_LINK_OPTIONS ${TEZMO_CPU_FLAGS} -nostartfiles --specs=nano.specs
    --specs=nosys.specs -Wl,--gc-sections -Wl,--no-warn-rwx-segments)
  add_compile_options(${TEZMO_BOARD_COMPILE_OPTIONS})
  add_link_options(${TEZMO_BOARD_LINK_OPTIONS})
else()
  add_compile_definitions(TEZMO_HOST=1)
  set(TEZMO_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(-O1 -g ${TEZMO_SANITIZE} ${TEZMO_WARNINGS} ${TEZMO_FW_FLAGS})
  add_link_options(${TEZMO_SANITIZE})
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Build option: each task's run time counted at every switch (port/os_cpu_runtime.cpp), for
# every image of the board build. Off by default: the switch stays as it is.
option(TEZMO_TASK_RUNTIME "Count each task's run time at every switch (os_cpu_runtime.h)" OFF)
if(TEZMO_BOARD AND TEZMO_TASK_RUNTIME)
  add_compile_definitions(TEZMO_TASK_RUNTIME=1)
endif()
# Build option: the port's MPU stack guard (port/os_cpu_a.S), for every image of the board
# build. Off by default: the images and their switch stay as they are.
option(TEZMO_STACK_GUARD "MPU guard block at the bottom of the running task's stack" OFF)
if(TEZMO_BOARD AND TEZMO_STACK_GUARD)
  add_compile_definitions(TEZMO_STACK_GUARD=1)
endif()

# Build option: the tickless idle (port/os_cpu_sleep.cpp), for every image of the board
# build. Off by default: the idle then sleeps in wfi between ticks, and every tick comes.
option(TEZMO_TICKLESS "idle sleeps through the ticks no task waits for" OFF)
if(TEZMO_BOARD AND TEZMO_TICKLESS)
  add_compile_definitions(TEZMO_TICKLESS=1)
endif()

# $<LINK_GROUP:RESCAN,...>: the firmware libraries refer to each other circularly, so they
# are linked as one --start-group/--end-group (not predefined for a bare-metal target).
foreach(lang C CXX)
  set(CMAKE_${lang}_LINK_GROUP_USING_RESCAN "LINKER:--start-group" "LINKER:--end-group")
  set(CMAKE_${lang}_LINK_GROUP_USING_RESCAN_SUPPORTED TRUE)
endforeach()

# tezmo_fpu_sources(FILES ...): these sources (of the calling directory) may use FPU
# instructions on the board: single-precision arithmetic without library calls. Tasks may
# run such code (the switch saves a task's FP state once it has used the FPU); interrupt
# handlers must not.
function(tezmo_fpu_sources)
  if(TEZMO_BOARD)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${TEZMO_FPU_FLAGS})
  endif()
endfunction()

# tezmo_cold_sources(FILES ...): sources (of the calling directory) that run once or
# rarely - start-up, creation and deletion, the peripheral layer: optimised for size on the
# board (-Os after the global -O2 wins). The hot paths stay at -O2.
function(tezmo_cold_sources)
  if(TEZMO_BOARD)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Os)
  endif()
endfunction()

# Firmware code compiled on the host keeps the firmware's C++ dialect (no exceptions, no RTTI).
function(tezmo_firmware_target target)
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${TEZMO_FW_CXX_FLAGS}>")
endfunction()

# tezmo_image(NAME SOURCES ... [LIBS ...] [DEFINES ...] [DELIVER])
# Links NAME.elf with full debug information, and makes NAME.bin (what is flashed) and
# NAME.map. DELIVER installs the three into dist/images; delivered images are listed in
# the size table printed once all images are linked.
function(tezmo_image name)
  cmake_parse_arguments(A "DELIVER" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${TEZMO_LINKER_SCRIPT})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  target_link_options(${name} PRIVATE -T${TEZMO_LINKER_SCRIPT} -Wl,-Map=${dir}/${name}.map)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${dir}/${name}.bin
    VERBATIM)
  _tezmo_register_image(${name} "${A_DELIVER}")
  if(A_DELIVER)
    install(TARGETS ${name} DESTINATION images)
    install(FILES ${dir}/${name}.bin ${dir}/${name}.map DESTINATION images)
  endif()
endfunction()

# tezmo_module(NAME SOURCES ...)
# A separately delivered relocatable object: the sources compiled with the firmware options
# and joined with ld -r into dist/modules/NAME.o.
function(tezmo_module name)
  cmake_parse_arguments(A "" "" "SOURCES;DEFINES" ${ARGN})
  add_library(${name}_objs OBJECT ${A_SOURCES})
  target_compile_definitions(${name}_objs PRIVATE ${A_DEFINES})
  set(out ${CMAKE_BINARY_DIR}/modules/${name}.o)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/modules
    COMMAND ${CMAKE_LINKER} -r -o ${out} $<TARGET_OBJECTS:${name}_objs>
    DEPENDS ${name}_objs $<TARGET_OBJECTS:${name}_objs>
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION modules)
endfunction()

# tezmo_lib_group(VAR LIBS ... [OPTIONAL ...])
# Sets VAR to the libraries as one link group ("$<LINK_GROUP:RESCAN,...>"; they refer to
# each other circularly), with those OPTIONAL ones that are targets; empty when one of
# LIBS is not (yet) a target.
function(tezmo_lib_group var)
  cmake_parse_arguments(A "" "" "LIBS;OPTIONAL" ${ARGN})
  set(${var} "" PARENT_SCOPE)
  set(libs)
  foreach(lib ${A_LIBS})
    if(NOT TARGET ${lib})
      return()
    endif()
    list(APPEND libs ${lib})
  endforeach()
  foreach(lib ${A_OPTIONAL})
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  string(REPLACE ";" "," group "${libs}")
  set(${var} "$<LINK_GROUP:RESCAN,${group}>" PARENT_SCOPE)
endfunction()

# tezmo_host_test(NAME SOURCES ... [LIBS ...])
# A GoogleTest program under AddressSanitizer and UBSan; each test case is a ctest test.
function(tezmo_host_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host)
endfunction()

# tezmo_firmware_image(NAME [CHROMA|PULSAR|SCAFFOLD|TEST] [START fn] [UART0 handler]
#                      [CONSOLE] SOURCES ... [LIBS ...] [DEFINES ...] [DELIVER])
# A firmware image: the board's start-up code (crt0, vector table and, except for TEST
# images, main) compiled for this image, the SOURCES, and the firmware libraries linked as
# one group (they refer to each other circularly). The peripheral layer, the board support,
# the application hooks and the CPU layer are always in the group; LIBS adds the rest.
#   CHROMA    main calls init_chroma; vector 21 (UART0) is UARTStdioIntHandler
#   PULSAR    main calls start_blinking
#   SCAFFOLD  main calls no application start routine
#   START fn / UART0 handler   the same choices made one by one
#   CONSOLE   links the console (tezmo_console). Whenever the console is among the
#             libraries and no UART0 handler is named, vector 21 is UARTStdioIntHandler;
#             an image that links the console without it fails to link, saying so.
#   TEST      no production main: an on-target test brings its own; the kernel port's
#             PendSV and SysTick vectors fall back to App_Spurious_ISR unless it is linked.
function(tezmo_firmware_image name)
  cmake_parse_arguments(A "CHROMA;PULSAR;SCAFFOLD;TEST;DELIVER;CONSOLE" "START;UART0"
                        "SOURCES;LIBS;DEFINES" ${ARGN})
  if(A_CHROMA)
    set(A_START init_chroma)
    set(A_UART0 UARTStdioIntHandler)
  elseif(A_PULSAR)
    set(A_START start_blinking)
  endif()
  set(board ${TEZMO_ROOT}/board)
  set(srcs ${board}/crt0.cpp ${board}/vectors.cpp ${board}/fault_record.cpp ${A_SOURCES})
  tezmo_cold_sources(${board}/crt0.cpp ${board}/vectors.cpp ${board}/fault_record.cpp
                     ${board}/startup.cpp)
  set(defs ${A_DEFINES})
  if(A_TEST)
    list(APPEND defs TEZMO_TEST_IMAGE=1)
  else()
    list(APPEND srcs ${board}/startup.cpp)
  endif()
  if(A_START)
    list(APPEND defs TEZMO_APP_START=${A_START})
  endif()
  if(A_CONSOLE)
    list(APPEND A_LIBS tezmo_console)
  endif()
  if("tezmo_console" IN_LIST A_LIBS AND NOT A_UART0)
    set(A_UART0 UARTStdioIntHandler)
  endif()
  if(A_UART0)
    list(APPEND defs TEZMO_UART0_HANDLER=${A_UART0})
  endif()
  if(A_UART0 STREQUAL "UARTStdioIntHandler")
    list(APPEND defs TEZMO_UART0_CONSOLE=1)  # vectors.cpp marks it for the link's check
  endif()
  set(libs ${A_LIBS})
  foreach(lib tezmo_periph tezmo_bsp tezmo_app_hooks tezmo_cpu)
    if(TARGET ${lib} AND NOT lib IN_LIST libs)
      list(APPEND libs ${lib})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libs)
  string(REPLACE ";" "," group "${libs}")
  set(deliver)
  if(A_DELIVER)
    set(deliver DELIVER)
  endif()
  tezmo_image(${name} SOURCES ${srcs} LIBS "$<LINK_GROUP:RESCAN,${group}>" DEFINES ${defs} ${deliver})
  _tezmo_outside_options(${name})
  # A failed link says what usually causes it (tools/link-hints): a start routine without
  # C linkage or misspelt, the console's names used without the console linked. A link
  # that succeeds warns of a handler name the vector table does not call.
  set(hints --nm ${CMAKE_NM})
  if(A_START)
    list(APPEND hints --start ${A_START})
  endif()
  if(TARGET tezmo_console AND NOT "tezmo_console" IN_LIST libs)
    get_target_property(console_dir tezmo_console BINARY_DIR)
    list(APPEND hints --lib CONSOLE=${console_dir}/${CMAKE_STATIC_LIBRARY_PREFIX}tezmo_console${CMAKE_STATIC_LIBRARY_SUFFIX})
  endif()
  list(JOIN hints " " hints)
  set_target_properties(${name} PROPERTIES RULE_LAUNCH_LINK
    "${Python3_EXECUTABLE} ${TEZMO_ROOT}/tools/link-hints ${hints} --")
endfunction()

# The on-target test harness (tests/target/harness): semihosting output, checks, exit code.
function(tezmo_target_harness)
  if(NOT TARGET tezmo_tt)
    add_library(tezmo_tt STATIC ${TEZMO_ROOT}/tests/target/harness/tt.cpp)
    target_include_directories(tezmo_tt PUBLIC ${TEZMO_ROOT}/tests/target/harness)
  endif()
endfunction()

# tezmo_target_test(NAME SOURCES ... [LIBS ...] [DEFINES ...] [TIMEOUT s] [ARGS ...])
# An on-target test image: crt0 and the vector table, the test's own main, the harness
# (tt.h) and LIBS. Runs in the emulator with deterministic time (icount), reports through
# semihosting and passes when the image exits with code 0. ARGS go to tools/run-image.
function(tezmo_target_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;DEFINES;ARGS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  tezmo_target_harness()
  tezmo_firmware_image(${name} TEST SOURCES ${A_SOURCES} LIBS tezmo_tt ${A_LIBS} DEFINES ${A_DEFINES})
  target_include_directories(${name} PRIVATE ${TEZMO_ROOT}/tests/target/harness)
  # The test's own main and checks run on the system stack: give it 4 KB instead of 256 bytes.
  target_link_options(${name} PRIVATE -Wl,--defsym=__tezmo_test_stack_size=4096)
  add_test(NAME target.${name}
    COMMAND ${Python3_EXECUTABLE} ${TEZMO_RUN_IMAGE} --semihost --icount --timeout ${A_TIMEOUT}
            ${A_ARGS} $<TARGET_FILE:${name}>)
  math(EXPR ctest_timeout "${A_TIMEOUT} + 15")
  set_tests_properties(target.${name} PROPERTIES LABELS target TIMEOUT ${ctest_timeout})
endfunction()

# -- Applications, also from a project of their own -----------------------------------

# An application's own repository may hold Tezmo as a subdirectory (README.md). What the
# image rules need from this file then goes to the cache, which every directory sees; the
# directory-wide options above reach only Tezmo's own directories.
foreach(var TEZMO_ROOT TEZMO_BOARD TEZMO_LINKER_SCRIPT TEZMO_INCLUDE_DIRS
            TEZMO_BOARD_COMPILE_OPTIONS TEZMO_BOARD_LINK_OPTIONS)
  set(${var} "${${var}}" CACHE INTERNAL "")
endforeach()
foreach(lang C CXX)
  set(CMAKE_${lang}_LINK_GROUP_USING_RESCAN "${CMAKE_${lang}_LINK_GROUP_USING_RESCAN}" CACHE INTERNAL "")
  set(CMAKE_${lang}_LINK_GROUP_USING_RESCAN_SUPPORTED TRUE CACHE INTERNAL "")
endforeach()

# True (in VAR) when the calling directory belongs to another project than Tezmo.
function(_tezmo_outside var)
  cmake_path(COMPARE "${PROJECT_SOURCE_DIR}/" EQUAL "${TEZMO_ROOT}/" inside)
  if(inside)
    set(${var} FALSE PARENT_SCOPE)
  else()
    set(${var} TRUE PARENT_SCOPE)
  endif()
endfunction()

# A target declared outside Tezmo's tree gets the firmware's headers and options itself.
function(_tezmo_outside_options target)
  _tezmo_outside(outside)
  if(outside AND TEZMO_BOARD)
    set_target_properties(${target} PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
                          CXX_EXTENSIONS OFF C_STANDARD 11 C_STANDARD_REQUIRED ON)
    target_include_directories(${target} PRIVATE ${TEZMO_INCLUDE_DIRS})
    target_compile_definitions(${target} PRIVATE TEZMO_BOARD=1)
    target_compile_options(${target} PRIVATE ${TEZMO_BOARD_COMPILE_OPTIONS})
    target_link_options(${target} PRIVATE ${TEZMO_BOARD_LINK_OPTIONS})
  endif()
endfunction()

# tezmo_app_image(NAME SOURCES file... START fn [CONSOLE] [LIBS lib...] [DELIVER])
# An application's image on the whole firmware stack: the board's start-up and main, the
# kernel, the port and the support library; CONSOLE adds the console with vector 21 (UART0)
# wired to its handler. main calls `fn` after OSInit and init_gpio, before OSStart. The
# image is NAME.elf (debug information), NAME.bin (what is flashed) and NAME.map in the
# build directory; DELIVER also installs them into dist/images. A source that does not
# exist, a missing START or an unknown keyword stops the configuration with the reason.
# In Tezmo's host tree it declares nothing.
function(tezmo_app_image name)
  cmake_parse_arguments(A "CONSOLE;DELIVER" "START" "SOURCES;LIBS" ${ARGN})
  set(where "tezmo_app_image(${name})")
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments '${A_UNPARSED_ARGUMENTS}' (keywords: "
                        "SOURCES START CONSOLE LIBS DELIVER)")
  endif()
  if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9_]*$")
    message(FATAL_ERROR "${where}: an image name is a letter, then letters, digits or _")
  endif()
  if(NOT A_START)
    message(FATAL_ERROR "${where}: START names the application's start routine "
                        "(extern \"C\" void fn(void), called by main before OSStart)")
  endif()
  if(NOT A_SOURCES)
    message(FATAL_ERROR "${where}: SOURCES lists the application's source files")
  endif()
  set(srcs)
  foreach(src ${A_SOURCES})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE abs)
    if(NOT EXISTS ${abs} OR IS_DIRECTORY ${abs})
      message(FATAL_ERROR "${where}: no source file ${abs}")
    endif()
    list(APPEND srcs ${abs})
  endforeach()
  _tezmo_outside(outside)
  if(NOT TEZMO_BOARD)
    if(outside)
      message(FATAL_ERROR "${where}: images are built for the board: configure with "
              "-DCMAKE_TOOLCHAIN_FILE=${TEZMO_ROOT}/cmake/arm-none-eabi.cmake")
    endif()
    return()
  endif()
  # The image compiles the board's start-up code (C++ and assembly) in the caller's
  # directory, whatever the application's own language; without them CMake fails later
  # with an internal error about CMAKE_CXX_COMPILE_OBJECT.
  foreach(lang C CXX ASM)
    if(NOT CMAKE_${lang}_COMPILER_LOADED)
      message(FATAL_ERROR "${where}: the project does not enable ${lang}; the image compiles "
              "Tezmo's start-up code (C++ and assembly) with your sources, so list all "
              "three: project(NAME C CXX ASM)")
    endif()
  endforeach()
  set(opts)
  if(A_CONSOLE)
    list(APPEND opts CONSOLE)
  endif()
  if(A_DELIVER)
    list(APPEND opts DELIVER)
  endif()
  tezmo_firmware_image(${name} START ${A_START} SOURCES ${srcs}
                       LIBS ${A_LIBS} tezmo_kernel tezmo_port tezmo_lib ${opts})
  # A misspelt start routine: the link names it instead of an undefined reference in main.
  target_link_options(${name} PRIVATE -Wl,--require-defined=${A_START})
  # cmake --build DIR --target NAME-run: the image in the emulator, UART0 on this terminal,
  # on the same clock as `make run` (the emulator's free-running one).
  add_custom_target(${name}-run
    COMMAND ${Python3_EXECUTABLE} ${TEZMO_ROOT}/tools/run-image --terminal
            $<TARGET_FILE:${name}>
    DEPENDS ${name} USES_TERMINAL VERBATIM)
  # cmake --build DIR --target NAME-trace: its timeline over 1000 ticks into DIR/trace/
  # (trace-event JSON, SVG picture, summary printed).
  add_custom_target(${name}-trace
    COMMAND ${Python3_EXECUTABLE} ${TEZMO_ROOT}/tools/trace-image --out ${CMAKE_BINARY_DIR}/trace
            $<TARGET_FILE:${name}>
    DEPENDS ${name} USES_TERMINAL VERBATIM)
endfunction()

# -- The size table and the image list --------------------------------------------------

# Every image goes into the list that `make run` and `make debug` look names up in;
# delivered images and those of a project outside Tezmo's tree also into the size table,
# printed once all images are linked. Both are made when the top directory is complete.
function(_tezmo_register_image name deliver)
  if(NOT TEZMO_BOARD)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY TEZMO_IMAGES ${name})
  _tezmo_outside(outside)
  if(deliver OR outside)
    set_property(GLOBAL APPEND PROPERTY TEZMO_SHIPPED_IMAGES ${name})
  endif()
  get_property(deferred GLOBAL PROPERTY TEZMO_IMAGES_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY TEZMO_IMAGES_DEFERRED ON)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _tezmo_image_table)
  endif()
endfunction()

function(_tezmo_image_table)
  get_property(images GLOBAL PROPERTY TEZMO_IMAGES)
  get_property(shipped GLOBAL PROPERTY TEZMO_SHIPPED_IMAGES)
  set(files)
  set(list "")
  foreach(image ${images})
    get_target_property(excluded ${image} EXCLUDE_FROM_ALL)
    if(excluded)
      list(REMOVE_ITEM images ${image})
      continue()
    endif()
    if(image IN_LIST shipped)
      list(APPEND files $<TARGET_FILE:${image}>)
      string(APPEND list "${image} shipped $<TARGET_FILE:${image}>\n")
    else()
      string(APPEND list "${image} other $<TARGET_FILE:${image}>\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tezmo-images.txt CONTENT "${list}")
  if(files)
    add_custom_target(tezmo_image_sizes ALL
      COMMAND ${Python3_EXECUTABLE} ${TEZMO_ROOT}/tools/image-sizes --size ${CMAKE_SIZE} ${files}
      VERBATIM)
    add_dependencies(tezmo_image_sizes ${images})
  endif()
endfunction()
