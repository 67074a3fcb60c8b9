/* Build configuration of TinyCC inside the camera's tcc.mo: an ARM compiler for
   the ARM946E-S it runs on (ARMv5TE, ARM state, EABI with the soft-float calling
   convention). The processor has no floating-point unit: the generator refuses
   floating-point arithmetic at compile time (kx-tinycc.patch). */
#include "../config_both.h"
#define TCC_TARGET_ARM 1
#define TCC_ARM_EABI 1
/* the generator's only floating-point code is VFP, which the patch refuses */
#define TCC_ARM_VFP 1
#define TCC_CPU_VERSION 5
#define CONFIG_TCC_ELFINTERP "/lib/ld-linux.so.3"
