/*
 * Counts beeps and also records them among the ordered calls.
 */
#include "fake_host.h"
#include "framework/ops/camera.h"

using fake::host;

extern "C" {
void beep(void) {
    fake::record({"beep", 0, 0, 0, 0, 0, ""});
    host.beeps++;
}
}
