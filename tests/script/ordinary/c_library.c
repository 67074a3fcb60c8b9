/* The C library beyond the firmware's: strcat, strncat, memchr, atoi, abs, labs,
   bsearch over a qsort-ed table, alloca, and setjmp/longjmp across functions;
   the standard headers declaring them and printf. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static jmp_buf failed;
static int depth;

static void check(int v)
{
    depth++;
    if (v < 0)
        longjmp(failed, v);
    if (v > 0)
        check(v - 1);
}

static int by_value(const void *a, const void *b)
{
    return *(const int *)a - *(const int *)b;
}

static char *joined(const char *a, const char *b)
{
    char *buf = alloca(strlen(a) + strlen(b) + 2);
    strcpy(buf, a);
    strcat(buf, "+");
    strcat(buf, b);
    printf("alloca %s %d\n", buf, (int)strlen(buf));
    return 0;
}

int main(void)
{
    char text[32] = "shutter";
    int table[] = { 30, -4, 125, 8, 1000, 60 }, key = 125, *hit;
    volatile int round = 0;
    int r;
    strcat(text, " 1/");
    strncat(text, "125000", 3);
    printf("%s|%s\n", text, (char *)memchr(text, '/', strlen(text)));
    printf("atoi %d %d abs %d %d labs %ld\n", atoi("-42x"), atoi("  17"), abs(-7), abs(3), labs(-100000L));
    qsort(table, 6, sizeof table[0], by_value);
    hit = bsearch(&key, table, 6, sizeof table[0], by_value);
    printf("sorted %d %d %d found at %d\n", table[0], table[1], table[5], (int)(hit - table));
    key = 7;
    printf("missing %s\n", bsearch(&key, table, 6, sizeof table[0], by_value) ? "found" : "absent");
    joined("f/8", "ISO 400");
    r = setjmp(failed);
    round++;
    if (r == 0) {
        check(3);
        printf("no jump, depth %d\n", depth);
        check(-5);
        printf("not reached\n");
    }
    printf("jumped back with %d after %d calls, round %d\n", r, depth, round);
    return 0;
}
