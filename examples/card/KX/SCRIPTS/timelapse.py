# Intervalometer: COUNT pictures, one every INTERVAL_MS milliseconds, the first
# at once. Run it from the Scripts menu, or copy it over KX/SCRIPTS/hello.py (and
# change the two numbers) to run it at load.
# @title Intervalometer, 3 shots
import camera

COUNT = 3
INTERVAL_MS = 1000


def timelapse(count, interval):
    print('timelapse:', count, 'pictures, one every', interval, 'ms')
    start = camera.ticks()
    taken = 0
    for i in range(count):
        # Each picture is due at its own time, however long the last one took.
        wait = start + i * interval - camera.ticks()
        if wait > 0:
            camera.sleep(wait)
        path = camera.shoot()
        if path == None:
            print('timelapse: picture', i + 1, 'not saved')
        else:
            taken = taken + 1
            print('timelapse:', str(i + 1) + '/' + str(count), path)
        camera.draw(20, 440, 'timelapse ' + str(i + 1) + '/' + str(count))
    print('timelapse: done,', taken, 'pictures')


timelapse(COUNT, INTERVAL_MS)
