/* Non-local jumps for scripts: the firmware's setjmp and longjmp. jmp_buf is
   large enough for the registers of both of the compiler's targets. */
#ifndef _SETJMP_H
#define _SETJMP_H

typedef long long jmp_buf[32];

int setjmp(jmp_buf env);
void longjmp(jmp_buf env, int value);

#endif
