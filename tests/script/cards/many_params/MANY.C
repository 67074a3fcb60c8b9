// Twelve parameters
/*
@param a Value a
@default a 1
@param b Value b
@default b 2
@param c Value c
@default c 3
@param d Value d
@default d 4
@param e Value e
@default e 5
@param f Value f
@default f 6
@param g Value g
@default g 7
@param h Value h
@default h 8
@param i Value i
@default i 9
@param j Value j
@default j 10
@param k Value k
@default k 11
@param l Value l
@default l 12
*/
#include <kx.h>
extern int a, b, c, d, e, f, g, h, i, j, k, l;
int main(void)
{
    printf("params %d %d %d %d %d %d %d %d %d %d %d %d\n", a, b, c, d, e, f, g, h, i, j, k, l);
    return 0;
}
