#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real Windows panel under wine on an X display, as an operator meets it.

Runs inside tests/windows/wine_ports.py, which has mapped COM1 to a pseudo-terminal whose far
end it records, and COM3 to nothing. From the portable zip, unpacked: the window and its
pictures; the frames of the four holds, held by the mouse through the X server; a step run;
config.inf in Documents\\Projects, read at start and written at the close; the messages for a
port with nothing behind it and for a device lost while the port is open and idle, in the
Windows wording. Then the NSIS installer, silently: the program, its Start-menu entry and its
uninstaller, and the uninstaller, silently again.

Prints what it saw (the frames of each hold, the run's frames and their spacing, the messages);
timing figures are printed, never judged: the machine is shared.
"""

import argparse
import getpass
import glob
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwd_image  # noqa: E402

TITLE = "Панель управления шаговым двигателем"
CLIENT = (537, 233)  # the window's fixed size (src/panel/layout.h)


# Centres of the controls in the window, in pixels: the layout's twips over 15, containers added.
def centre(container, where):
    x, y, w, h = where
    return ((container[0] + x + w / 2) / 15, (container[1] + y + h / 2) / 15)


FRAME1, FRAME2, FRAME3 = (120, 0), (1920, 1320), (4920, 0)
CONTROLS = {
    "btnOpenPort": centre(FRAME1, (120, 1200, 1455, 735)),
    "btnClosePort": centre(FRAME1, (120, 1920, 1455, 735)),
    "btnLeft": centre(FRAME2, (120, 360, 1335, 1215)),
    "btnRight": centre(FRAME2, (1440, 360, 1335, 1215)),
    "Command2": centre(FRAME2, (120, 1560, 1335, 375)),
    "Command3": centre(FRAME2, (1440, 1560, 1335, 375)),
    "btnStart": centre(FRAME3, (120, 2400, 1335, 855)),
    "Command1": centre(FRAME3, (1560, 2400, 1335, 855)),
    "btnRdir": centre(FRAME3, (2280, 1800, 615, 495)),
    "LED1": centre(FRAME1, (1200, 2760, 255, 255)),
}
# Where each picture stands (its button's upper part) and the colour it is mostly drawn in.
PICTURES = {
    "btnOpenPort": ((FRAME1[0] + 120, FRAME1[1] + 1200, 1455, 400), (0x1f, 0x9d, 0x3a)),
    "btnLeft": ((FRAME2[0] + 120, FRAME2[1] + 360, 1335, 700), (0x1d, 0x4f, 0x91)),
    "btnRight": ((FRAME2[0] + 1440, FRAME2[1] + 360, 1335, 700), (0x1d, 0x4f, 0x91)),
    "btnStart": ((FRAME3[0] + 120, FRAME3[1] + 2400, 1335, 550), (0x1f, 0x9d, 0x3a)),
    "btnClosePort": ((FRAME1[0] + 120, FRAME1[1] + 1920, 1455, 400), (0xd2, 0x2b, 0x2b)),
}
HOLDS = [  # button, frame, interval in ms
    ("btnLeft", "32000023", 120),
    ("btnRight", "32000123", 120),
    ("Command2", "08000023", 100),
    ("Command3", "08000123", 100),
]


def fail(message):
    print(f"check_panel: FAILED: {message}", flush=True)
    sys.exit(1)


def wait_for(what, condition, timeout=60.0, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(step)
    fail(f"{what}: not within {timeout:.0f} s")


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout.strip()


class Far:
    """The far end of COM1, as wine_ports.py records and steers it."""

    def __init__(self, control, port):
        self.control = control
        self.port = port

    def frames(self):
        """(time in s, frame as hex) for every 4 bytes received, the time of the read."""
        path = os.path.join(self.control, f"{self.port}.log")
        if not os.path.exists(path):
            return []
        out, pending, stamp = [], "", 0
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) != 2:
                    continue
                stamp = int(parts[0]) / 1e9
                pending += parts[1]
                while len(pending) >= 8:
                    out.append((stamp, pending[:8]))
                    pending = pending[8:]
        return out

    def hang_up(self):
        path = os.path.join(self.control, f"{self.port}.hangup")
        open(path, "w").close()
        wait_for("the far end hung up", lambda: not os.path.exists(path), 10)


class Panel:
    def __init__(self, folder, env):
        self.env = env
        self.process = subprocess.Popen(["wine", "stepper-panel.exe"], cwd=folder, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = wait_for("the panel's window",
                               lambda: self.find_window(), 120, 0.25)
        geometry = xdotool("getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=") for line in geometry.splitlines() if "=" in line)
        width, height = int(values["WIDTH"]), int(values["HEIGHT"])
        self.origin = (int(values["X"]), int(values["Y"]))
        # Wine draws the frame itself: borders alike on three sides, the caption on top.
        border = (width - CLIENT[0]) // 2
        self.client = (border, height - CLIENT[1] - border)
        time.sleep(1.0)

    def find_window(self):
        for window in xdotool("search", "--onlyvisible", "--name", TITLE).split():
            return window
        return None

    def point(self, name):
        x, y = CONTROLS[name]
        return (self.origin[0] + self.client[0] + int(x), self.origin[1] + self.client[1] + int(y))

    def click(self, name):
        x, y = self.point(name)
        xdotool("mousemove", x, y)
        time.sleep(0.1)
        xdotool("click", 1)
        time.sleep(0.3)

    def press(self, name):
        x, y = self.point(name)
        xdotool("mousemove", x, y)
        time.sleep(0.1)
        xdotool("mousedown", 1)

    def release(self):
        xdotool("mouseup", 1)

    def picture(self):
        rows = xwd_image.grab(self.window)
        left, top = self.client
        return [row[left:left + CLIENT[0]] for row in rows[top:top + CLIENT[1]]]

    def close(self):
        # Alt+F4 to the focused window: the close box's own path (WM_SYSCOMMAND SC_CLOSE).
        xdotool("mousemove", *self.point("LED1"))
        xdotool("click", 1)
        xdotool("key", "alt+F4")
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            fail("the panel did not close on Alt+F4")


def colour_count(picture, area, colour, tolerance=40):
    x, y, w, h = (v / 15 for v in area)
    count = 0
    for row in picture[int(y):int(y + h)]:
        for pixel in row[int(x):int(x + w)]:
            if all(abs(a - b) <= tolerance for a, b in zip(pixel, colour)):
                count += 1
    return count


def log_messages(log):
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8") as f:
        return [line.split("сообщение: ", 1)[1].strip() for line in f if "сообщение: " in line]


def spacing(stamps):
    gaps = [(b - a) * 1000 for a, b in zip(stamps, stamps[1:])]
    if not gaps:
        return "no gaps"
    return (f"gaps {statistics.mean(gaps):.1f} ms on average, {min(gaps):.1f} to "
            f"{max(gaps):.1f} ms")


def check_imports(folder, prefix):
    """Every DLL that a program or plugin of the folder imports is in the folder or Windows'."""
    system = {name.lower() for name in os.listdir(os.path.join(prefix, "drive_c/windows/system32"))}
    shipped = {os.path.basename(p).lower() for p in glob.glob(f"{folder}/**/*.dll", recursive=True)}
    for binary in glob.glob(f"{folder}/**/*.exe", recursive=True) + \
            glob.glob(f"{folder}/**/*.dll", recursive=True):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", binary], check=True,
                              stdout=subprocess.PIPE, text=True).stdout
        for line in dump.splitlines():
            if "DLL Name:" in line:
                name = line.split("DLL Name:")[1].strip().lower()
                # API sets (api-ms-win-*) are names that Windows itself resolves.
                if name.startswith(("api-ms-win-", "ext-ms-win-")):
                    continue
                if name not in shipped and name not in system:
                    fail(f"{os.path.relpath(binary, folder)} needs {name}, which is not shipped")
    print(f"check_panel: the imports of every program and plugin are met "
          f"({len(shipped)} DLLs shipped)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    prefix = os.environ["WINEPREFIX"]
    control = os.environ["PANEL_FAR_END_UNIX"]
    env = dict(os.environ, WINEDEBUG="-all")
    # A fixed Russian locale for the panel's and Qt's texts.
    env["LC_ALL"] = "ru_RU.UTF-8" if "ru_RU.utf8" in subprocess.run(
        ["locale", "-a"], stdout=subprocess.PIPE, text=True).stdout else env.get("LC_ALL", "C.UTF-8")

    zips = glob.glob(os.path.join(build, "stepper-panel-*-windows-x86_64.zip"))
    installers = glob.glob(os.path.join(build, "stepper-panel-*-windows-x86_64.exe"))
    if not zips or not installers:
        fail("no zip or installer in the build folder: run scripts/build-windows --package")
    check = os.path.join(build, "check")
    shutil.rmtree(check, ignore_errors=True)
    os.makedirs(check)
    with zipfile.ZipFile(zips[0]) as z:
        z.extractall(check)
    folder = glob.glob(os.path.join(check, "stepper-panel-*"))[0]
    check_imports(folder, prefix)

    user = os.path.join(prefix, "drive_c/users", getpass.getuser())
    projects = os.path.join(user, "Documents/Projects")
    config = os.path.join(projects, "config.inf")
    log = os.path.join(user, "AppData/Local/stepper-panel/panel.log")
    os.makedirs(projects, exist_ok=True)
    if os.path.exists(log):
        os.remove(log)
    # COM1, 9600 baud (index 4), 20 steps of 10 mm at 64 steps a millimetre every 50 ms, left.
    with open(config, "wb") as f:
        f.write(b"1\r\n4\r\n20\r\n50\r\n64000\r\n10\r\n1\r\n")

    far = Far(control, "port1")
    panel = Panel(folder, env)
    closed = panel.picture()
    xwd_image.save_png(closed, os.path.join(check, "panel-closed.png"))
    count = colour_count(closed, *PICTURES["btnOpenPort"])
    print(f"check_panel: picture of btnOpenPort: {count} pixels of its colour")
    if count < 20:
        fail("the picture of btnOpenPort is not drawn")
    panel.click("btnOpenPort")
    picture = wait_for("the port open (LED1 green)", lambda: (
        lambda p: p if colour_count(p, (1200 + 120, 2760, 255, 255), (0, 0xff, 0), 60) > 5
        else None)(panel.picture()), 20, 0.2)
    xwd_image.save_png(picture, os.path.join(check, "panel.png"))
    for name, (area, colour) in PICTURES.items():
        if name == "btnOpenPort":
            continue  # disabled while the port is open
        count = colour_count(picture, area, colour)
        print(f"check_panel: picture of {name}: {count} pixels of its colour")
        if count < 20:
            fail(f"the picture of {name} is not drawn")

    # The holds: about 1.3 s each, then a pause in which nothing more may come.
    for button, frame, interval in HOLDS:
        before = len(far.frames())
        panel.press(button)
        time.sleep(1.3)
        panel.release()
        time.sleep(0.6)
        got = far.frames()[before:]
        if not got or any(f != frame for _, f in got):
            fail(f"{button}: frames {sorted(set(f for _, f in got))}, {frame} expected")
        if len(got) < 2:
            fail(f"{button}: {len(got)} frame, a stream expected")
        time.sleep(0.5)
        if len(far.frames()) != before + len(got):
            fail(f"{button}: frames still come after the release")
        print(f"check_panel: hold {button}: {len(got)} frames {frame} every {interval} ms "
              f"({spacing([t for t, _ in got])})")

    # The step run the settings file set up: 20 steps, 640 motor steps each, left, 50 ms apart.
    before = len(far.frames())
    panel.click("btnStart")
    run = wait_for("20 frames of the run", lambda: (
        lambda got: got if len(got) >= 20 else None)(far.frames()[before:]), 60)
    time.sleep(0.5)
    run = far.frames()[before:]
    if len(run) != 20 or any(f != "80020023" for _, f in run):
        fail(f"the run sent {len(run)} frames {sorted(set(f for _, f in run))}, "
             "20 of 80020023 expected")
    print(f"check_panel: run: {len(run)} frames 80020023, period 50 ms "
          f"({spacing([t for t, _ in run])})")

    # The direction is changed, and config.inf written at the close with it.
    panel.click("btnRdir")
    panel.close()
    with open(config, "rb") as f:
        saved = f.read()
    print(f"check_panel: config.inf at the close: {saved!r}")
    lines = saved.split(b"\r\n")
    if len(lines) != 8 or lines[-1] != b"" or lines[2] != b"20" or lines[3] != b"50" or \
            lines[6] == b"1":
        fail("config.inf is not the seven lines of the panel's entries, direction right")

    # A port with nothing behind it: COM3.
    with open(config, "wb") as f:
        f.write(b"3\r\n4\r\n20\r\n50\r\n64000\r\n10\r\n1\r\n")
    panel = Panel(folder, env)
    panel.click("btnOpenPort")
    missing = wait_for("the message for COM3", lambda: [
        m for m in log_messages(log) if "COM3" in m], 20)[0]
    print(f"check_panel: message for a missing port: {missing}")
    if "устройство не найдено" not in missing or "/dev/" in missing or "ln -s" in missing:
        fail("the message for a missing port is not the Windows one")
    xdotool("key", "Return")
    panel.close()

    # A device lost while the port is open and nothing is sent.
    with open(config, "wb") as f:
        f.write(b"1\r\n4\r\n20\r\n50\r\n64000\r\n10\r\n1\r\n")
    panel = Panel(folder, env)
    panel.click("btnOpenPort")
    wait_for("the port open (LED1 green)", lambda: colour_count(
        panel.picture(), (1200 + 120, 2760, 255, 255), (0, 0xff, 0), 60) > 5, 20, 0.2)
    seen = len(log_messages(log))
    far.hang_up()
    lost = wait_for("the message for the lost device", lambda: log_messages(log)[seen:], 20)[0]
    print(f"check_panel: message for a lost device: {lost}")
    if "папка" in lost or "error" in lost or "COM1" not in lost:
        fail("the message for a lost device is not worded for Windows")
    xdotool("key", "Return")
    panel.close()

    install(installers[0], prefix, env)
    print("check_panel: passed")


def install(installer, prefix, env):
    target = os.path.join(prefix, "drive_c/Program Files/Stepper panel")
    subprocess.run(["wine", installer, "/S"], env=env, check=True, timeout=300)
    for name in ("stepper-panel.exe", "Qt6Core.dll", "platforms/qwindows.dll",
                 "translations/qtbase_ru.qm", "LICENSE.txt", "Uninstall.exe"):
        if not os.path.exists(os.path.join(target, name)):
            fail(f"the installer put no {name} in Program Files\\Stepper panel")
    links = glob.glob(os.path.join(prefix, "drive_c", "**", "Stepper panel*.lnk"), recursive=True)
    if not links:
        fail("the installer made no Start-menu entry")
    version = subprocess.run(["wine", os.path.join(target, "stepper-panel.exe"), "--version"],
                             env=env, stdout=subprocess.PIPE, text=True, timeout=120).stdout
    print(f"check_panel: installed: {os.path.relpath(links[0], prefix)}; --version: "
          f"{version.strip()}")
    subprocess.run(["wine", os.path.join(target, "Uninstall.exe"), "/S"], env=env, check=True,
                   timeout=300)
    # The uninstaller copies itself away and finishes from there.
    wait_for("the uninstaller to remove the program",
             lambda: not os.path.exists(os.path.join(target, "stepper-panel.exe")), 60, 0.5)
    remaining = glob.glob(os.path.join(prefix, "drive_c", "**", "Stepper panel*.lnk"),
                          recursive=True)
    if remaining:
        fail(f"the uninstaller left {remaining}")
    print("check_panel: installed silently and removed silently")


if __name__ == "__main__":
    main()
