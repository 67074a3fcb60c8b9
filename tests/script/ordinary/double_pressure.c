/* Expressions that keep many doubles and pointers live at once: nested calls as
   operands, lvalues through pointers and indexes, nine double arguments (most
   on the stack), comparisons of call results, a determinant and Newton's method. */
#include <math.h>
int printf(const char *fmt, ...);

struct sample { int n; double v[3]; struct sample *next; };

static double sq(double x) { return x * x; }
static double nine(double a, double b, double c, double d, double e, double f, double g, double h, double i)
{
    return a * 1 + b * 2 + c * 3 + d * 4 + e * 5 + f * 6 + g * 7 + h * 8 + i * 9;
}
static double det3(double m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
         - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
         + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

int main(void)
{
    struct sample s2 = { 2, { 4.0, 5.5, -1.0 }, 0 }, s1 = { 1, { 1.5, -2.0, 8.0 }, &s2 }, *p = &s1;
    double m[3][3] = { { 2, -1, 0.5 }, { 1, 3, -2 }, { 0.25, 4, 1 } };
    double x = 2.0, prev = 0;
    int i = 0, j = 2, steps = 0;
    printf("nested %.4f\n", sq(p->v[i]) + sq(p->next->v[j]) * sq(p->v[i + 1] - p->next->v[j - 1]));
    printf("nine %.3f\n", nine(p->v[0], p->v[1], p->v[2], p->next->v[0], p->next->v[1], p->next->v[2],
                              sq(0.5), det3(m), p->n + p->next->n / 4.0));
    printf("det %.6f\n", det3(m));
    if (sq(p->v[0]) < sq(p->next->v[2]) && sqrt(det3(m)) > p->v[0])
        printf("compare calls: yes\n");
    while (fabs(x - prev) > 1e-12) {  /* Newton for the cube root of 10 */
        prev = x;
        x = x - (x * x * x - 10) / (3 * x * x);
        steps++;
    }
    printf("cbrt(10) %.12f in %d steps\n", x, steps);
    printf("cond arg %.2f\n", sq(i < j ? p->v[j] : p->next->v[i]));
    return 0;
}
