"""The snakelet prompt under a pseudo-terminal: echo of expression values, a
continued block, errors that keep the prompt going, history recall with the
Up arrow (and the history file), Ctrl-C during a running loop, Ctrl-D.
    test_prompt.py SNAKELET"""
import os
import select
import subprocess
import sys
import fcntl
import tempfile
import termios
import time
import unittest

SNAKELET = None


class Prompt(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.home = self._tmp.name
        self.start()

    def start(self):
        master, slave = os.openpty()
        env = dict(os.environ, HOME=self.home, TERM='xterm')
        def terminal():
            # a session of its own with the pseudo-terminal as its terminal,
            # so that Ctrl-C sends SIGINT
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        self.proc = subprocess.Popen([SNAKELET], stdin=slave, stdout=slave, stderr=slave,
                                     cwd=self.home, env=env, preexec_fn=terminal)
        os.close(slave)
        self.fd = master
        self.seen = b''
        self.expect(b'>>> ')

    def tearDown(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        os.close(self.fd)
        self._tmp.cleanup()

    def expect(self, text, timeout=20):
        """Reads until text has appeared after what was matched before."""
        end = time.time() + timeout
        while text not in self.seen:
            left = end - time.time()
            if left <= 0:
                self.fail('%r not seen in %r' % (text, self.seen))
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b''
                if not chunk:
                    self.fail('the prompt ended before %r: %r' % (text, self.seen))
                self.seen += chunk
        before, _, self.seen = self.seen.partition(text)
        return before

    def send(self, text, editing=True):
        # keys for the line editor go in once it has the terminal in raw mode
        # (the prompt is printed a moment before)
        end = time.time() + 20
        while editing and termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.time() > end:
                self.fail('the line editor never took the terminal')
            time.sleep(0.01)
        os.write(self.fd, text)

    def test_values_blocks_and_errors(self):
        self.send(b'x = 6\r')
        self.expect(b'>>> ')
        self.send(b'x * 7\r')
        self.assertIn(b'42', self.expect(b'>>> '))
        # None prints nothing
        out = self.send(b'None\r') or self.expect(b'>>> ')
        self.assertNotIn(b'None\r\n', out.split(b'\n', 1)[-1])
        self.send(b'def f(a):\r')
        self.expect(b'... ')
        self.send(b'    return a + 1\r')
        self.expect(b'... ')
        self.send(b'\r')
        self.expect(b'>>> ')
        self.send(b'f(x)\r')
        self.assertIn(b'7', self.expect(b'>>> '))
        self.send(b'print(undefined)\r')
        self.assertIn(b'KeyError: undefined', self.expect(b'>>> '))
        self.send(b'y = $\r')
        self.assertIn(b'error: tokenize', self.expect(b'>>> '))
        # an expression that does not compile: the error shows the line as typed
        self.send(b'x[]\r')
        out = self.expect(b'>>> ')
        self.assertIn(b'error: encode', out)
        self.assertIn(b'1: x[]', out)
        self.assertNotIn(b'return', out)
        self.send(b'x\r')
        self.assertIn(b'6', self.expect(b'>>> '))
        self.send(b'\x04')
        self.assertEqual(self.proc.wait(timeout=20), 0)

    def test_history_recall_and_file(self):
        self.send(b'21 * 2\r')
        self.assertIn(b'42', self.expect(b'>>> '))
        self.send(b'\x1b[A\r')  # Up, Enter: the same line again (redrawn, then run)
        self.expect(b'21 * 2\r\n42\r\n>>> ')
        self.send(b'\x04')
        self.assertEqual(self.proc.wait(timeout=20), 0)
        with open(os.path.join(self.home, '.snakelet_history'), 'rb') as f:
            # libedit's format writes a space as \040
            self.assertIn(b'21 * 2', f.read().replace(b'\\040', b' '))
        # a new session recalls the last one's lines
        os.close(self.fd)
        self.start()
        self.send(b'\x1b[A\r')
        self.expect(b'21 * 2\r\n42\r\n>>> ')

    def test_ctrl_c_interrupts_running_code_and_the_prompt_goes_on(self):
        self.send(b'n = 0\r')
        self.expect(b'>>> ')
        self.send(b'while 1:\r')
        self.expect(b'... ')
        self.send(b'    n = n + 1\r')
        self.expect(b'... ')
        self.send(b'\r')
        time.sleep(0.5)
        self.send(b'\x03', editing=False)
        out = self.expect(b'>>> ')
        self.assertIn(b'KeyboardInterrupt', out)
        self.assertIn(b'File "<stdin>", line 2', out)
        self.send(b'n > 0\r')
        self.assertIn(b'1', self.expect(b'>>> '))
        self.send(b'\x04')
        self.assertEqual(self.proc.wait(timeout=20), 0)

    def test_ctrl_c_while_typing_drops_the_line_and_the_prompt_goes_on(self):
        # at the first prompt and inside a block: what was typed is dropped
        for keys, prompt in ((b'abc', b'>>> '), (b'def f():\r', b'... ')):
            with self.subTest(keys=keys):
                self.send(keys)
                if prompt != b'>>> ':
                    self.expect(prompt)
                    self.send(b'    return 1')
                time.sleep(0.2)
                self.send(b'\x03', editing=False)
                self.assertIn(b'KeyboardInterrupt', self.expect(b'>>> '))
        self.send(b'6 * 7\r')
        self.assertIn(b'42', self.expect(b'>>> '))
        self.send(b'f\r')
        self.assertIn(b'KeyError: f', self.expect(b'>>> '))
        self.send(b'\x04')
        self.assertEqual(self.proc.wait(timeout=20), 0)


if __name__ == '__main__':
    SNAKELET = os.path.abspath(sys.argv.pop(1))
    unittest.main()
