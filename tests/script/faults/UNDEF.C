// Runs an instruction the processor does not have, on its own line
#if defined(__arm__)
#define UNDEFINED_INSTRUCTION __asm__(".int 0xe7f000f0")
#else
#define UNDEFINED_INSTRUCTION __asm__("ud2")
#endif
int main(void)
{
    UNDEFINED_INSTRUCTION;
    return 0;
}
