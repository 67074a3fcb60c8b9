import camera
print('before the error')
camera.press('shutter')
camera.shoot()
print('never printed')
