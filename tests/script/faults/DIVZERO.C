// 10 / z with z == 0
int divide(int a, int b)
{
    return a / b;
}
int main(void)
{
    int z = 0;
    printf("%d\n", divide(10, z));
    return 0;
}
