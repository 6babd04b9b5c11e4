# The hello_c image: the first application in C (apps/hello_c.c), with timer 0's interrupt
# handler of its own. main calls start_hello_c; the console is linked, so vector 21 (UART0)
# is its interrupt handler.
tezmo_app_image(hello_c SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hello_c.c START start_hello_c
                CONSOLE DELIVER)
