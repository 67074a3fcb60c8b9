// The native module "camera" for snakelet scripts. It is not a builtin: the
// plug-in (and the desktop command) installs it in the state's module table
// after sn_init, so `import camera` finds it there before any file is looked for.
#pragma once

#include "interpreter/core/snakelet.h"

extern "C" {
// Stores the module under "camera" in tp->modules.
void sn_camera_install(sn_vm* tp);
}
