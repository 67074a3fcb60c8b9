// The C script runner: catalogue and metadata (script_catalog.cpp), the symbol file
// (script_symfile.cpp), compile and run (script_run.cpp), menu (script_menu.cpp).
#pragma once
#include "framework/host.h"
#include "framework/cpu.h"
#include "framework/script_slot.h"
#include "script_state.h"
