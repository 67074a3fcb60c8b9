/* A script's own variadic functions: ints, long longs, strings and pointers read
   with va_arg, a va_list handed on with va_copy and vsnprintf. */
#include <stdarg.h>
#include <stddef.h>
/* total walks mixed argument types by a kind string, and say formats one argument list twice; both
   depend on va_arg stepping by the right size. */
int printf(const char *fmt, ...);
int vsnprintf(char *buf, size_t size, const char *fmt, va_list ap);

static long long total(const char *kinds, ...)
{
    va_list ap;
    long long sum = 0;
    va_start(ap, kinds);
    for (; *kinds; kinds++) {
        if (*kinds == 'i')
            sum += va_arg(ap, int);
        else if (*kinds == 'l')
            sum += va_arg(ap, long long);
        else if (*kinds == 'p')
            sum += *va_arg(ap, int *);
        else if (*kinds == 's')
            sum += *va_arg(ap, const char *);
    }
    va_end(ap);
    return sum;
}

static int say(char *buf, size_t size, const char *fmt, ...)
{
    va_list ap, again;
    int n;
    char first[8];
    va_start(ap, fmt);
    /* vsnprintf uses up ap, so the second pass needs its own copy taken beforehand. */
    va_copy(again, ap);
    n = vsnprintf(buf, size, fmt, ap);
    /* Cut to seven characters: "text|-4". */
    vsnprintf(first, sizeof first, fmt, again);
    va_end(again);
    va_end(ap);
    printf("first=[%s] ", first);
    return n;
}

int main(void)
{
    char buf[64];
    int n, seven = 7;
    /* One letter per argument, in order. 'A' counts 65 and seven is read through its pointer, so
       the total is 10000000095. */
    printf("total %lld\n", total("iliiiiiilsp", 1, 10000000000LL, 2, 3, 4, 5, 6, 7,
                                 -5LL, "A", &seven));
    n = say(buf, sizeof buf, "%s|%d|%5d|%c|%lld", "text", -42, 314, 'z', 1LL << 40);
    printf("%d [%s]\n", n, buf);
    return 0;
}
