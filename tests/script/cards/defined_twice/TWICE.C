/* A global named like a parameter.
@param i Iterations
@default i 4
*/
int printf(const char *fmt, ...);
int i = 9;
int main(void)
{
    printf("i is %d\n", i);
    return 0;
}
