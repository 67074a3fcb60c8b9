/* The maths library of scripts, in double precision on both of the compiler's
   targets (on the camera through its soft float): pow, fmod and floor from the
   firmware, the others carried by the C script runner. */
#ifndef _MATH_H
#define _MATH_H

#define M_E 2.7182818284590452354
#define M_LN2 0.69314718055994530942
#define M_LN10 2.30258509299404568402
#define M_PI 3.14159265358979323846
#define M_PI_2 1.57079632679489661923
#define M_SQRT2 1.41421356237309504880

double sqrt(double x);
double pow(double x, double y);
double exp(double x);
double log(double x);
double floor(double x);
double ceil(double x);
double fabs(double x);
double fmod(double x, double y);
double sin(double x);
double cos(double x);
double atan2(double y, double x);

#endif
