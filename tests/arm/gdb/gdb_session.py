#!/usr/bin/env python3
"""Drives the camera's gdb server the way a developer would.

    gdb_session.py CASE WORKDIR [--expect REGEX] [--card DIR MODULE...] -- CAMERA COMMAND...

The camera command (kxhost --cpu arm946) starts the simulated
camera with its server on a free port and waiting for the debugger (--gdb 0
--gdb-wait); its output names the port ("gdb: listening on 127.0.0.1:PORT")
and the symbol script ("source FILE"). --card makes DIR a fresh card holding
the modules given (up to the "--"). Cases:

  session        gdb-multiarch in batch mode: symbols, a breakpoint in
                 demoplug's seconds callback, bt with source lines, print and
                 set a module variable, step, finish (out of the callback too),
                 the tasks as threads, continue, detach; the camera then runs
                 to its end (--expect: a line of its output) and exits 0.
  interrupt      Ctrl-C in gdb stops a running camera; after detach it runs on.
  fault          a fault stops the camera for the debugger (SIGSEGV) before
                 the camera reports it.
  second         a second debugger is refused with a message; the first goes on.
  disconnect     a debugger that drops in the middle of a packet leaves the
                 camera running, and the next debugger is served.
  loopback       the server listens on 127.0.0.1 only.

Exit status 77 (skipped) only when gdb-multiarch is not installed.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

SKIP = 77


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def checksum(payload):
    return "%02x" % (sum(payload.encode()) & 0xFF)


def packet(payload):
    return ("$" + payload + "#" + checksum(payload)).encode()


class Camera:
    """The camera process; its standard error is read as it comes."""

    def __init__(self, argv, workdir):
        self.proc = subprocess.Popen(argv, cwd=workdir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.err = []
        self.out = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(self.proc.stderr, self.err), daemon=True).start()
        threading.Thread(target=self._read, args=(self.proc.stdout, self.out), daemon=True).start()
        self.port = int(self.wait_for(r"gdb: listening on 127\.0\.0\.1:(\d+)").group(1))
        self.script = self.wait_for(r"source (\S+)").group(1)

    def _read(self, stream, lines):
        for line in stream:
            with self.lock:
                lines.append(line)

    def stderr(self):
        """Both streams: kxhost writes its messages to standard output, a fault's report and the profile to standard error."""
        with self.lock:
            return "".join(self.err) + "".join(self.out)

    def stdout(self):
        with self.lock:
            return "".join(self.out)

    def wait_for(self, pattern, timeout=60):
        end = time.time() + timeout
        while time.time() < end:
            m = re.search(pattern, self.stderr())
            if m:
                return m
            if self.proc.poll() is not None:
                time.sleep(0.2)
                m = re.search(pattern, self.stderr())
                if m:
                    return m
                fail("the camera ended (status %s) before /%s/:\n%s" % (self.proc.returncode, pattern, self.stderr()))
            time.sleep(0.05)
        fail("no /%s/ from the camera within %d s:\n%s" % (pattern, timeout, self.stderr()))

    def finish(self, timeout=120):
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            fail("the camera did not end after the debugger left:\n" + self.stderr())
        time.sleep(0.2)
        return rc

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    return s


def exchange(sock, payload):
    """Sends one packet and returns the payload of the answer (acks skipped)."""
    sock.sendall(packet(payload))
    data = b""
    while True:
        chunk = sock.recv(4096)
        if not chunk:
            fail("the server closed the connection instead of answering %r (got %r)" % (payload, data))
        data += chunk
        m = re.search(rb"\$([^#]*)#[0-9a-f]{2}", data)
        if m:
            sock.sendall(b"+")
            return m.group(1).decode()


def gdb_batch(camera, commands, timeout=120):
    argv = ["gdb-multiarch", "-nx", "-batch", "-ex", "set pagination off",
            "-ex", "target remote 127.0.0.1:%d" % camera.port, "-ex", "source " + camera.script]
    for c in commands:
        argv += ["-ex", c]
    r = subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
    return r.stdout + r.stderr


def expect(text, patterns, what):
    for p in patterns:
        if not re.search(p, text, re.M):
            fail("%s: no /%s/ in:\n%s" % (what, p, text))


