# The console line application (tezmo_app_chroma), its delivered module obj-console-app,
# and the chroma image: main calls init_chroma; vector 21 (UART0) is UARTStdioIntHandler.
# The application runs at the pace of typed lines: optimised for size on the board.
tezmo_cold_sources(${CMAKE_CURRENT_SOURCE_DIR}/chroma.cpp)
add_library(tezmo_app_chroma STATIC ${CMAKE_CURRENT_SOURCE_DIR}/chroma.cpp)
tezmo_firmware_target(tezmo_app_chroma)

if(TEZMO_BOARD)
  # The module carries the UART0 bring-up it calls, so it needs what it needed before.
  tezmo_module(obj-console-app SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/chroma.cpp
                               ${TEZMO_ROOT}/console/console_uart0.cpp)
  if(COMMAND tezmo_firmware_image)
    set(chroma_libs tezmo_app_chroma tezmo_console)
    foreach(lib tezmo_kernel tezmo_port tezmo_lib)
      if(TARGET ${lib})
        list(APPEND chroma_libs ${lib})
      endif()
    endforeach()
    tezmo_firmware_image(chroma CHROMA LIBS ${chroma_libs} DELIVER)
  endif()
endif()
