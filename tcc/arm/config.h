/* Build configuration of TinyCC inside the camera's tcc.mo: an ARM compiler for
   the ARM946E-S it runs on (ARMv5TE, ARM state, EABI with the soft-float calling
   convention). The processor has no floating-point unit: the generator refuses
   floating-point arithmetic at compile time (kx-tinycc.patch). Paths are card
   paths; every file goes through the host. */
#define TCC_VERSION "0.9.27"
#define TCC_TARGET_ARM 1
#define TCC_ARM_EABI 1
/* the generator's only floating-point code is VFP, which the patch refuses */
#define TCC_ARM_VFP 1
#define TCC_CPU_VERSION 5
#define ONE_SOURCE 1
/* no process symbol lookup: a script links only against what the runner adds */
#define CONFIG_TCC_STATIC 1
/* no backtrace or bound checking runtime */
#define CONFIG_TCCBOOT 1
#define CONFIG_TCCDIR "KX/scripts"
/* the headers built into tcc.mo (tcc_headers.h) */
#define CONFIG_TCC_SYSINCLUDEPATHS "@tcc/include"
#define CONFIG_TCC_LIBPATHS "KX/scripts"
#define CONFIG_TCC_CRTPREFIX "KX/scripts"
#define CONFIG_TCC_ELFINTERP "/lib/ld-linux.so.3"
#define GCC_MAJOR 12
#define GCC_MINOR 0
