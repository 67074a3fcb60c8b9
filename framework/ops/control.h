// Acting on the camera as its user would: the shutter, the buttons, property
// change requests, the clock. Scripts drive the camera through these.
#pragma once
#include "../types.h"

// Properties a script changes by name. Values are 32-bit ints: the ISO speed
// (100, 200, ...), the exposure time in microseconds (1/125 s is 8000) and the
// aperture's f-number times ten (f/5.6 is 56). One stop is a factor of two in
// exposure time or ISO, a factor of the square root of two in f-number.
#define KX_PROP_SHUTTER 0x80000006u
#define KX_PROP_APERTURE 0x80000005u

// Button codes of button_inject and button_held.
#define KX_BUTTON_HALF 1
#define KX_BUTTON_FULL 2
#define KX_BUTTON_MENU 3
#define KX_BUTTON_SET 4
#define KX_BUTTON_PLAY 5
#define KX_BUTTON_TRASH 6
#define KX_BUTTON_INFO 7
#define KX_BUTTON_UP 8
#define KX_BUTTON_DOWN 9
#define KX_BUTTON_LEFT 10
#define KX_BUTTON_RIGHT 11
#define KX_BUTTON_RECORD 12
#define KX_BUTTON_WHEEL_LEFT 13
#define KX_BUTTON_WHEEL_RIGHT 14
#define KX_BUTTON_COUNT 15

// Longest property value prop_request takes.
#define KX_PROP_MAX_LENGTH 64

extern "C" {
// Milliseconds since the host started.
kx_word get_ms_clock(void);
// Takes a picture as the shutter button does: a new file on the card named with
// the current file prefix. Writes its card path ("A:/DCIM/100KXCAM/IMG_0001.JPG")
// into path (size bytes, always NUL-terminated when size > 0) and returns 1; 0 when
// no picture was written (path is then empty, or the path did not fit).
int take_picture(char* path, int size);
// Presses (pressed nonzero) or releases a button. 0, or -1 for a code the host
// does not know.
int button_inject(int button, int pressed);
// 1 while the button is held, 0 when not, -1 for an unknown code. The half-way
// shutter counts as held while the full press is.
int button_held(int button);
// Copies at most size bytes of the property's value into value: the value's
// length, -1 when the host has no such property.
int prop_read(kx_word id, void* value, int size);
// Asks the host to change a property. The host's property handlers, those of
// every module, see the change. 0, or -1 when refused (length 0 or above
// KX_PROP_MAX_LENGTH, a null value).
int prop_request(kx_word id, const void* value, int length);
// Stops movie recording (no effect when not recording).
void movie_stop(void);
}
