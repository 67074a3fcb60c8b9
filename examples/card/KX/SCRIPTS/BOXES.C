/* Draws a row of boxes on the overlay.

@title Overlay boxes
@param a Number of boxes
@default a 5
@range a 1 10
@param b Box size (pixels)
@default b 40
@range b 10 50
@param c Colour (palette index)
@default c 4
@range c 1 255
*/
#include <kx.h>

extern int a, b, c;

int main(void)
{
    int i, x = 20, y = 120;
    bmp_printf(FONT(1, 2, FONT_MED), x, 70, "%d boxes of %d pixels", a, b);
    for (i = 0; i < a; i++)
        bmp_fill(c, x + i * (b + 10), y, b, b);
    draw_line(x, y + b + 10, x + a * (b + 10) - 10, y + b + 10, 1);
    beep();
    NotifyBox(2000, "Drew %d boxes", a);
    msleep(1000);
    return 0;
}
