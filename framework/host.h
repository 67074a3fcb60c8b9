// Everything a plug-in may call on the host. Plug-ins include only headers of
// framework/: this one, the ones it gathers (ops/<facility>.h, module.h, menu.h,
// font.h) or the others there (cpu.h, exposure.h, ...). Never kxhost's own
// headers under host/, which the camera does not have, and nothing from the
// system.
#pragma once
#include "font.h"
#include "menu.h"
#include "module.h"
#include "ops/camera.h"
#include "ops/console.h"
#include "ops/control.h"
#include "ops/draw.h"
#include "ops/files.h"
#include "ops/libc.h"
#include "ops/memory.h"
#include "ops/modules.h"
#include "ops/naming.h"
#include "ops/raw.h"
#include "ops/sensor.h"
#include "ops/tasks.h"
