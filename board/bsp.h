// Board bring-up routines (board/bsp.cpp, library tezmo_bsp).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
// Clocks GPIO ports F and D and makes the four LED pins 2 mA push-pull outputs, left low.
void init_gpio(void);
#ifdef __cplusplus
}
#endif
