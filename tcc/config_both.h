/* What tcc.mo's TinyCC is on both targets: version, one source, card paths
   (every file goes through the host), headers built in, no process symbols and
   no runtime library. Each target's config.h includes this and adds its own. */
#define TCC_VERSION "0.9.27"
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
#define GCC_MAJOR 12
#define GCC_MINOR 0
