// 10 / 0 as it stands: the compiler leaves the division to run time
int main(void)
{
    printf("%d\n", 10 / 0);
    return 0;
}
