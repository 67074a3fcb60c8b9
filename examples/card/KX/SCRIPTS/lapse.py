# Timelapse until stopped: "Stop script" ends it, and it says how many it took.
# @title Timelapse, until stopped
# @param a Seconds between pictures
# @default a 2
# @range a 1 3600
import camera

taken = 0
print('lapse: a picture every', a, 's until stopped')
try:
    start = camera.ticks()
    while 1:
        if camera.shoot() != None:
            taken = taken + 1
            camera.draw(20, 440, 'lapse: ' + str(taken))
        # each picture is due at its own time, however long the last one took
        wait = start + taken * a * 1000 - camera.ticks()
        if wait > 0:
            camera.sleep(wait)
except:
    # KeyboardInterrupt from "Stop script" (or any error): the cleanup runs
    print('lapse: stopped after', taken, 'pictures')
