# The hello image: the first application (apps/hello.cpp). main calls start_hello; the
# console is linked, so vector 21 (UART0) is its interrupt handler.
tezmo_app_image(hello SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hello.cpp START start_hello CONSOLE
                DELIVER)
