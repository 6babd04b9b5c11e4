// The application hooks, empty in every image. Contexts in app_hooks.h: no blocking kernel
// call may be added to App_TimeTickHook, App_TaskSwHook or App_TaskDelHook.
#include "app_hooks.h"

extern "C" {
void App_TCBInitHook(struct os_tcb *) {}
void App_TaskCreateHook(struct os_tcb *) {}
void App_TaskDelHook(struct os_tcb *) {}
void App_TaskReturnHook(struct os_tcb *) {}
void App_TaskIdleHook(void) {}
void App_TaskStatHook(void) {}
void App_TaskSwHook(void) {}
void App_TimeTickHook(void) {}
}
