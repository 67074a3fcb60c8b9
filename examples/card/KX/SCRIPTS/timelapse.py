# Intervalometer: COUNT pictures, one every INTERVAL_MS milliseconds, the first
# at once. The snakelet plug-in runs KX/SCRIPTS/hello.py at load: copy this file
# over it (and change the two numbers) to run it.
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
