# The LED blinker (tezmo_app_blinker) and the pulsar image: main calls start_blinking.
# The blinker wakes a few times a second: optimised for size on the board.
tezmo_cold_sources(${CMAKE_CURRENT_SOURCE_DIR}/blinker.cpp)
add_library(tezmo_app_blinker STATIC ${CMAKE_CURRENT_SOURCE_DIR}/blinker.cpp)
tezmo_firmware_target(tezmo_app_blinker)

# The image needs the whole firmware stack; until every library is in the tree it is skipped.
if(TEZMO_BOARD AND COMMAND tezmo_firmware_image AND TARGET tezmo_kernel AND TARGET tezmo_port
   AND TARGET tezmo_lib AND TARGET tezmo_periph)
  tezmo_firmware_image(pulsar PULSAR LIBS tezmo_app_blinker tezmo_kernel tezmo_port tezmo_lib
                       DELIVER)
endif()
