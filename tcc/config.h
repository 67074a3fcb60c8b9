/* Build configuration of TinyCC inside tcc.mo: an x86-64 compiler for scripts that
   run natively in the desktop host. Paths are card paths; every file goes through
   the host's card layer. */
#define TCC_VERSION "0.9.27"
#define TCC_TARGET_X86_64 1
#define ONE_SOURCE 1
/* no process symbol lookup: a script links only against what the runner adds */
#define CONFIG_TCC_STATIC 1
/* no backtrace or bound checking runtime: scripts link without libtcc1 */
#define CONFIG_TCCBOOT 1
#define CONFIG_TCCDIR "KX/scripts"
/* the headers built into tcc.mo (tcc_headers.h) */
#define CONFIG_TCC_SYSINCLUDEPATHS "@tcc/include"
#define CONFIG_TCC_LIBPATHS "KX/scripts"
#define CONFIG_TCC_CRTPREFIX "KX/scripts"
#define CONFIG_TCC_ELFINTERP "/lib64/ld-linux-x86-64.so.2"
#define GCC_MAJOR 12
#define GCC_MINOR 0
