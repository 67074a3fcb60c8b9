// The C library functions the host exports, declared here so plug-ins include no
// system headers. printf, puts, putchar, the streams, exit and system have a host
// meaning (console, card, ending the calling task, host commands): on the desktop the
// plug-in build renames them to the host's own (see framework/desktop_renames.txt),
// so the host's own C library keeps its usual behaviour.
#pragma once
#include <setjmp.h>
#include <stdarg.h>
#include "../types.h"

extern "C" {
typedef struct kx_stream FILE;

int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int puts(const char* text);
int putchar(int c);
FILE* fopen(const char* path, const char* mode);
size_t fread(void* buf, size_t size, size_t count, FILE* f);
size_t fwrite(const void* buf, size_t size, size_t count, FILE* f);
int fclose(FILE* f);
// Ends the calling task (on the desktop command: the process).
void exit(int status) __attribute__((noreturn));
int system(const char* command);

size_t strlen(const char* s);
char* strcpy(char* dst, const char* src);
char* strncpy(char* dst, const char* src, size_t n);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
char* strstr(const char* s, const char* needle);
void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
long strtol(const char* s, char** end, int base);
double strtod(const char* s, char** end);
int sscanf(const char* s, const char* fmt, ...);
int snprintf(char* buf, size_t n, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int vsnprintf(char* buf, size_t n, const char* fmt, va_list ap);
int isspace(int c);
void qsort(void* base, size_t n, size_t size, int (*cmp)(const void*, const void*));
double pow(double x, double y);
double fmod(double x, double y);
double floor(double x);
// Nonzero when two strings are equal, case counting.
int streq(const char* a, const char* b);
}
