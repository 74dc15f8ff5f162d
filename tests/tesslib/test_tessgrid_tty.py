#!/usr/bin/env python3
"""tessgrid with standard error on a pseudo-terminal: its progress bar, and
SIGINT / SIGTERM in the middle of a job.

A job that must last is held midway by the test, at a FIFO tessgrid waits at
when TESSGRID_TEST_HOLD names it, however fast the machine.

Usage: test_tessgrid_tty.py TESSGRID
"""
import errno
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

TESSGRID = None

# A 600 x 400 source, 40 x 40 times over as a JPEG: about 390 megapixels,
# held by the test past the half second before a bar shows.
LONG = ["-c", "40", "-r", "40", "-g", "2"]
SHORT = ["-c", "3", "-r", "2", "-g", "5"]
# The bar's delay, and some.
HELD_FOR = 0.6


def write_png(path, width, height):
    """An RGB gradient with some texture, written with zlib alone."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(((x * 255 // width) ^ (y & 7), y * 255 // height, ((x + y) // 8) & 255))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 1)))
        f.write(chunk(b"IEND", b""))


def jpeg_size(path):
    """(width, height) from a JPEG's frame header."""
    with open(path, "rb") as f:
        data = f.read()
    at = 2
    while at + 9 < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    return None


class Hold:
    """A FIFO at which tessgrid's job waits at its first progress past zero."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "hold.fifo")
        os.mkfifo(self.path)
        self.fd = None

    def env(self):
        return dict(os.environ, TESSGRID_TEST_HOLD=self.path)

    def wait_until_held(self, proc, timeout=120):
        """Returns once the job of `proc` waits at the FIFO: it has opened its
        end for reading. False if it ended first."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                # Without a reader, a non-blocking open for writing fails.
                self.fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
                return True
            except OSError as e:
                if e.errno != errno.ENXIO:
                    raise
            if proc.poll() is not None or time.monotonic() > deadline:
                return False
            time.sleep(0.005)

    def release(self):
        os.close(self.fd)
        self.fd = None

    def close(self):
        if self.fd is not None:
            self.release()
        os.unlink(self.path)


class Tty:
    """tessgrid with standard error on a pseudo-terminal."""

    def __init__(self, args, env=None):
        master, slave = pty.openpty()
        self.master = master
        self.proc = subprocess.Popen([TESSGRID] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=slave, close_fds=True, env=env)
        os.close(slave)
        self.output = b""

    def read_until(self, wanted, timeout=60):
        """Reads the terminal until `wanted` shows, or it closes; True if it showed."""
        while wanted is None or wanted not in self.output:
            ready, _, _ = select.select([self.master], [], [], timeout)
            if not ready:
                return False
            try:
                data = os.read(self.master, 4096)
            except OSError:  # EIO: every copy of the other end is closed
                data = b""
            if not data:
                return wanted is None
            self.output += data
        return True

    def finish(self):
        self.read_until(None)
        stdout, _ = self.proc.communicate(timeout=120)
        os.close(self.master)
        return self.proc.returncode, stdout


class TessgridOnATerminal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.src = os.path.join(cls.tmp.name, "source.png")
        write_png(cls.src, 600, 400)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(dir=self.tmp.name)
        self.dst = os.path.join(self.dir.name, "grid.jpg")
        # Beside the destination's folder, which the tests compare.
        self.hold = Hold(self.tmp.name)

    def tearDown(self):
        self.hold.close()
        self.dir.cleanup()

    def held_past_the_delay(self, proc):
        """Holds the job of `proc` midway for longer than the bar's delay."""
        self.assertTrue(self.hold.wait_until_held(proc), "the job ended before it was held")
        time.sleep(HELD_FOR)
        self.hold.release()

    def test_progress_on_a_long_job(self):
        tty = Tty(LONG + [self.src, self.dst], self.hold.env())
        self.held_past_the_delay(tty.proc)
        code, stdout = tty.finish()
        self.assertEqual(code, 0, tty.output)
        self.assertEqual(stdout, b"")
        self.assertEqual(jpeg_size(self.dst), (40 * 600 + 41 * 2, 40 * 400 + 41 * 2))
        # Redrawn in place: several states of the line, each after a \r.
        lines = tty.output.split(b"\r")
        bars = [line for line in lines if line.startswith(b"tessgrid: ") and b"%" in line]
        self.assertGreaterEqual(len(bars), 2, tty.output)
        percents = [int(bar[len(b"tessgrid: "):bar.index(b"%")]) for bar in bars]
        self.assertEqual(percents, sorted(percents), tty.output)
        self.assertTrue(all(0 <= p <= 100 for p in percents), tty.output)
        self.assertNotIn(b"\n", tty.output)
        # Wiped at the end: the line the shell gets back is blank.
        self.assertEqual(lines[-1], b"", tty.output)
        self.assertEqual(lines[-2].strip(b" "), b"", tty.output)

    def test_nothing_on_a_short_job(self):
        tty = Tty(SHORT + [self.src, self.dst])
        code, _ = tty.finish()
        self.assertEqual(code, 0, tty.output)
        self.assertEqual(tty.output, b"")
        self.assertEqual(jpeg_size(self.dst), (3 * 600 + 4 * 5, 2 * 400 + 3 * 5))

    def test_nothing_with_quiet(self):
        for quiet in ("--quiet", "-q"):
            with self.subTest(quiet):
                tty = Tty([quiet] + LONG + [self.src, self.dst], self.hold.env())
                self.held_past_the_delay(tty.proc)
                code, _ = tty.finish()
                self.assertEqual(code, 0, tty.output)
                self.assertEqual(tty.output, b"")

    def test_nothing_when_stderr_is_a_file(self):
        err_path = os.path.join(self.dir.name, "stderr.txt")
        with open(err_path, "wb") as err:
            proc = subprocess.Popen([TESSGRID] + LONG + [self.src, self.dst], stderr=err,
                                    stdout=subprocess.DEVNULL, env=self.hold.env())
            self.held_past_the_delay(proc)
            code = proc.wait(timeout=120)
        self.assertEqual(code, 0)
        with open(err_path, "rb") as err:
            self.assertEqual(err.read(), b"")
        self.assertIsNotNone(jpeg_size(self.dst))

    def test_signal_midway_leaves_the_old_file(self):
        for sig, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(signal.Signals(sig).name):
                old = b"\xff\xd8 the old file, whatever it holds \xff\xd9"
                with open(self.dst, "wb") as f:
                    f.write(old)
                before = sorted(os.listdir(self.dir.name))
                tty = Tty(LONG + [self.src, self.dst], self.hold.env())
                # Sent while the job is held midway, past the bar's delay:
                # the bar shows as the job goes on, and the job stops.
                self.assertTrue(self.hold.wait_until_held(tty.proc), "the job ended before it was held")
                time.sleep(HELD_FOR)
                tty.proc.send_signal(sig)
                self.hold.release()
                code, _ = tty.finish()
                self.assertEqual(code, status, tty.output)
                with open(self.dst, "rb") as f:
                    self.assertEqual(f.read(), old)
                self.assertEqual(sorted(os.listdir(self.dir.name)), before)
                # The bar is wiped before the reason.
                self.assertIn(b"%", tty.output)
                self.assertTrue(tty.output.endswith(b"tessgrid: cancelled: '" + self.dst.encode()
                                                    + b"' was left as it was\r\n"), tty.output)


if __name__ == "__main__":
    TESSGRID = sys.argv.pop(1)
    unittest.main(verbosity=2)
