// Reads from an address where nothing is (on the desktop: below the
// sanitizers' shadow too)
int main(void)
{
#if defined(__arm__)
    volatile int *p = (volatile int *)0x80000010;
#else
    volatile int *p = (volatile int *)0x10000000010;
#endif
    return *p;
}
