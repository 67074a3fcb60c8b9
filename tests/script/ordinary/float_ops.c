/* Floating-point operators beyond the four: single-precision arithmetic,
   increments, compound assignment, negation, the conditional operator, mixed
   int and float operands, long double (a double on the camera), and values
   kept across calls. */
int printf(const char *fmt, ...);

static float fscale(float x, int n) { return x * n; }
static double pick(int c, double a, double b) { return c ? a : b; }

int main(void)
{
    float f = 1.5f, g;
    double d = 10.0, e, arr[4] = { 1, 2, 3, 4 }, *p = arr;
    long double ld = 2.5L;
    int i = 7, k;
    unsigned u = 3000000000u;
    g = f * f - f / 4 + 0.25f;
    printf("float %.6f %.6f %.6f\n", g, (double)fscale(g, -3), (double)(f + i));
    e = d++;
    printf("post %.1f %.1f", e, d);
    e = ++d;
    printf(" pre %.1f %.1f\n", e, d--);
    d -= 0.5; d *= 3; d /= 4; d += i;
    printf("compound %.4f neg %.4f %.4f\n", d, -d, -(d - 20));
    printf("cond %.2f %.2f %.2f\n", pick(1, 1.25, 2.5), pick(0, 1.25, 2.5), i > 3 ? d : 0.5);
    printf("mixed %.2f %.2f %d %d\n", i / 2.0, u / 2.0, (int)(i * 1.5), (int)(i > 6.5));
    *p++ += 0.5;
    p[1] *= -2;
    for (k = 0; k < 4; k++)
        printf("%s%.2f", k ? " " : "arr ", arr[k]);
    printf("\n");
    ld = ld * ld + 1;
    printf("long double %.3f %d\n", (double)ld, (int)(ld > 7));
    {
        double x = 0.1, sum = 0;
        for (k = 0; k < 10; k++)
            sum += x;
        printf("sum %.17g %d %d\n", sum, sum == 1.0, sum < 1.0);
    }
    {
        float h = 16777216.0f;
        h += 1.0f;
        printf("float precision %.1f %.9g\n", (double)h, (double)(1.0f / 3.0f));
    }
    return 0;
}
