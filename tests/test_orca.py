#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What the Orca screen reader says of the panel, on a desktop with openbox.

Runs the real Orca (speech-dispatcher's dummy output) and the panel's executable on the
current X display, drives the panel with the keyboard through the X server as an operator
does, and reads what Orca speaks from its debug log. Run it with openbox managing the display
(tests/support/with-window-manager) inside a D-Bus session of its own (tests/support/
with-accessibility-bus), with the executable in STEPPER_PANEL.

Orca refuses to start beside another process named "orca" of the same user: a screen reader
the user runs on this machine makes this check fail.
"""

import os
import codecs
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

PANEL = os.environ.get("STEPPER_PANEL", "")
WAIT = 30  # seconds: a bound for a loaded machine, never a measure of speed
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'\s*[\[{]", re.S)


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True).stdout.strip()


class Orca:
    """Orca on the session's accessibility bus, and what it has said so far."""

    def __init__(self, home, environment):
        # Orca writes its debug log through Python's buffered files; to a terminal each line
        # goes out at once, so the log is a pseudo-terminal read here as Orca writes it.
        self.reader, self.writer = os.openpty()
        tty.setraw(self.writer)
        self.text = ""
        self.lock = threading.Lock()
        self.copy = open(os.path.join(home, "orca.log"), "w", encoding="utf-8")
        threading.Thread(target=self.read_log, daemon=True).start()
        self.errors = os.path.join(home, "orca.err")
        # Through the interpreter: Orca takes any process named "orca" of this user for another
        # screen reader and refuses to start, so that suites run side by side on one machine
        # (two checkouts, a sanitizer build) would fail each other.
        with open(self.errors, "w") as errors:
            self.process = subprocess.Popen(
                [sys.executable, shutil.which("orca"), "--debug-file", os.ttyname(self.writer)],
                env=environment, stdout=errors, stderr=errors)

    def read_log(self):
        decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        while True:
            try:
                chunk = os.read(self.reader, 65536)
            except OSError:
                return
            if not chunk:
                return
            text = decoder.decode(chunk)
            self.copy.write(text)
            with self.lock:
                self.text += text

    def error_output(self):
        with open(self.errors, errors="replace") as errors:
            output = errors.read()[-1500:]
        with self.lock:
            return output + self.text[-1500:]

    def said(self):
        with self.lock:
            text = self.text
        # A line of speech that holds line breaks goes on in lines indented by the log.
        return [re.sub(r"\n\s+", "\n", line) for line in SPOKEN.findall(text)]

    def wait_until_said(self, condition, after, what):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            lines = self.said()[after:]
            if any(condition(line) for line in lines):
                return lines
            if self.process.poll() is not None:
                raise AssertionError("Orca ended: %s" % self.error_output())
            time.sleep(0.1)
        raise AssertionError("Orca never said %s; it said:\n%s\nand wrote:\n%s" % (
            what, "\n".join(self.said()[after:]), self.error_output()[-2000:]))

    def end(self):
        # Orca leaves on SIGTERM only when its main loop gets to it.
        self.process.kill()
        self.process.wait(WAIT)
        os.close(self.writer)
        self.copy.close()


class OrcaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PANEL:
            raise unittest.SkipTest("STEPPER_PANEL names no executable")
        if not shutil.which("orca"):
            raise unittest.SkipTest("Orca is not installed (scripts/install-deps --tests)")
        cls.home = tempfile.mkdtemp(prefix="orca-")
        cls.folder = os.path.join(cls.home, "Documents", "Projects")
        os.makedirs(cls.folder)
        # COM1: a pseudo-terminal read by nobody but this test; COM2: a link to a device
        # that is not there.
        cls.drive, drive_side = os.openpty()
        tty.setraw(cls.drive)
        os.set_blocking(cls.drive, False)
        cls.port = drive_side
        os.symlink(os.ttyname(drive_side), os.path.join(cls.folder, "COM1"))
        cls.missing = os.path.join(cls.home, "adapter-unplugged", "ttyUSB7")
        os.symlink(cls.missing, os.path.join(cls.folder, "COM2"))
        # COM1, 9600 baud, 1 step, 1000 ms, 64 steps per mm, 10 mm, left.
        with open(os.path.join(cls.folder, "config.inf"), "w", newline="") as config:
            config.write("1\r\n9600\r\n1\r\n1000\r\n64000\r\n10\r\n1\r\n")

        # Orca speaks through speech-dispatcher, which it starts: the dummy voice, played through
        # libao's null driver, needs no sound device.
        config_home = os.path.join(cls.home, ".config")
        os.makedirs(os.path.join(config_home, "speech-dispatcher"))
        with open(os.path.join(config_home, "speech-dispatcher", "speechd.conf"), "w") as conf:
            conf.write('AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\n'
                       'AudioOutputMethod "libao"\nLogDir "%s"\n' % cls.home)
        with open(os.path.join(cls.home, ".libao"), "w") as libao:
            libao.write("default_driver=null\n")
        environment = dict(os.environ, HOME=cls.home, XDG_CONFIG_HOME=config_home,
                           LC_ALL="C.UTF-8", LANG="C.UTF-8")
        for name in ("XDG_DOCUMENTS_DIR", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                     "AT_SPI_BUS_ADDRESS"):
            environment.pop(name, None)
        cls.launcher = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Switched on as a desktop's settings do; Orca would not start without it.
        deadline = time.monotonic() + WAIT
        while subprocess.run(
                ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                 "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                 "org.a11y.Status", "IsEnabled", "<true>"],
                capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                raise AssertionError("the accessibility bus did not start")
            time.sleep(0.1)
        cls.orca = Orca(cls.home, environment)
        cls.orca.wait_until_said(lambda line: line == "Screen reader on.", 0, "that it is on")
        cls.panel = subprocess.Popen([PANEL], env=environment, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT
        cls.window = ""
        while not cls.window and time.monotonic() < deadline:
            cls.window = xdotool("search", "--name", "^VANDREL").split("\n")[0]
            time.sleep(0.1)
        if not cls.window:
            raise AssertionError("the panel's window never appeared")

    @classmethod
    def tearDownClass(cls):
        cls.panel.terminate()
        cls.panel.wait(WAIT)
        cls.orca.end()
        cls.launcher.terminate()
        cls.launcher.wait(WAIT)
        os.close(cls.drive)
        os.close(cls.port)
        if not os.environ.get("PANEL_TEST_KEEP"):
            shutil.rmtree(cls.home, ignore_errors=True)

    def drain_drive(self):
        try:
            while os.read(self.drive, 4096):
                pass
        except BlockingIOError:
            pass

    def press(self, *keys, until, what):
        """Presses the keys, one after the other, and waits until Orca has said what the last
        one made it say; gives the lines it said since the first key."""
        after = len(self.orca.said())
        for key in keys:
            xdotool("key", key)
            time.sleep(0.3)
        return self.orca.wait_until_said(until, after, what)

    def focused_on_panel(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if xdotool("getwindowfocus") == self.window:
                return True
            time.sleep(0.1)
        return False

    def test_the_operator_works_the_panel_by_keyboard(self):
        # At start the window has the keyboard focus, in the port list.
        self.assertTrue(self.focused_on_panel(), "the window has no keyboard focus at start: "
                        "%s has it" % xdotool("getwindowfocus", "getwindowname"))
        self.orca.wait_until_said(lambda line: line == "COM-порт editable combo box.", 0,
                                  "the port list, focused at start")

        # Every entry and list is read whole.
        said = self.press("Tab", until=lambda line: line.startswith("Скорость порта"),
                          what="the baud list")
        self.assertIn("9600.", said)
        self.press("Tab", "space", until=lambda line: line.startswith("Закрыть порт"),
                   what="the port opened, the focus on Закрыть порт")
        for name, shown in (("Число шагов", "1"), ("Период шагов,мс", "1000"),
                            ("Длина шага,мм", "10"), ("Число шагов на мм", "64")):
            with self.subTest(entry=name):
                said = self.press("Tab", until=lambda line, name=name: line.startswith(name),
                                  what=name)
                entry = said.index(name + " text.")
                self.assertEqual(said[entry + 1].strip(), shown + ".", said)

        # The direction buttons say which direction is selected.
        said = self.press("Tab", until=lambda line: "Выбрано направление" in line,
                          what="the selected direction")
        self.assertIn("Направо push button.", said)
        self.assertTrue(any(line.startswith("Выбрано направление налево.") for line in said),
                        said)
        said = self.press("space", until=lambda line: "Выбрано направление направо" in line,
                          what="the direction chosen: right")
        self.assertIn("Налево push button.", said)

        # A run of 300 steps of 10 mm: its end is heard once, with where it ended, and little
        # is said while it runs.
        self.press("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab",
                   until=lambda line: line.startswith("Число шагов text"), what="Число шагов")
        self.press("ctrl+a", "3", "0", "0", "Tab", "ctrl+a", "1", "0",
                   until=lambda line: line.startswith("Период шагов,мс"), what="the period")
        self.press("Tab", "Tab", "Tab", "Tab", until=lambda line: line == "Start push button.",
                   what="Start")
        after = len(self.orca.said())
        xdotool("key", "space")
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and not any(
                "Пуск закончен" in line for line in self.orca.said()[after:]):
            self.drain_drive()
            time.sleep(0.05)
        time.sleep(2)  # anything said twice would be said by now
        said = self.orca.said()[after:]
        ends = [line for line in said if "Пуск закончен" in line]
        self.assertEqual(ends, ["Пуск закончен: шаг 300, пройдено 3000 мм. Начинает пуск: "
                                "заданное число шагов с заданным периодом."], said)
        during = said[:said.index(ends[0])]
        self.assertLessEqual(len(during), 5, during)

        # A message: its paths are said each as one word, and the focus comes back to the
        # window when it closes.
        self.press(*["shift+Tab"] * 6, until=lambda line: line.startswith("Закрыть порт"),
                   what="Закрыть порт")
        self.press("space", "shift+Tab", "shift+Tab",
                   until=lambda line: line == "COM-порт editable combo box.", what="COM-порт")
        xdotool("key", "Down")  # COM2
        time.sleep(0.5)
        said = self.press("Tab", "Tab", "space", until=lambda line: "не открыт" in line,
                          what="the message")
        message = next(line for line in said if "не открыт" in line)
        self.assertNotIn("\u2060", message)
        for path in (os.path.join(self.folder, "COM2"), self.missing):
            self.assertIn(path, message)
        said = self.press("Return", until=lambda line: line == "Открыть порт push button.",
                          what="the focus back on Открыть порт")
        self.assertTrue(self.focused_on_panel(), "the window has no keyboard focus after the "
                        "message: %s has it" % xdotool("getwindowfocus", "getwindowname"))

        # The window manager's window switching reaches the window, which stays off the
        # taskbar.
        other = subprocess.Popen(["xmessage", "-name", "other", "another window"])
        try:
            deadline = time.monotonic() + WAIT
            while xdotool("getwindowfocus") == self.window and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertNotEqual(xdotool("getwindowfocus"), self.window)
            xdotool("key", "alt+Tab")
            self.assertTrue(self.focused_on_panel(), "Alt+Tab did not reach the window")
        finally:
            other.terminate()
            other.wait(WAIT)
        state = subprocess.run(["xprop", "-id", self.window, "_NET_WM_STATE"],
                               capture_output=True, text=True).stdout
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
