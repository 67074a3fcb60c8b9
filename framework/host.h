// Everything a plug-in may call on the host. Plug-ins include this (or the
// facility headers under host/) and nothing from the system.
#pragma once
#include "font.h"
#include "menu.h"
#include "module.h"
#include "host/camera.h"
#include "host/console.h"
#include "host/control.h"
#include "host/draw.h"
#include "host/files.h"
#include "host/libc.h"
#include "host/memory.h"
#include "host/modules.h"
#include "host/naming.h"
#include "host/raw.h"
#include "host/sensor.h"
#include "host/tasks.h"
