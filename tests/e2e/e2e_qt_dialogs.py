#!/usr/bin/python3
"""Runs tessio on its own X server in a Spanish and in a French locale,
clicks its open button as a person does, and reads Qt's open dialog as a
screen reader reads it: under es_AR its buttons and labels are Spanish, as
the window is; under fr_FR the window speaks English (French is none of its
languages), and so does the dialog, though Qt has French of its own.

Usage: e2e_qt_dialogs.py PATH_TO_TESSIO
Set E2E_KEEP_DIR to a folder to keep the screenshots.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "support")]
from e2e import Failure, check, run, stop, wait_for  # noqa: E402
from xsession import SKIPPED, XSession, XSessionError, end_on_sigterm, keeper, missing  # noqa: E402
import atspi  # noqa: E402

try:
    from PIL import ImageGrab
except ImportError:
    print("e2e: skipped: Pillow is missing (Debian's python3-pil)", file=sys.stderr)
    sys.exit(SKIPPED)

# locale, window title, open button, then what the open dialog shows:
# (role, name) pairs as the accessibility tree names them.
CASES = [
    ("es_AR.UTF-8", "Imagen a cuadrícula", "CARGAR IMAGEN",
     [("push button", "Abrir"), ("push button", "Cancelar"), ("label", "Ver en:"),
      ("label", "Nombre de fichero:")]),
    ("fr_FR.UTF-8", "Image to grid", "LOAD IMAGE",
     [("push button", "Open"), ("push button", "Cancel"), ("label", "Look in:"), ("label", "File name:")]),
]


def named(widgets):
    return {(w.role, w.name) for w in widgets}


def one_case(tessio, work, display, bus, keep_file, case):
    locale, title, open_text, shown = case
    lang = locale.split("_")[0]
    env = dict(os.environ)
    env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", LANG=locale, LC_ALL=locale, LANGUAGE="",
               TMPDIR=work, XDG_RUNTIME_DIR=work, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               DBUS_SESSION_BUS_ADDRESS=bus.address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    for name in ("WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORMTHEME"):
        env.pop(name, None)
    app = subprocess.Popen([tessio], env=env, cwd=work, stdout=subprocess.DEVNULL,
                           stderr=open(os.path.join(work, f"tessio-{lang}.log"), "w"))
    try:
        found = run(env, "xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$", timeout=30)
        check(found.returncode == 0, f"the window titled {title!r} did not appear under {locale}")
        tree = atspi.Accessibles(bus.address)

        def open_button():
            return [w for w in tree.widgets("tessio") if w.role == "push button" and w.name == open_text]
        button = wait_for(f"the open button {open_text!r}", open_button, timeout=20)[0]
        x, y, w, h = tree.extents(button)
        run(env, "xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        run(env, "xdotool", "click", "1")

        def dialog_shown():
            return named(tree.widgets("tessio")) >= set(shown)
        try:
            wait_for(f"the open dialog to show {shown}", dialog_shown, timeout=20)
        except Failure:
            seen = sorted(n for n in named(tree.widgets("tessio")) if n[0] in ("push button", "label"))
            raise Failure(f"under {locale} the open dialog shows {seen}, not all of {shown}")
        keep_file(f"open-dialog-{lang}.png", ImageGrab.grab(xdisplay=display))
        print(f"e2e: under {locale} the open dialog reads", ", ".join(name for _, name in shown))

        # Cancelled from the keyboard: the dialog goes, the program stays.
        run(env, "xdotool", "key", "Escape")
        wait_for("the open dialog to close", lambda: not (named(tree.widgets("tessio")) & set(shown[:1])),
                 timeout=20)
        check(app.poll() is None, f"the program ended under {locale}")
    finally:
        stop(app)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tessio = os.path.abspath(sys.argv[1])
    absent = missing("Xvfb", "xdotool")
    reason = atspi.available()
    if absent or reason:
        print("e2e: skipped: missing", ", ".join(absent + ([reason] if reason else [])), file=sys.stderr)
        return SKIPPED
    keep_file = keeper(os.environ.get("E2E_KEEP_DIR"))
    work = tempfile.mkdtemp(prefix="tessio_e2e_")
    server = bus = None
    end_on_sigterm()
    try:
        server = XSession(os.path.join(work, "xvfb.log"))
        display = server.start()
        bus = atspi.SessionBus()
        bus.start()
        for case in CASES:
            one_case(tessio, work, display, bus, keep_file, case)
        return 0
    except (Failure, XSessionError, atspi.AtspiError) as failure:
        print("e2e: FAILED:", failure, file=sys.stderr)
        for name in sorted(os.listdir(work)):
            if name.startswith("tessio-") and name.endswith(".log"):
                sys.stderr.write(open(os.path.join(work, name)).read())
        return 1
    finally:
        if bus:
            bus.stop()
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
