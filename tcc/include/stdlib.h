/* The general utilities scripts have: numbers from text, sorting and searching,
   abs and labs, alloca, and exit, which ends the script (not the camera): the
   runner finishes the run in order and shows the status. There is no malloc:
   a script's memory is its stack (alloca included) and its static data. */
#ifndef _STDLIB_H
#define _STDLIB_H

#include <stddef.h>

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

int atoi(const char *text);
long strtol(const char *text, char **end, int base);
double strtod(const char *text, char **end);
int abs(int v);
long labs(long v);
void qsort(void *base, size_t n, size_t size, int (*cmp)(const void *, const void *));
void *bsearch(const void *key, const void *base, size_t n, size_t size,
              int (*cmp)(const void *, const void *));
void *alloca(size_t size);
void exit(int status);

#endif
