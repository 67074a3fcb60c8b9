// Basic types shared by every plug-in and the hosts that load them.
// A "word" is a machine word: 32 bits on the camera, pointer width on the desktop,
// so records keep their field order on both and their exact size on ARM.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uintptr_t kx_word;
typedef intptr_t kx_sword;

#if defined(__arm__)
#define KX_ON_ARM 1
#else
#define KX_ON_ARM 0
#endif

// Memory the hardware reads or that runs as code is addressed through this alias.
#define KX_UNCACHED_BIT 0x40000000u
#define KX_UNCACHED(p) ((void*)((kx_word)(p) | KX_UNCACHED_BIT))
