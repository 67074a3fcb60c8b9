/* The C library a script may call: snprintf with widths, precision and
   truncation, sscanf, strtol with bases, memmove over overlapping bytes, memcmp,
   strchr, strrchr, strstr, strncpy. */
#include <stddef.h>
/* Each call's result is printed next to the text or number it produced, so a wrong return value
   shows as clearly as wrong output. */
int printf(const char *fmt, ...);
int snprintf(char *buf, size_t size, const char *fmt, ...);
int sscanf(const char *text, const char *fmt, ...);
long strtol(const char *text, char **end, int base);
void *memmove(void *dst, const void *src, size_t n);
int memcmp(const void *a, const void *b, size_t n);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);
char *strstr(const char *s, const char *t);
char *strncpy(char *dst, const char *src, size_t n);

int main(void)
{
    char buf[32], small[8], copy[12];
    int n, a = 0, b = 0;
    char word[16];
    char *end;
    /* Gives "[ab    |000314|+42|ff|10]", so n is 25. */
    n = snprintf(buf, sizeof buf, "[%-6s|%06d|%+d|%x|%o]", "ab", 314, 42, 255, 8);
    printf("%d %s\n", n, buf);
    /* Returns the full length 14 although small holds only "truncat". */
    n = snprintf(small, sizeof small, "%s", "truncated text");
    printf("%d %s\n", n, small);
    n = sscanf("12 -7 word", "%d %d %15s", &a, &b, word);
    printf("sscanf %d %d %d %s\n", n, a, b, word);
    /* Base 0 reads the prefix: 31 and -511; base 36 gives 1295. end is printed by the next call
       because argument order is unspecified. */
    printf("strtol %ld %ld %ld", strtol("0x1F", &end, 0), strtol("-0777", NULL, 0),
           strtol("zz", NULL, 36));
    printf(" rest=[%s]\n", end);
    snprintf(buf, sizeof buf, "0123456789");
    /* The overlapping copy must yield "0101234589", so memcmp gives 0. */
    memmove(buf + 2, buf, 6);
    printf("memmove %s %d\n", buf, memcmp(buf, "0101234589", 10));
    printf("find %s %s %s\n", strchr("a/b/c", '/'), strrchr("a/b/c", '/'), strstr("haystack", "st"));
    /* strncpy fills the rest with zeros, so copy[11] is 0. */
    strncpy(copy, "abc", sizeof copy);
    printf("strncpy %s %d\n", copy, copy[11]);
    return 0;
}
