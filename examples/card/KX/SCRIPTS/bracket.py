# Exposure bracketing: pictures around the shutter speed in force, then back.
# @title Exposure bracket
# @param a Pictures
# @default a 3
# @range a 1 9
# @param b Thirds of a stop apart
# @default b 3
# @range b 1 9
# @param c Seconds before the first
# @default c 0
# @range c 0 30
import camera

THIRD = 1.2599210498948732  # two to the power of one third


# The exposure time `thirds` thirds of a stop from base (fewer for a negative count).
def shifted(base, thirds):
    t = base
    for i in range(abs(thirds)):
        if thirds > 0:
            t = t * THIRD
        else:
            t = t / THIRD
    return t


base = camera.shutter()
print('bracket:', a, 'pictures,', b, 'thirds of a stop apart, from', base, 'us')
camera.sleep(c * 1000)
for k in range(a):
    thirds = (2 * k - (a - 1)) * b / 2
    t = shifted(base, int(thirds))
    # the camera's steps and range: outside them the setting is refused
    try:
        camera.set_shutter(t)
    except:
        print('bracket:', int(t), 'us is beyond the camera, picture', k + 1, 'skipped')
        continue
    path = camera.shoot()
    print('bracket:', k + 1, '/', a, camera.shutter(), 'us:', path)
camera.set_shutter(base)
print('bracket: shutter back to', camera.shutter(), 'us')
