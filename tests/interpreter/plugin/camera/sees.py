# The camera module sees and waits: live view brightness at three ISO speeds,
# motion over the raw live view's storm (its first bolt is at frame 99, of 30
# a second: 3.3 s), the camera's steps and range, and a long exposure's time.
# What it prints is the same on both processors.
import camera

BOLT_MS = 3300

levels = []
for iso in [100, 400, 1600]:
    camera.set_iso(iso)
    camera.sleep(100)
    levels.append(camera.brightness())
if levels[0] < levels[1] and levels[1] < levels[2]:
    print('sees: brightness rises with ISO')
h = camera.histogram(4)
print('sees: histogram of', len(h), 'bins sums to', int(h[0] + h[1] + h[2] + h[3] + 0.5))

camera.set_iso(400)
camera.sleep(200)  # the new exposure is a change too: motion starts after it
print('sees: waiting for motion')
cells = camera.motion(4, 8, 30000)
t = camera.ticks()
if cells == None:
    print('sees: no motion')
elif t < BOLT_MS:
    print('sees: motion before the bolt, at', t)
elif t - BOLT_MS > 1000:
    print('sees: motion too late, at', t)
else:
    print('sees: motion within a second of the bolt,', len(cells) > 0)

print('sees: set_iso(123) gives', camera.set_iso(123), 'and reads back', camera.iso())
try:
    camera.set_shutter(-5)
    print('sees: -5 us was taken')
except:
    print('sees: set_shutter(-5) is refused')
camera.set_shutter(30000000)
t = camera.ticks()
camera.shoot()
print('sees: a 30 s exposure took at least 30 s:', camera.ticks() - t >= 30000)
camera.set_shutter(8000)
print('sees: pictures on the card:', camera.picture_count(), 'free space known:', camera.free_space() > 0)
