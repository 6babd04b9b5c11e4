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
include_directories(
  ${TEZMO_ROOT}/cpu ${TEZMO_ROOT}/kernel ${TEZMO_ROOT}/port ${TEZMO_ROOT}/lib
  ${TEZMO_ROOT}/console ${TEZMO_ROOT}/board ${TEZMO_ROOT}/apps)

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
  add_compile_options(${TEZMO_CPU_FLAGS} -O2 -g3 ${TEZMO_FW_FLAGS} ${TEZMO_WARNINGS}
    "$<$<COMPILE_LANGUAGE:CXX>:${TEZMO_FW_CXX_FLAGS}>"
    "$<$<COMPILE_LANGUAGE:CXX,C>:-fno-unwind-tables;-fno-asynchronous-unwind-tables>")
  add_link_options(${TEZMO_CPU_FLAGS} -nostartfiles --specs=nano.specs --specs=nosys.specs
    -Wl,--gc-sections -Wl,--no-warn-rwx-segments)
else()
  include_directories(${TEZMO_ROOT}/host)
  add_compile_definitions(TEZMO_HOST=1)
  set(TEZMO_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(-O1 -g ${TEZMO_SANITIZE} ${TEZMO_WARNINGS} ${TEZMO_FW_FLAGS})
  add_link_options(${TEZMO_SANITIZE})
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Build option: the port's MPU stack guard (port/os_cpu_a.S), for every image of the board
# build. Off by default: the images and their switch stay as they are.
option(TEZMO_STACK_GUARD "MPU guard block at the bottom of the running task's stack" OFF)
if(TEZMO_BOARD AND TEZMO_STACK_GUARD)
  add_compile_definitions(TEZMO_STACK_GUARD=1)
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
# Links NAME.elf with full debug information, and makes NAME.bin (what is flashed),
# NAME.map and a size report. DELIVER installs the three into dist/images.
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
    COMMAND ${CMAKE_SIZE} $<TARGET_FILE:${name}>
    VERBATIM)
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
#                      SOURCES ... [LIBS ...] [DEFINES ...] [DELIVER])
# A firmware image: the board's start-up code (crt0, vector table and, except for TEST
# images, main) compiled for this image, the SOURCES, and the firmware libraries linked as
# one group (they refer to each other circularly). The peripheral layer, the board support,
# the application hooks and the CPU layer are always in the group; LIBS adds the rest.
#   CHROMA    main calls init_chroma; vector 21 (UART0) is UARTStdioIntHandler
#   PULSAR    main calls start_blinking
#   SCAFFOLD  main calls no application start routine
#   START fn / UART0 handler   the same choices made one by one
#   TEST      no production main: an on-target test brings its own; the kernel port's
#             PendSV and SysTick vectors fall back to App_Spurious_ISR unless it is linked.
function(tezmo_firmware_image name)
  cmake_parse_arguments(A "CHROMA;PULSAR;SCAFFOLD;TEST;DELIVER" "START;UART0"
                        "SOURCES;LIBS;DEFINES" ${ARGN})
  if(A_CHROMA)
    set(A_START init_chroma)
    set(A_UART0 UARTStdioIntHandler)
  elseif(A_PULSAR)
    set(A_START start_blinking)
  endif()
  set(board ${TEZMO_ROOT}/board)
  set(srcs ${board}/crt0.cpp ${board}/vectors.cpp ${A_SOURCES})
  tezmo_cold_sources(${board}/crt0.cpp ${board}/vectors.cpp ${board}/startup.cpp)
  set(defs ${A_DEFINES})
  if(A_TEST)
    list(APPEND defs TEZMO_TEST_IMAGE=1)
  else()
    list(APPEND srcs ${board}/startup.cpp)
  endif()
  if(A_START)
    list(APPEND defs TEZMO_APP_START=${A_START})
  endif()
  if(A_UART0)
    list(APPEND defs TEZMO_UART0_HANDLER=${A_UART0})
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