def case_session(camera, want):
    out = gdb_batch(camera, [
        "break second_timer",
        "continue",
        "bt",
        "print demoplug_seconds",
        "step",
        "bt",
        "finish",
        "finish",
        "continue",
        "print demoplug_seconds",
        "set var demoplug_seconds = 40",
        "info threads",
        "thread 2",
        "bt 1",
        "detach",
    ])
    expect(out, [
        r"Breakpoint 1 at 0x[0-9a-f]+: file .*demoplug\.cpp, line \d+",
        r"Breakpoint 1, second_timer \(\) at .*demoplug\.cpp:\d+",
        r"^#0  second_timer \(\) at .*demoplug\.cpp:\d+",
        r"^\$1 = 0$",
        # step: into the firmware's bmp_printf, called from the plug-in's line;
        # the backtrace ends at the host's frame
        r"^#0  bmp_printf \(.*\) at .*firmware\.cpp:\d+\n#1  0x[0-9a-f]+ in second_timer \(\) at .*demoplug\.cpp:\d+\n"
        r"#2  0x01f00004 in host_call_return \(\)$",
        # finish: back into the plug-in, then out of the callback to the host
        r"^#2  0x01f00004 in host_call_return \(\)\n(0x[0-9a-f]+ in )?second_timer \(\) at .*demoplug\.cpp:\d+\n.*\n"
        r"0x01f00004 in host_call_return \(\)\nValue returned is \$\d+ = 0$",
        r"^\$\d+ = 1$",
        r"Thread 2 \(skyflash_plot_task\)",
        r"^#0  .*skyflash_plot_task.* at .*skyflash\.cpp:\d+",
        r"\[Inferior 1 \(Remote target\) detached\]",
    ], "gdb")
    if "corrupt stack" in out or "Backtrace stopped" in out:
        fail("a backtrace did not end at the host's frame:\n" + out)
    rc = camera.finish()
    if rc != 0:
        fail("the camera ended with status %d after the debugger detached:\n%s" % (rc, camera.stderr()))
    expect(camera.stderr(), [r"the debugger detached; the camera carries on"], "camera")
    if want:
        # the variable set from gdb (40 at the second second) counted on to the end
        expect(camera.stdout(), [want], "camera output")


def case_interrupt(camera, want):
    argv = ["gdb-multiarch", "-nx", "-batch", "-ex", "set pagination off",
            "-ex", "target remote 127.0.0.1:%d" % camera.port, "-ex", "source " + camera.script,
            "-ex", "echo continuing\\n", "-ex", "continue", "-ex", "print demoplug_seconds > 0", "-ex", "detach"]
    gdb = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(gdb.stdout), daemon=True)
    reader.start()
    end = time.time() + 60
    while not any("continuing" in l for l in lines) and time.time() < end:
        time.sleep(0.05)
    time.sleep(1.0)  # the camera runs a while (its seconds callback counts)
    gdb.send_signal(signal.SIGINT)  # what Ctrl-C at gdb's prompt does
    try:
        gdb.wait(60)
    except subprocess.TimeoutExpired:
        gdb.kill()
        fail("gdb did not stop the camera on Ctrl-C:\n" + "".join(lines))
    reader.join(5)
    out = "".join(lines)
    expect(out, [r"Program received signal SIGINT", r"^\$1 = 1$", r"detached"], "gdb")
    time.sleep(0.5)
    if not camera.running():
        fail("the camera stopped after the debugger detached:\n" + camera.stderr())


def case_second(camera, want):
    first = connect(camera.port)
    if not exchange(first, "qSupported:swbreak+").startswith("PacketSize="):
        fail("no qSupported answer for the first debugger")
    second = connect(camera.port)
    second.sendall(packet("qSupported:swbreak+"))
    data = b""
    second.settimeout(10)
    while True:
        chunk = second.recv(4096)
        if not chunk:
            break
        data += chunk
    text = data.decode(errors="replace")
    if "a debugger is attached already" not in text or "$E." not in text:
        fail("the second debugger got no clear refusal: %r" % text)
    # gdb shows the same refusal to a developer
    r = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", "target remote 127.0.0.1:%d" % camera.port],
                       capture_output=True, text=True, timeout=60)
    expect(r.stdout + r.stderr, [r"a debugger is attached already; only one at a time"], "second gdb")
    # the first is still served
    if not re.match(r"T02thread:1;", exchange(first, "?")):
        fail("the first debugger lost its stop reply after the refusal")
    if exchange(first, "D") != "OK":
        fail("the first debugger could not detach")
    first.close()
    expect(camera.stderr(), [r"refused a second debugger"], "camera")
    rc = camera.finish()
    if rc != 0:
        fail("the camera ended with status %d:\n%s" % (rc, camera.stderr()))


