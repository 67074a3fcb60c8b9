/* Build configuration of TinyCC inside the camera's tcc.mo: an ARM compiler for
   the ARM946E-S it runs on (ARMv5TE, ARM state, EABI with the base procedure-call
   standard). The processor has no floating-point unit: the generator calls the
   run-time ABI helpers for floating point (KX_SOFT_FLOAT, kx-tinycc.patch). */
#include "../config_both.h"
#define TCC_TARGET_ARM 1
#define TCC_ARM_EABI 1
#define KX_SOFT_FLOAT 1
#define TCC_CPU_VERSION 5
#define CONFIG_TCC_ELFINTERP "/lib/ld-linux.so.3"
