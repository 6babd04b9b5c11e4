# The scaffold image: the kernel with only its own tasks (idle, statistics, timer), the port,
# the CPU layer, the memory library's initialisation and the board. No application start
# routine; a new application starts from here (see README.md).
if(TEZMO_BOARD AND TARGET tezmo_kernel AND TARGET tezmo_port AND TARGET tezmo_lib)
  tezmo_firmware_image(scaffold SCAFFOLD LIBS tezmo_kernel tezmo_port tezmo_lib DELIVER)
endif()
