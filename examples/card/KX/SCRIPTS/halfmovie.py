# Half-shutter movie: waits for the shutter button to be pressed half-way, then
# records a movie of SECONDS seconds. Gives up after WAIT_S seconds without a
# press. Run it from the Scripts menu, or copy it over KX/SCRIPTS/hello.py to run
# it at load.
# @title Half-shutter movie
import camera

SECONDS = 5
WAIT_S = 60

camera.console(1)
print('halfmovie: press the shutter half-way to record', SECONDS, 's')
waited = 0
while not camera.pressed('half') and waited < WAIT_S * 1000:
    camera.sleep(50)
    waited = waited + 50
if camera.pressed('half'):
    camera.beep()
    camera.record(1)
    print('halfmovie: recording', camera.recording())
    camera.sleep(SECONDS * 1000)
    camera.record(0)
    print('halfmovie: stopped, recording', camera.recording())
else:
    print('halfmovie: no half-shutter press in', WAIT_S, 's')
