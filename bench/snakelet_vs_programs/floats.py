def energy(bodies):
    e = 0.0
    n = len(bodies)
    for i in range(n):
        b = bodies[i]
        e = e + 0.5 * b[6] * (b[3] * b[3] + b[4] * b[4] + b[5] * b[5])
        for j in range(i + 1, n):
            c = bodies[j]
            dx = b[0] - c[0]
            dy = b[1] - c[1]
            dz = b[2] - c[2]
            e = e - b[6] * c[6] / ((dx * dx + dy * dy + dz * dz) ** 0.5)
    return e
def advance(bodies, dt, steps):
    n = len(bodies)
    for s in range(steps):
        for i in range(n):
            b = bodies[i]
            for j in range(i + 1, n):
                c = bodies[j]
                dx = b[0] - c[0]
                dy = b[1] - c[1]
                dz = b[2] - c[2]
                d2 = dx * dx + dy * dy + dz * dz
                mag = dt / (d2 * (d2 ** 0.5))
                bm = b[6] * mag
                cm = c[6] * mag
                b[3] = b[3] - dx * cm
                b[4] = b[4] - dy * cm
                b[5] = b[5] - dz * cm
                c[3] = c[3] + dx * bm
                c[4] = c[4] + dy * bm
                c[5] = c[5] + dz * bm
        for i in range(n):
            b = bodies[i]
            b[0] = b[0] + dt * b[3]
            b[1] = b[1] + dt * b[4]
            b[2] = b[2] + dt * b[5]
def run(steps):
    pi = 3.141592653589793
    solar = 4.0 * pi * pi
    year = 365.24
    bodies = [
        [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, solar],
        [4.84143144246472090, -1.16032004402742839, -0.103622044471123109,
         0.00166007664274403694 * year, 0.00769901118419740425 * year, -0.0000690460016972063023 * year,
         0.000954791938424326609 * solar],
        [8.34336671824457987, 4.12479856412430479, -0.403523417114321381,
         -0.00276742510726862411 * year, 0.00499852801234917238 * year, 0.0000230417297573763929 * year,
         0.000285885980666130812 * solar],
        [12.8943695621391310, -15.1111514016986312, -0.223307578892655734,
         0.00296460137564761618 * year, 0.00237847173959480950 * year, -0.0000296589568540237556 * year,
         0.0000436624404335156298 * solar],
        [15.3796971148509165, -25.9193146099879641, 0.179258772950371181,
         0.00268067772490389322 * year, 0.00162824170038242295 * year, -0.0000951592254519715870 * year,
         0.0000515138902046611451 * solar],
    ]
    e0 = energy(bodies)
    advance(bodies, 0.01, steps)
    return int((energy(bodies) - e0) * 1000000000)
print(run(300000))
