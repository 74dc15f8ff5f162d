#!/usr/bin/python3
"""Prints sheets of 35 x 45 mm copies (on A4, Letter portrait and
landscape, 4 x 6 in) to a real CUPS queue backed by the cups-pdf printer,
through the window's print job (print_sheet_driver), and reads each PDF that
comes out with poppler: one page of the sheet's paper, and every copy where
the sheet puts it and at its size, within 0.2 mm. The queue has unequal
hardware margins, which the program must learn from it and print across at
100 %, from the paper's corner; its default paper is A4, so a sheet on other
paper that the queue is not asked for comes out on A4.

Then it opens the print dialog as the sheet dialog's Print… does, on the
queue as the default printer, and its printer properties (the driver's
--properties): their page shows the sheet's paper and orientation, not the
queue's default A4, which Qt selects as it fills the page's list.

Then a printer's calibration: the calibration page printed on the queue as
the sheet dialog's Calibrate printer… prints it (its ruler checked), the
figures a person would measure on it from a printer 2 mm, 1 mm and 1 % off
given back, and sheets printed after that on the queue come out moved and
scaled by exactly the correction (+2 mm right, 1 mm up, 99 %), within 0.1 mm,
portrait and landscape; a second queue's and an uncalibrated paper's come
out where the plan puts them; the sheet dialog tells the default printer's
calibration and offers it to the PDF, unchecked.

The test runs a CUPS daemon of its own (its own configuration, spool, socket
and logs in a temporary folder) and never touches a system daemon: its
clients reach it through CUPS_SERVER. cups-pdf reads its settings only from
/etc/cups/cups-pdf-<queue>.conf, so the queue has a name of its own and that
file, which sends the PDF into the temporary folder, lives only as long as
the test. Needs root (cups-pdf runs as root only under a root daemon);
skipped (77) without it, cupsd, cups-pdf, poppler-utils or Pillow.

Usage: e2e_print_cups.py PATH_TO_PRINT_SHEET_DRIVER
Set E2E_KEEP_DIR to keep the temporary folder (logs, the PDF) to look at.
"""

import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "support")]
from e2e import Failure, wait_for  # noqa: E402
from xsession import SKIPPED, end_on_sigterm, missing  # noqa: E402

PPD = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"
# The queue's PPD is cups-pdf's with the margins of a real printer, unequal
# on every side (left, bottom, right, top, in points): a sheet scaled or
# moved into the printable area, not printed at 100 % from the paper's
# corner, comes out smaller or elsewhere.
MARGINS_PT = (18, 36, 24, 12)
BACKEND = "/usr/lib/cups/backend/cups-pdf"
TILE = (40, 120, 200)
DPI = 300
MM_PER_PX = 25.4 / DPI
DX, W = 37.0, 35.0
DY, H = 47.0, 45.0
TOLERANCE_MM = 0.2
# The sheets printed, worked out by hand: the paper less 5 mm margins; 35 x
# 45 mm copies 2 mm apart, as many as fit, the block centred. Each: the
# driver's paper and orientation, the PDF's page in points (portrait: a
# landscape sheet comes out on the paper as it stands, turned), whether the
# page lies turned, copies across and down, the first copy's corner in mm.
SHEETS = [
    # 200 x 287 mm: 5 x 6 copies, a block of 183 x 280 mm.
    ("A4", "auto", (595.28, 841.89), False, 5, 6, 13.5, 8.5),
    # 205.9 x 269.4 mm: 5 x 5, a block of 183 x 233 mm. Not the queue's
    # default paper: it must be asked for.
    ("Letter", "portrait", (612, 792), False, 5, 5, 16.45, 23.2),
    # 269.4 x 205.9 mm: 7 x 4, a block of 257 x 186 mm.
    ("Letter", "landscape", (612, 792), True, 7, 4, 11.2, 14.95),
    # A photo paper the queue does not name, asked for as a custom size:
    # 91.6 x 142.4 mm, 2 x 3, a block of 72 x 139 mm.
    ("4x6in", "portrait", (288, 432), False, 2, 3, 14.8, 6.7),
]
# The properties page of the print dialog for a sheet: the driver's paper
# and orientation, then the page's paper, its size in points as it lies and
# its orientation.
PROPERTIES = [
    # The queue names this size twice, ANSI A first.
    ("Letter", "portrait", "US Letter", (612, 792), "portrait"),
    ("Letter", "landscape", "US Letter", (792, 612), "landscape"),
    ("Legal", "portrait", "US Legal", (612, 1008), "portrait"),
    # A size the queue does not name: the page's own custom size.
    ("4x6in", "portrait", "Custom", (288, 432), "portrait"),
]


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def margined_ppd(path):
    """cups-pdf's PPD with MARGINS_PT as its hardware margins and A4's
    imageable area, written to `path`."""
    left, bottom, right, top = MARGINS_PT
    with open(PPD, encoding="latin-1") as f:
        text = f.read()
    area = '*ImageableArea A4/A4: "0 0 595 842"'
    if "*HWMargins: 0 0 0 0" not in text or area not in text:
        raise Failure("cups-pdf's PPD has changed: no zero margins or A4 area to replace")
    text = text.replace("*HWMargins: 0 0 0 0", "*HWMargins: %d %d %d %d" % MARGINS_PT)
    text = text.replace(area, '*ImageableArea A4/A4: "%d %d %d %d"' % (left, bottom, 595 - right, 842 - top))
    with open(path, "w", encoding="latin-1") as f:
        f.write(text)


