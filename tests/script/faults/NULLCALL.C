// Calls through a null function pointer
int main(void)
{
    void (*volatile f)(void) = 0;
    f();
    return 0;
}