def case_disconnect(camera, want):
    s = connect(camera.port)
    exchange(s, "qSupported")
    s.sendall(b"+$m00241000,")  # half a memory read
    s.close()
    camera.wait_for(r"the debugger went away; the camera carries on")
    time.sleep(0.5)
    if not camera.running():
        fail("the camera ended when the debugger dropped:\n" + camera.stderr())
    # the server takes the next debugger, which finds the camera stopped
    s = connect(camera.port)
    reply = exchange(s, "?")
    if not reply.startswith("T02"):
        fail("the next debugger got %r for '?'" % reply)
    if exchange(s, "m0,4") == "" or exchange(s, "D") != "OK":
        fail("the next debugger is not served")
    s.close()
    camera.wait_for(r"the debugger detached; the camera carries on")


def case_loopback(camera, want):
    # /proc/net/tcp: the listening socket's local address is 127.0.0.1
    listening = []
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            local, state = fields[1], fields[3]
            addr, port = local.split(":")
            if int(port, 16) == camera.port and state == "0A":
                listening.append(addr)
    if listening != ["0100007F"]:
        fail("port %d listens on %r, not only on 127.0.0.1" % (camera.port, listening))
    for family, info in ((socket.AF_INET6, "::1"), (socket.AF_INET, "127.0.1.1")):
        try:
            s = socket.socket(family, socket.SOCK_STREAM)
            s.settimeout(5)
            s.connect((info, camera.port))
            fail("the server accepted a connection on %s" % info)
        except OSError:
            pass
        finally:
            s.close()
    s = connect(camera.port)
    exchange(s, "D")
    s.close()
    rc = camera.finish()
    if rc != 0:
        fail("the camera ended with status %d" % rc)


def case_fault(camera, want):
    # A jump to where no memory is: the debugger sees the fault before the
    # camera reports it and ends the call.
    out = gdb_batch(camera, ["break second_timer", "continue", "set var $pc = 0x03000000", "continue",
                             "print/x $pc", "continue"])
    expect(out, [r"Program received signal SIGSEGV", r"^\$1 = 0x3000000$", r"exited with code 01"], "gdb")
    rc = camera.finish()
    if rc != 1:
        fail("the camera ended with status %d, not 1 for the fault:\n%s" % (rc, camera.stderr()))
    expect(camera.stderr(), [r"unmapped address 0x03000000"], "camera")


CASES = {"session": case_session, "fault": case_fault, "interrupt": case_interrupt, "second": case_second,
         "disconnect": case_disconnect, "loopback": case_loopback}


def main():
    args = sys.argv[1:]
    if "--" not in args or len(args) < 3:
        print(__doc__)
        return 2
    cut = args.index("--")
    head, command = args[:cut], args[cut + 1:]
    case, workdir = head[0], head[1]
    want = head[head.index("--expect") + 1] if "--expect" in head else None
    if "--card" in head:
        at = head.index("--card")
        card = head[at + 1]
        shutil.rmtree(card, ignore_errors=True)
        os.makedirs(os.path.join(card, "KX", "MODULES"))
        for m in head[at + 2:]:
            if m.startswith("--"):
                break
            shutil.copy(m, os.path.join(card, "KX", "MODULES"))
    if case not in CASES:
        print("unknown case " + case)
        return 2
    if shutil.which("gdb-multiarch") is None:
        print("SKIPPED: gdb-multiarch is not installed (scripts/setup.sh installs it)")
        return SKIP
    os.makedirs(workdir, exist_ok=True)
    camera = Camera(command, workdir)
    try:
        CASES[case](camera, want)
    finally:
        camera.stop()
    print("ok: " + case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
