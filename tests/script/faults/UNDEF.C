// Runs an instruction the processor does not have
#if defined(__arm__)
static unsigned int bad[] = {0xe7f000f0, 0xe12fff1e};
#else
static unsigned char bad[] = {0x0f, 0x0b, 0xc3};
#endif
int main(void)
{
    ((void (*)(void))bad)();
    return 0;
}
