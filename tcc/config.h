/* Build configuration of TinyCC inside tcc.mo: an x86-64 compiler for scripts that
   run natively in the desktop host. */
#include "config_both.h"
#define TCC_TARGET_X86_64 1
#define CONFIG_TCC_ELFINTERP "/lib64/ld-linux-x86-64.so.2"
