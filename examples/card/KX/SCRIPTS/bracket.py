# Exposure bracketing: three pictures at -1, 0 and +1 stops of shutter speed
# (half, the same and twice the exposure time), then the shutter speed as it
# was. Copy this file over KX/SCRIPTS/hello.py to run it at load.
import camera

base = camera.shutter()
f = camera.aperture()
print('bracket: shutter', base, 'us, ISO', camera.iso(), 'f/' + str(int(f / 10)) + '.' + str(f % 10))
for stops in [-1, 0, 1]:
    t = base
    if stops < 0:
        t = base / 2
    if stops > 0:
        t = base * 2
    camera.set_shutter(t)
    path = camera.shoot()
    print('bracket:', stops, 'stops,', camera.shutter(), 'us:', path)
camera.set_shutter(base)
print('bracket: shutter back to', camera.shutter(), 'us')
