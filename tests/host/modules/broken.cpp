// Test modules with bad records; BROKEN_KIND selects which.
#include "framework/host.h"

extern "C" int broken_init(void) {
    puts("broken: init ran");
    return 0;
}

#if BROKEN_KIND == 1  // no module information record
KX_MODULE_STRINGS_START(noinfo)
    KX_MODULE_STRING("Description", "has no info record")
KX_MODULE_STRINGS_END();
#elif BROKEN_KIND == 2  // wrong tag
extern "C" KX_USED const kx_module_info __module_info_badtag = {0x35B, "badtag", 0, broken_init, broken_init};
#elif BROKEN_KIND == 3  // name string differs from the symbol's suffix
extern "C" KX_USED const kx_module_info __module_info_misnamed = {KX_MODULE_TAG, "othername", 0, broken_init,
                                                                  broken_init};
#elif BROKEN_KIND == 4  // needs a function no host has
extern "C" void kx_no_such_host_function(void);
extern "C" int unresolved_init(void) {
    kx_no_such_host_function();
    return 0;
}
KX_MODULE_INFO(unresolved, unresolved_init, unresolved_init);
#elif BROKEN_KIND == 5  // ends its init with exit(); the host goes on
extern "C" int quitter_init(void) {
    puts("quitter: leaving");
    exit(2);
    puts("quitter: still here");
    return 0;
}
extern "C" int quitter_deinit(void) { return 0; }
extern "C" kx_word quitter_seconds(kx_word) {
    puts("quitter: second");
    exit(1);
    return 0;
}
KX_MODULE_INFO(quitter, quitter_init, quitter_deinit);
KX_MODULE_CBRS_START(quitter)
    KX_MODULE_CBR(CBR_SECONDS_CLOCK, quitter_seconds)
KX_MODULE_CBRS_END();
#elif BROKEN_KIND == 6  // needs C library functions the camera does not export
extern "C" int usleep(unsigned);
extern "C" char* strdup(const char*);
extern "C" int notexported_init(void) {
    usleep(1);
    return strdup("x") != 0;
}
KX_MODULE_INFO(notexported, notexported_init, notexported_init);
#endif
