"""What a screen reader sees of a program: a D-Bus session bus of the test's
own, the accessibility bus that it starts on demand, and the tree of a
program's widgets read from there (role, name, place on the screen). A test
reads a label's or a button's text this way exactly, where a screenshot only
shows pixels.

    with SessionBus() as bus:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        ... start the program with env ...
        tree = Accessibles(bus.address)
        tree.widgets("tessio")  # [Widget(role, name, ref), ...]

The bus and what it started end with the session, and with the test if that
dies first. Needs dbus-daemon, at-spi2-core (its bus launcher and registry)
and python3-dbus.
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
from collections import namedtuple

try:
    import dbus
except ImportError:
    dbus = None

START_SECONDS = 20

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)

_ACCESSIBLE = "org.a11y.atspi.Accessible"
_COMPONENT = "org.a11y.atspi.Component"
_REGISTRY = "org.a11y.atspi.Registry"
_ROOT = "/org/a11y/atspi/accessible/root"
# The screen's coordinates in GetExtents.
_SCREEN = 0


class AtspiError(Exception):
    pass


# `ref` is the (bus name, object path) of the widget's accessible.
Widget = namedtuple("Widget", "role name ref")


def available():
    """Why the accessibility tree cannot be read here, or None when it can."""
    if dbus is None:
        return "python3-dbus"
    if subprocess.run(["sh", "-c", "command -v dbus-daemon"], capture_output=True).returncode != 0:
        return "dbus-daemon"
    return None


class SessionBus:
    def __init__(self):
        self.address = None
        self._daemon = None
        self._runtime = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        read_end, write_end = os.pipe()
        parent = os.getpid()

        def in_child():
            _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
            if os.getppid() != parent:
                os._exit(1)

        # The accessibility bus's launcher, started by this bus, puts its
        # socket in the runtime folder (else in ~/.cache/at-spi/bus): one of
        # its own, or tests running at once would meet on one socket.
        self._runtime = tempfile.mkdtemp(prefix="tessio_atspi_")
        env = dict(os.environ, XDG_RUNTIME_DIR=self._runtime, XDG_CACHE_HOME=self._runtime)
        try:
            # A group of its own: the services it starts on demand end with it.
            self._daemon = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={write_end}"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,),
                start_new_session=True, preexec_fn=in_child, env=env)
        except OSError as error:
            os.close(read_end)
            self.stop()
            raise AtspiError(f"dbus-daemon did not start: {error}") from error
        finally:
            os.close(write_end)
        try:
            line = b""
            deadline = time.monotonic() + START_SECONDS
            while b"\n" not in line:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    break
                chunk = os.read(read_end, 256)
                if not chunk:
                    break
                line += chunk
        finally:
            os.close(read_end)
        address = line.split(b"\n", 1)[0].decode().strip()
        if not address:
            self.stop()
            raise AtspiError("dbus-daemon named no address")
        self.address = address
        return address

    def stop(self):
        self.address = None
        daemon, self._daemon = self._daemon, None
        if daemon is not None and daemon.poll() is None:
            os.killpg(daemon.pid, signal.SIGTERM)
            try:
                daemon.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(daemon.pid, signal.SIGKILL)
                daemon.wait()
        runtime, self._runtime = self._runtime, None
        if runtime:
            shutil.rmtree(runtime, ignore_errors=True)


class Accessibles:
    """The accessibility tree on the session bus at `address`."""

    def __init__(self, address):
        session = dbus.bus.BusConnection(address)
        try:
            launcher = session.get_object("org.a11y.Bus", "/org/a11y/bus")
            a11y = launcher.GetAddress(dbus_interface="org.a11y.Bus")
        except dbus.DBusException as error:
            raise AtspiError(f"no accessibility bus: {error.get_dbus_message()}") from error
        self._bus = dbus.bus.BusConnection(str(a11y))

    def widgets(self, application):
        """Every accessible of the running program named `application`, its
        windows first, depth first; [] while it has not registered (yet)."""
        try:
            apps = self._children((_REGISTRY, _ROOT))
            found = []
            for ref in apps:
                if self._name(ref) == application:
                    self._walk(ref, found)
            return found
        except dbus.DBusException:
            # Gone or not ready between two calls.
            return []

    def extents(self, widget):
        """The widget's rectangle on the screen: x, y, width, height."""
        x, y, w, h = self._object(widget.ref).GetExtents(dbus.UInt32(_SCREEN), dbus_interface=_COMPONENT)
        return int(x), int(y), int(w), int(h)

    def _walk(self, ref, found):
        for child in self._children(ref):
            role = str(self._object(child).GetRoleName(dbus_interface=_ACCESSIBLE))
            found.append(Widget(role, self._name(child), child))
            self._walk(child, found)

    def _object(self, ref):
        return self._bus.get_object(ref[0], ref[1], introspect=False)

    def _children(self, ref):
        return [(str(name), str(path))
                for name, path in self._object(ref).GetChildren(dbus_interface=_ACCESSIBLE)]

    def _name(self, ref):
        props = dbus.Interface(self._object(ref), "org.freedesktop.DBus.Properties")
        return str(props.Get(_ACCESSIBLE, "Name"))
