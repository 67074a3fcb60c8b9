# The desktop command's camera: real clock and sleep, buttons and properties in
# memory, no pictures, drawing on standard output.
import camera
from camera import iso, set_iso, pressed

t = camera.ticks()
camera.sleep(30)
assert(camera.ticks() - t >= 30)
assert(camera.shoot() == None)
assert(iso() == 400)
set_iso(1600)
assert(iso() == 1600)
assert(camera.prop(camera.ISO) == 1600)
assert(camera.shutter() == 8000)
assert(camera.aperture() == 56)
assert(pressed('half') == 0)
camera.press('full')
assert(pressed('half') == 1)
camera.release('full')
assert(pressed('full') == 0)
camera.record(1)
assert(camera.recording() == 1)
camera.record(0)
assert(camera.recording() == 0)
assert(camera.menu_shown() == 0)
camera.draw(5, 6, 'hello')
print('simulation ok')
