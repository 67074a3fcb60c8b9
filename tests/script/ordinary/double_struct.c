/* Arrays and structures of doubles: by value in and out of functions, copies,
   a matrix product, initialised tables, a mixed structure and a static local. */
int printf(const char *fmt, ...);

struct point { double x, y; };
struct reading { int id; float gain; double value; char unit[4]; };

static struct point add(struct point a, struct point b)
{
    struct point r = { a.x + b.x, a.y + b.y };
    return r;
}
static double dot(const double *a, const double *b, int n)
{
    double s = 0;
    int i;
    for (i = 0; i < n; i++)
        s += a[i] * b[i];
    return s;
}
static double running(double v)
{
    static double total;
    total += v;
    return total;
}

static const double table[] = { 0.5, -1.25, 3.0e3, 1.0 / 8 };

int main(void)
{
    struct point p = { 1.5, -2.0 }, q = { 0.25, 4.0 }, r;
    struct reading rd[2] = { { 1, 0.5f, 12.75, "EV" }, { 2, 2.0f, -3.5, "s" } }, copy;
    double m[2][3] = { { 1, 2, 3 }, { 4, 5, 6 } }, n[3][2] = { { 7, 8 }, { 9, 10 }, { 11, 12 } };
    double out[2][2];
    int i, j, k;
    r = add(p, q);
    printf("point %.2f %.2f\n", r.x, r.y);
    copy = rd[1];
    copy.value *= copy.gain;
    printf("reading %d %.1f %.3f %s / %.2f\n", copy.id, copy.gain, copy.value, copy.unit, rd[1].value);
    for (i = 0; i < 2; i++)
        for (j = 0; j < 2; j++) {
            out[i][j] = 0;
            for (k = 0; k < 3; k++)
                out[i][j] += m[i][k] * n[k][j];
        }
    printf("product %g %g %g %g\n", out[0][0], out[0][1], out[1][0], out[1][1]);
    printf("dot %.4f\n", dot(table, table, 4));
    for (i = 0; i < 4; i++)
        running(table[i]);
    printf("running %.3f sizes %d %d\n", running(0), (int)sizeof(struct point), (int)sizeof(struct reading));
    return 0;
}
