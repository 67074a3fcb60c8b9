/* Comparisons of floats and doubles and the branches on them: every relation,
   negative zero, infinity and NaN, negated conditions, truth values, && and ||,
   loops counted by a double. */
int printf(const char *fmt, ...);

static volatile double zero = 0.0;

static void relations(const char *name, double a, double b)
{
    printf("%s: %d%d%d%d%d%d", name, a == b, a != b, a < b, a <= b, a > b, a >= b);
    printf(" !%d%d", !(a < b), !(a >= b));
    if (a < b) printf(" lt"); else printf(" not-lt");
    printf(" %s\n", a > b ? "gt" : "not-gt");
}

int main(void)
{
    double inf = 1.0 / zero, nan = zero / zero, d;
    float f = 2.5f, g = -2.5f;
    int n = 0;
    relations("1 2", 1.0, 2.0);
    relations("2 1", 2.0, 1.0);
    relations("eq", 3.25, 3.25);
    relations("-0 0", -zero, zero);
    relations("-inf inf", -inf, inf);
    relations("1 nan", 1.0, nan);
    printf("floats %d %d %d %d\n", f > g, f == -g, f < g, (double)f == 2.5);
    printf("truth %d %d %d %d\n", !zero, !!0.25, zero || 0.5, 0.5 && zero);
    for (d = 0.0; d < 1.0; d += 0.125)
        n++;
    printf("loop %d %.3f\n", n, d);
    while (d > 0.01)
        d /= 3;
    printf("down %.6f\n", d);
    printf("max %g min %g\n", f > 1.5 ? f : 1.5, g < -3.0 ? g : -3.0);
    return 0;
}
