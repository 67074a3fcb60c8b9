// A 40 KB local array: more than the run task's 16 KB stack
int sum_big(void)
{
    int big[10240];
    int i, s = 0;
    for (i = 0; i < 10240; i++)
        big[i] = i;
    for (i = 0; i < 10240; i++)
        s += big[i];
    return s;
}
int main(void)
{
    printf("sum %d\n", sum_big());
    return 0;
}
