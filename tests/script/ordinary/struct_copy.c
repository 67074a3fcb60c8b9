/* Struct assignment, struct arguments and struct returns (TinyCC copies them
   with memmove), small and large. */
#include <stddef.h>
/* Structs built by value are copied, the originals changed, and both printed, so a copy that
   shared memory or lost bytes would show. */
int printf(const char *fmt, ...);

struct small { char c; short s; int i; };
struct big { int v[40]; char name[24]; struct small inner; };

static struct small make_small(int i)
{
    /* For i = 2 this is 'c', 600, 200000. */
    struct small s = { 'a' + i, (short)(i * 300), i * 100000 };
    return s;
}

static struct big make_big(int seed)
{
    struct big b;
    int i;
    for (i = 0; i < 40; i++)
        b.v[i] = seed * i - 7;
    for (i = 0; i < 23; i++)
        b.name[i] = 'A' + (seed + i) % 26;
    b.name[23] = 0;
    b.inner = make_small(seed);
    return b;
}

/* With seed 3 the array sums to 2060 and inner.i adds 300000, giving 302060. */
static int sum_big(struct big b)
{
    int i, s = 0;
    for (i = 0; i < 40; i++)
        s += b.v[i];
    b.v[0] = 0; /* the caller's copy stays */
    return s + b.inner.i;
}

int main(void)
{
    struct big a = make_big(3), c;
    struct small s = make_small(2), t;
    c = a;
    /* Changed after the copy, so c.v[5] must still be 3 * 5 - 7 = 8. */
    a.v[5] = 1000;
    t = s;
    s.i = 0;
    printf("c.v[5]=%d a.v[5]=%d name=%s\n", c.v[5], a.v[5], c.name);
    printf("t=%c %d %d inner=%c %d\n", t.c, t.s, t.i, c.inner.c, c.inner.i);
    /* 160 + 24 + 8 bytes give size 192, and inner starts at 184. */
    printf("sum=%d v0=%d size=%d\n", sum_big(c), c.v[0], (int)sizeof(struct big));
    printf("offset=%d\n", (int)offsetof(struct big, inner));
    return 0;
}
