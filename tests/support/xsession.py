"""An X server of the test's own: Xvfb on a display number it picks itself
and writes to a pipe (-displayfd), so that tests started at the same moment
never race for one and nothing guesses which numbers are free. The server and
its children end when the session does, and with the test if that dies first.

    with XSession(log_path) as x:
        env["DISPLAY"] = x.display
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import time

# The exit status by which CTest tells a skipped test from a failed one.
SKIPPED = 77

# How long Xvfb may take to come up on a busy machine.
START_SECONDS = 20

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


class XSessionError(Exception):
    pass


def missing(*tools):
    """The programs of `tools` that are not on the PATH."""
    return [tool for tool in tools if shutil.which(tool) is None]


def end_on_sigterm():
    """CTest ends a test that runs too long with SIGTERM: raised as an exit,
    so that the test's own clean-up still stops what it started."""
    def on_term(signum, frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, on_term)


def keeper(folder):
    """A function that saves a Pillow image by name into `folder` (made when
    first needed), or does nothing when `folder` is empty: screenshots kept
    to look at when a test fails."""
    def keep_file(name, image):
        if folder:
            os.makedirs(folder, exist_ok=True)
            image.save(os.path.join(folder, name))
    return keep_file


class XSession:
    def __init__(self, log_path, screen="1024x768x24"):
        self.log_path = log_path
        self.screen = screen
        self.display = None
        self._server = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        """Starts the server; raises XSessionError with the reason when it
        does not come up."""
        read_end, write_end = os.pipe()
        parent = os.getpid()

        def in_child():
            # Ended with the test when the test is killed before it can stop it.
            _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
            if os.getppid() != parent:
                os._exit(1)

        try:
            with open(self.log_path, "w") as log:
                # A session of its own, to be ended with its children;
                # -noreset, as xsession.cpp's: no reset as its last client goes.
                self._server = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset", "-screen", "0",
                     self.screen],
                    stdout=log, stderr=subprocess.STDOUT, pass_fds=(write_end,), start_new_session=True,
                    preexec_fn=in_child)
        except OSError as error:
            os.close(read_end)
            raise XSessionError(f"Xvfb did not start: {error}") from error
        finally:
            # Only the server holds the write end now: the pipe closes when it ends.
            os.close(write_end)
        try:
            number = self._read_display_number(read_end)
        finally:
            os.close(read_end)
        if number is None:
            self.stop()
            raise XSessionError(f"Xvfb named no display: {self._log_tail()}")
        self.display = f":{number}"
        return self.display

    def stop(self):
        """Ends the server and whatever it started; nothing when it is not running."""
        self.display = None
        server, self._server = self._server, None
        if server is None or server.poll() is not None:
            return
        os.killpg(server.pid, signal.SIGTERM)
        try:
            server.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(server.pid, signal.SIGKILL)
            server.wait()

    @staticmethod
    def _read_display_number(fd):
        """The line of digits Xvfb writes once it accepts clients; None when the
        pipe closed first (Xvfb ended) or the time ran out."""
        line = b""
        deadline = time.monotonic() + START_SECONDS
        while b"\n" not in line:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            chunk = os.read(fd, 32)
            if not chunk:
                return None
            line += chunk
        number = line.split(b"\n", 1)[0].strip()
        return int(number) if number.isdigit() else None

    def _log_tail(self):
        try:
            with open(self.log_path, errors="replace") as log:
                return log.read()[-1000:].strip() or "(no output)"
        except OSError:
            return "(no output)"