def runs(image, along_row, at):
    """Runs of the copies' colour along a row (or a column), in mm."""
    def is_tile(p):
        to_tile = sum(abs(a - b) for a, b in zip(p, TILE))
        to_white = sum(abs(a - 255) for a in p[:3])
        return to_tile < to_white
    length = image.width if along_row else image.height
    found, start = [], None
    for i in range(length + 1):
        inside = i < length and is_tile(image.getpixel((i, at) if along_row else (at, i)))
        if inside and start is None:
            start = i
        if not inside and start is not None:
            found.append((start * MM_PER_PX, i * MM_PER_PX))
            start = None
    return found


def check_runs(got, count, first, step, size, where):
    text = " ".join("%.2f-%.2f" % r for r in got)
    if len(got) != count:
        raise Failure("%s: %d copies, not %d: %s" % (where, len(got), count, text))
    for i, (a, b) in enumerate(got):
        start = first + i * step
        if abs(a - start) > TOLERANCE_MM or abs(b - (start + size)) > TOLERANCE_MM:
            raise Failure("%s: copy %d at %.2f-%.2f mm, not %.2f-%.2f: %s"
                          % (where, i, a, b, start, start + size, text))


class Cups:
    """cupsd with a configuration of its own in `root`, listening on a
    socket there; stopped by stop()."""

    def __init__(self, root):
        self.root = root
        self.socket = os.path.join(root, "cups.sock")
        self.process = None
        for d in ("conf", "spool", "cache", "state", "log", "tmp"):
            os.makedirs(os.path.join(root, d))
        # The filters run as lp: they must reach the temporary files.
        os.chmod(root, 0o755)
        os.chmod(os.path.join(root, "tmp"), 0o1777)
        r = root
        write(os.path.join(r, "conf", "cups-files.conf"), "\n".join([
            "ServerRoot %s/conf" % r, "RequestRoot %s/spool" % r, "CacheDir %s/cache" % r,
            "StateDir %s/state" % r, "TempDir %s/tmp" % r, "AccessLog %s/log/access_log" % r,
            "ErrorLog %s/log/error_log" % r, "PageLog %s/log/page_log" % r,
            "Printcap %s/printcap" % r, "SystemGroup root", ""]))
        write(os.path.join(r, "conf", "cupsd.conf"), "\n".join([
            "Listen %s" % self.socket, "LogLevel debug", "WebInterface No", "Browsing No",
            "DefaultAuthType None",
            "<Location />", "  Order allow,deny", "  Allow all", "</Location>",
            "<Location /admin>", "  Order allow,deny", "  Allow all", "</Location>",
            "<Policy default>", "  <Limit All>", "    Order deny,allow", "  </Limit>", "</Policy>", ""]))
        self.env = dict(os.environ, CUPS_SERVER=self.socket)

    def start(self):
        conf = os.path.join(self.root, "conf")
        self.process = subprocess.Popen(
            ["cupsd", "-f", "-c", os.path.join(conf, "cupsd.conf"), "-s", os.path.join(conf, "cups-files.conf")],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.root, "log", "stderr"), "w"))

        # Ready once its socket takes a connection. Not `lpstat -r`, which
        # exits 0 when no scheduler runs: lpadmin then raced the daemon's
        # start and lost on a loaded machine ("Bad file descriptor").
        def answers():
            if self.process.poll() is not None:
                raise Failure("cupsd ended at start:\n" + self.log_tail())
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                try:
                    s.connect(self.socket)
                except OSError:
                    return False
            return True
        wait_for("cupsd to answer", answers, 60, 0.2)

    def log_tail(self):
        text = ""
        for name in ("stderr", "error_log"):
            path = os.path.join(self.root, "log", name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += "".join(f.readlines()[-25:])
        return text

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def print_sheet(driver, picture, queue, cups, out, work, sheet):
    """Prints one of SHEETS through the driver and checks the PDF that
    comes out of the queue."""
    from PIL import Image
    paper, orientation, page_pt, turned, cols, rows, x0, y0 = sheet
    name = "%s %s" % (paper, orientation)
    before = set(glob.glob(os.path.join(out, "**", "*.pdf"), recursive=True))
    # Traced, to see the source opened once: the plan and the pixels
    # printed from one read, so that a file replaced meanwhile cannot
    # print a sheet planned from one picture with another.
    trace = os.path.join(work, "opens.trace")
    traced = ["strace", "-f", "-e", "trace=open,openat,openat2", "-o", trace] if shutil.which("strace") else []
    asan = os.environ.get("ASAN_OPTIONS")
    # LeakSanitizer cannot work under ptrace.
    driven = subprocess.run(traced + [driver, picture, queue, paper, orientation], capture_output=True, text=True,
                            timeout=120,
                            env=dict(cups.env, QT_QPA_PLATFORM="offscreen",
                                     ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0"))
    if driven.returncode != 0:
        raise Failure("%s: the driver failed (%d): %s%s" % (name, driven.returncode, driven.stdout, driven.stderr))
    if traced:
        with open(trace, errors="replace") as f:
            opens = [line for line in f if '"%s"' % picture in line and "= -1" not in line]
        if len(opens) != 1:
            raise Failure("%s: the source was opened %d times, not once:\n%s" % (name, len(opens), "".join(opens)))
    else:
        print("e2e: strace is not installed: the source's opens are not counted", file=sys.stderr)
    left, bottom, right, top = MARGINS_PT
    told = re.search(r"^margins ([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+)$", driven.stdout, re.M)
    if not told or [float(m) for m in told.groups()] != [left, top, right, bottom]:
        raise Failure("%s: the queue's margins did not reach the program: %s" % (name, driven.stdout))

    pdf = printed_pdf(out, before, queue, cups, name)

    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    size = re.search(r"Page size:\s+([0-9.]+) x ([0-9.]+) pts", info)
    pages = re.search(r"Pages:\s+(\d+)", info)
    if not size or not pages or int(pages.group(1)) != 1:
        raise Failure("%s: not one page:\n%s" % (name, info))
    if abs(float(size.group(1)) - page_pt[0]) > 1 or abs(float(size.group(2)) - page_pt[1]) > 1:
        raise Failure("%s: the page is not %g x %g pt:\n%s" % (name, page_pt[0], page_pt[1], info))

    stem = os.path.join(work, "render-%s-%s" % (paper, orientation))
    subprocess.run(["pdftoppm", "-r", str(DPI), "-png", "-singlefile", pdf, stem], check=True)
    page = Image.open(stem + ".png").convert("RGB")
    if turned:
        # As the sheet lies; its block is centred, so either turn reads it.
        page = page.rotate(90, expand=True)
    for r in range(rows):
        check_runs(runs(page, True, int((y0 + r * DY + H / 2) / MM_PER_PX)), cols, x0, DX, W,
                   "%s: row %d" % (name, r))
    for c in range(cols):
        check_runs(runs(page, False, int((x0 + c * DX + W / 2) / MM_PER_PX)), rows, y0, DY, H,
                   "%s: column %d" % (name, c))
    print("e2e: %s: %s with margins of %s pt, %d x %d copies where the sheet puts them"
          % (os.path.basename(pdf), name, " ".join(map(str, MARGINS_PT)), cols, rows))


# A printer's calibration: what a person measures on the calibration page
# printed by a printer that draws a point at x as e + s x gives the
# transform (+2 mm right, 1 mm up, 99 %) that makes up for it. The pages'
# crosses and rulers (mm): A, B, the rulers across and down.
CALIBRATION = (2.0, -1.0, 0.99, 0.99)  # offset across, down (mm), scale across, down
CALIBRATION_PAGES = {
    # 210 x 297: rulers of 170 and 260 mm, B at whole cm 30 mm in.
    "A4": ((40, 40), (180, 260), 170, 260),
    # 215.9 x 279.4.
    "Letter": ((40, 40), (180, 240), 170, 240),
}
CALIBRATION_HEIGHTS_MM = {"A4": (210, 297), "Letter": (215.9, 279.4)}
CALIBRATED_TOLERANCE_MM = 0.1
FINE_DPI = 600


def measures_for(paper):
    """What a ruler shows on the calibration page of `paper` from the printer
    that CALIBRATION makes up for: six figures in mm."""
    (ax, ay), (bx, by), across, down = CALIBRATION_PAGES[paper]
    ox, oy, kx, ky = CALIBRATION
    sx, sy = 1 / kx, 1 / ky
    ex, ey = -ox * sx, -oy * sy
    return [ex + sx * ax, ey + sy * ay, ex + sx * bx, ey + sy * by, sx * across, sy * down]


def fine_edges(pixels, length, along_row, at):
    """The copies' runs along a row (or column) of a page at FINE_DPI, in mm,
    each edge to a fraction of a pixel by how much of it the copy covers."""
    mm = 25.4 / FINE_DPI

    def cover(i):
        r = pixels[i, at][0] if along_row else pixels[at, i][0]
        return min(1.0, max(0.0, (255 - r) / (255 - TILE[0])))
    found, i = [], 0
    while i < length:
        if cover(i) < 0.05:
            i += 1
            continue
        first = i
        while i < length and cover(i) >= 0.05:
            i += 1
        found.append(((first + 1 - cover(first)) * mm, (i - 1 + cover(i - 1)) * mm))
    return found


def printed_pdf(out, before, queue, cups, name):
    def pdf_out():
        done = [p for p in glob.glob(os.path.join(out, "**", "*.pdf"), recursive=True)
                if p not in before and os.path.getsize(p) > 0]
        # Complete once the queue has nothing left to do, as the daemon
        # says: a question it did not answer says nothing.
        queued = subprocess.run(["lpstat", "-o", queue], env=cups.env, capture_output=True, text=True)
        return done[0] if done and queued.returncode == 0 and not queued.stdout.strip() else None
    try:
        return wait_for("the PDF from cups-pdf", pdf_out, 120, 0.2)
    except Failure:
        raise Failure("%s: no PDF came out:\n%s" % (name, cups.log_tail()))


def calibrate(driver, queue, cups, out, work, paper):
    """Prints the calibration page of `paper` on `queue` through the driver
    (the window's Calibrate printer…), checks the page that comes out (its
    ruler's centimetre ticks within 0.1 mm), and keeps
    the calibration the measures give."""
    from PIL import Image
    before = set(glob.glob(os.path.join(out, "**", "*.pdf"), recursive=True))
    measured = ",".join("%.6f" % m for m in measures_for(paper))
    driven = subprocess.run([driver, "--calibrate", queue, paper, measured], capture_output=True, text=True,
                            timeout=120, env=dict(cups.env, QT_QPA_PLATFORM="offscreen"))
    if driven.returncode != 0:
        raise Failure("calibrating %s for %s failed (%d): %s%s" % (queue, paper, driven.returncode, driven.stdout,
                                                                  driven.stderr))
    told = re.search(r"^calibrated (\S+) (\S+) (\S+) (\S+)$", driven.stdout, re.M)
    if not told or any(abs(float(a) - b) > 1e-6 for a, b in zip(told.groups(), CALIBRATION)):
        raise Failure("calibrating %s for %s kept %s, not %s" % (queue, paper, driven.stdout, CALIBRATION))
    pdf = printed_pdf(out, before, queue, cups, "the calibration page")
    # Its words are glyphs once Ghostscript has made cups-pdf's PDF (no
    # text to read back): test_sheet reads them in the window's own PDF.
    stem = os.path.join(work, "calibration-%s" % paper)
    subprocess.run(["pdftoppm", "-r", str(FINE_DPI), "-gray", "-singlefile", pdf, stem], check=True)
    page = Image.open(stem + ".pgm").convert("RGB")
    # The ruler across starts 25 mm from the left edge, 12 mm from the top:
    # 4.2 mm below its line only its centimetre ticks cross a row.
    mm = 25.4 / FINE_DPI
    row = int(16.2 / mm)
    pixels = page.load()
    ticks, i = [], 0
    while i < page.width:
        if pixels[i, row][0] > 160:
            i += 1
            continue
        weight = total = 0
        while i < page.width and pixels[i, row][0] <= 160:
            weight += 255 - pixels[i, row][0]
            total += (i + 0.5) * (255 - pixels[i, row][0])
            i += 1
        ticks.append(total / weight * mm)
    wanted = [25 + 10 * k for k in range(CALIBRATION_PAGES[paper][2] // 10 + 1)]
    if len(ticks) != len(wanted) or any(abs(a - b) > CALIBRATED_TOLERANCE_MM for a, b in zip(ticks, wanted)):
        raise Failure("the calibration page's ruler on %s has its ticks at %s mm, not %s"
                      % (paper, " ".join("%.2f" % t for t in ticks), wanted))
    print("e2e: %s calibrated for %s from its printed page (ticks within %.2f mm): %s"
          % (queue, paper, max(abs(a - b) for a, b in zip(ticks, wanted)), " ".join(told.groups())))


def print_calibrated(driver, picture, queue, cups, out, work, sheet, calibrated):
    """Prints one of SHEETS on `queue` and checks every copy, on the paper as
    it stands, where the plan puts it moved and scaled by CALIBRATION (or
    exactly where it puts it, uncalibrated), within 0.1 mm."""
    from PIL import Image
    paper, orientation, page_pt, turned, cols, rows, x0, y0 = sheet
    name = "%s %s on %s" % (paper, orientation, queue)
    before = set(glob.glob(os.path.join(out, "**", "*.pdf"), recursive=True))
    driven = subprocess.run([driver, picture, queue, paper, orientation], capture_output=True, text=True,
                            timeout=120, env=dict(cups.env, QT_QPA_PLATFORM="offscreen"))
    if driven.returncode != 0:
        raise Failure("%s: the driver failed (%d): %s%s" % (name, driven.returncode, driven.stdout, driven.stderr))
    pdf = printed_pdf(out, before, queue, cups, name)
    stem = os.path.join(work, "calibrated-%s-%s-%s" % (queue, paper, orientation))
    subprocess.run(["pdftoppm", "-r", str(FINE_DPI), "-singlefile", pdf, stem], check=True)
    page = Image.open(stem + ".ppm").convert("RGB")
    pixels = page.load()
    mm = 25.4 / FINE_DPI
    height_mm = page_pt[1] / 72 * 25.4
    ox, oy, kx, ky = CALIBRATION if calibrated else (0, 0, 1, 1)
    worst = 0
    figures = []
    for r in range(rows):
        for c in range(cols):
            # The copy as the plan puts it, on the page as it lies...
            x, y, w, h = x0 + c * DX, y0 + r * DY, W, H
            if turned:
                # ...and on the paper as it stands: a landscape page turned a
                # quarter counter-clockwise, its top along the paper's left.
                x, y, w, h = y, height_mm - x - w, h, w
            left, top = ox + kx * x, oy + ky * y
            right, bottom = ox + kx * (x + w), oy + ky * (y + h)
            across = fine_edges(pixels, page.width, True, int((top + bottom) / 2 / mm))
            down = fine_edges(pixels, page.height, False, int((left + right) / 2 / mm))
            near_x = min(across, key=lambda e: abs(e[0] - left), default=None)
            near_y = min(down, key=lambda e: abs(e[0] - top), default=None)
            if near_x is None or near_y is None:
                raise Failure("%s: no copy at %.2f, %.2f mm" % (name, left, top))
            off = max(abs(near_x[0] - left), abs(near_x[1] - right), abs(near_y[0] - top), abs(near_y[1] - bottom))
            worst = max(worst, off)
            if len(figures) < 2:
                figures.append("expected %.3f-%.3f x %.3f-%.3f, measured %.3f-%.3f x %.3f-%.3f mm"
                               % (left, right, top, bottom, near_x[0], near_x[1], near_y[0], near_y[1]))
            if off > CALIBRATED_TOLERANCE_MM:
                raise Failure("%s: copy %d, %d at %.3f-%.3f x %.3f-%.3f mm, not %.3f-%.3f x %.3f-%.3f"
                              % (name, r, c, near_x[0], near_x[1], near_y[0], near_y[1], left, right, top, bottom))
    print("e2e: %s, %s: %d copies within %.3f mm of the plan%s; %s"
          % (name, "calibrated" if calibrated else "not calibrated", rows * cols, worst,
             " moved and scaled" if calibrated else "", "; ".join(figures)))


def check_dialog(driver, picture, queue, cups, paper, told, orientation="auto"):
    """The sheet dialog on `paper`, `queue` the default printer: the
    calibration it tells (`told`, or none), and the PDF's box, off at first,
    which gives the PDF that calibration once checked (turned with a
    landscape page, as the print turns it)."""
    driven = subprocess.run([driver, "--dialog", picture, paper, orientation], capture_output=True, text=True,
                            timeout=120, env=dict(cups.env, QT_QPA_PLATFORM="offscreen"))
    if driven.returncode != 0:
        raise Failure("the dialog on %s failed (%d): %s%s" % (paper, driven.returncode, driven.stdout, driven.stderr))
    lines = dict(line.split(" ", 2)[1:] for line in driven.stdout.splitlines() if line.startswith("dialog "))
    label = lines.get("calibration", "").strip().replace("\u00a0", " ")
    expected = "Calibrated: %s (%s)" % (told, queue) if told else ""
    if label != expected:
        raise Failure("the dialog on %s tells %r, not %r" % (paper, label, expected))
    if lines.get("pdf-box") != ("1 0" if told else "0 0"):
        raise Failure("the dialog on %s offers the PDF's box as %r" % (paper, lines.get("pdf-box")))
    got = [float(v) for v in lines.get("pdf-transform", "").split()]
    wanted = CALIBRATION if told else (0, 0, 1, 1)
    if told and orientation == "landscape":
        # The landscape page's (X, Y) is the paper's (Y, H - X).
        ox, oy, kx, ky = CALIBRATION
        height = max(CALIBRATION_HEIGHTS_MM[paper])
        wanted = (height * (1 - ky) - oy, ox, ky, kx)
    if len(got) != 4 or any(abs(a - b) > 1e-6 for a, b in zip(got, wanted)):
        raise Failure("the dialog on %s gives the PDF %s, not %s" % (paper, got, wanted))
    print("e2e: the sheet dialog on %s: %r, the PDF's box %s, then %s"
          % (paper, label, lines["pdf-box"], lines["pdf-transform"]))


def check_properties(driver, picture, queue, cups, case):
    """Opens the print dialog's properties for one of PROPERTIES through the
    driver and checks what their page shows."""
    paper, orientation, name, size_pt, shown_orientation = case
    where = "%s %s" % (paper, orientation)
    driven = subprocess.run([driver, "--properties", picture, queue, paper, orientation], capture_output=True,
                            text=True, timeout=120, env=dict(cups.env, QT_QPA_PLATFORM="offscreen"))
    if driven.returncode != 0:
        raise Failure("%s: the properties were not read (%d): %s%s"
                      % (where, driven.returncode, driven.stdout, driven.stderr))
    told = dict(line.split(" ", 2)[1:] for line in driven.stdout.splitlines() if line.startswith("properties "))
    size = [float(v) for v in told.get("size", "0 0").split()]
    if told.get("paper") != name:
        raise Failure("%s: the properties show the paper %r, not %r" % (where, told.get("paper"), name))
    if any(abs(a - b) > 1 for a, b in zip(size, size_pt)) or told.get("orientation") != shown_orientation:
        raise Failure("%s: the properties show %s, not %g x %g pt %s:\n%s"
                      % (where, told, size_pt[0], size_pt[1], shown_orientation, driven.stdout))
    print("e2e: the print dialog's properties for %s show %s, %s pt, %s"
          % (where, told["paper"], told["size"], told["orientation"]))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    driver = os.path.abspath(sys.argv[1])
    if os.geteuid() != 0:
        print("e2e: skipped: cups-pdf prints only under a daemon run as root", file=sys.stderr)
        return SKIPPED
    absent = missing("cupsd", "lpadmin", "lpstat", "pdfinfo", "pdftoppm")
    absent += [p for p in (PPD, BACKEND) if not os.path.exists(p)]
    try:
        from PIL import Image
    except ImportError:
        absent.append("Pillow")
    if absent:
        print("e2e: skipped: missing", ", ".join(absent), file=sys.stderr)
        return SKIPPED

    end_on_sigterm()
    work = tempfile.mkdtemp(prefix="tessio_cups_")
    # The filters run as lp: they must reach the spooled job in it.
    os.chmod(work, 0o755)
    queue = "tessio_e2e_%d" % os.getpid()
    pdf_conf = "/etc/cups/cups-pdf-%s.conf" % queue
    other_conf = "/etc/cups/cups-pdf-%s_other.conf" % queue
    cups = Cups(os.path.join(work, "cups"))
    out = os.path.join(work, "PDF")
    try:
        os.makedirs(out)
        write(pdf_conf, "\n".join([
            "Out %s" % out, "Spool %s" % os.path.join(work, "cups-pdf-spool"),
            "Log %s" % os.path.join(work, "cups", "log"), "Grp root", ""]))
        picture = os.path.join(work, "picture.png")
        Image.new("RGB", (350, 450), TILE).save(picture)

        # The window's settings (each printer's calibration) the test's own.
        cups.env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        cups.start()
        ppd = os.path.join(work, "margined.ppd")
        margined_ppd(ppd)
        added = subprocess.run(["lpadmin", "-p", queue, "-v", "cups-pdf:/" + queue, "-E", "-P", ppd],
                               env=cups.env, capture_output=True, text=True)
        if added.returncode != 0:
            raise Failure("lpadmin failed (%d): %s%s\n%s" % (added.returncode, added.stdout, added.stderr,
                                                          cups.log_tail()))
        for sheet in SHEETS:
            print_sheet(driver, picture, queue, cups, out, work, sheet)
        # The sheet dialog prints on the default printer.
        made_default = subprocess.run(["lpadmin", "-d", queue], env=cups.env, capture_output=True, text=True)
        if made_default.returncode != 0:
            raise Failure("lpadmin -d failed (%d): %s%s" % (made_default.returncode, made_default.stdout,
                                                            made_default.stderr))
        for case in PROPERTIES:
            check_properties(driver, picture, queue, cups, case)

        # A second queue, never calibrated.
        other = queue + "_other"
        other_out = os.path.join(work, "PDF-other")
        os.makedirs(other_out)
        write(other_conf, "\n".join([
            "Out %s" % other_out, "Spool %s" % os.path.join(work, "cups-pdf-spool-other"),
            "Log %s" % os.path.join(work, "cups", "log"), "Grp root", ""]))
        added = subprocess.run(["lpadmin", "-p", other, "-v", "cups-pdf:/" + other, "-E", "-P", ppd],
                               env=cups.env, capture_output=True, text=True)
        if added.returncode != 0:
            raise Failure("lpadmin failed (%d): %s%s" % (added.returncode, added.stdout, added.stderr))
        for paper in ("A4", "Letter"):
            calibrate(driver, queue, cups, out, work, paper)
        # The calibration is the printer's: its sheets move, the other's do not.
        for sheet in SHEETS[:3]:
            print_calibrated(driver, picture, queue, cups, out, work, sheet, True)
        print_calibrated(driver, picture, other, cups, other_out, work, SHEETS[0], False)
        # No calibration of 4 x 6 in on the first queue: exact there.
        print_calibrated(driver, picture, queue, cups, out, work, SHEETS[3], False)
        # The dialog tells the default printer's calibration for its paper.
        check_dialog(driver, picture, queue, cups, "A4", "2 mm right, 1 mm up, 99 % across, 99 % down")
        check_dialog(driver, picture, queue, cups, "A5", None)
        check_dialog(driver, picture, queue, cups, "Letter", "2 mm right, 1 mm up, 99 % across, 99 % down",
                     "landscape")
        return 0
    except Failure as e:
        print("e2e: FAILED: %s" % e, file=sys.stderr)
        return 1
    finally:
        cups.stop()
        for conf in (pdf_conf, other_conf):
            if os.path.exists(conf):
                os.remove(conf)
        if os.environ.get("E2E_KEEP_DIR"):
            print("e2e: kept", work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
