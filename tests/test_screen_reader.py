#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What a screen reader hears of the panel, over the real accessibility bus.

Runs the panel's executable on the current X display and reads its accessible tree with
libatspi, as a screen reader does. Run it inside its own D-Bus session (tests/support/
with-accessibility-bus does that), with the executable in STEPPER_PANEL:

    test_screen_reader.py             the accessibility bus is there, switched off, when the
                                      panel starts, and is switched on once it runs
    test_screen_reader.py --late-bus  the accessibility bus itself starts after the panel
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import tty
import unittest

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("Gio", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

PANEL = os.environ.get("STEPPER_PANEL", "")
LATE_BUS = "--late-bus" in sys.argv
WAIT = 30  # seconds: a bound for a loaded machine, never a measure of speed


def session_bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def set_accessibility(enabled):
    """Switches assistive technology on or off, as a desktop's settings do."""
    session_bus().call_sync(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", enabled))),
        None, Gio.DBusCallFlags.NONE, -1, None)


def start_accessibility_bus():
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        reply = session_bus().call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), None,
            Gio.DBusCallFlags.NONE, -1, None)
        if reply.unpack()[0]:
            return launcher
        time.sleep(0.05)
    raise RuntimeError("the accessibility bus did not start")


def turn(seconds):
    """Lets libatspi take in what the bus has sent for a while."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        turn(0.05)
    raise AssertionError("timed out waiting for " + what)


def panel_application():
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_name() == "stepper-panel":
            return application
    return None


def descendants(node):
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(application, role, name):
    for node in descendants(application):
        if node.get_role_name() == role and node.get_name() == name:
            return node
    raise AssertionError("no %s named %r; the names of its kind: %s" % (role, name, sorted(
        {n.get_name() for n in descendants(application) if n.get_role_name() == role})))


def text_of(node):
    if "Text" not in node.get_interfaces():
        return None
    return Atspi.Text.get_text(node, 0, -1)


def value_of(node):
    if "Value" not in node.get_interfaces():
        return None
    return Atspi.Value.get_current_value(node)


class ScreenReaderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PANEL:
            raise unittest.SkipTest("STEPPER_PANEL names no executable")
        cls.home = tempfile.mkdtemp(prefix="screen-reader-")
        folder = os.path.join(cls.home, "Documents", "Projects")
        os.makedirs(folder)
        # The drive's end of COM1: a pseudo-terminal that nobody answers on.
        cls.drive, drive_side = os.openpty()
        tty.setraw(cls.drive)
        os.set_blocking(cls.drive, False)
        cls.port = drive_side
        os.symlink(os.ttyname(drive_side), os.path.join(folder, "COM1"))

        environment = dict(os.environ, HOME=cls.home)
        for name in ("XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                     "AT_SPI_BUS_ADDRESS"):
            environment.pop(name, None)
        cls.launcher = None
        if not LATE_BUS:
            cls.launcher = start_accessibility_bus()
            set_accessibility(False)
        cls.panel = subprocess.Popen([PANEL], env=environment, stdout=subprocess.DEVNULL)
        if LATE_BUS:
            # The panel is up (its window is on the display) before the bus starts.
            wait_for(lambda: "VANDREL" in subprocess.run(
                ["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout,
                     "the panel's window")
            cls.launcher = start_accessibility_bus()
        else:
            time.sleep(1)  # the panel is running, with assistive technology off
        set_accessibility(True)
        cls.application = wait_for(panel_application, "the panel in the accessible tree")
        cls.application.set_cache_mask(Atspi.Cache.NONE)

    @classmethod
    def tearDownClass(cls):
        for process in (cls.panel, cls.launcher):
            if process is not None:
                process.terminate()
                process.wait(WAIT)
        os.close(cls.drive)
        os.close(cls.port)
        shutil.rmtree(cls.home, ignore_errors=True)

    def drain_drive(self):
        try:
            while os.read(self.drive, 4096):
                pass
        except BlockingIOError:
            pass

    def test_lists_are_named_by_what_they_are_for(self):
        for name, shown in (("COM-порт", "COM1"), ("Скорость порта", "9600")):
            with self.subTest(name=name):
                list_ = find(self.application, "combo box", name)
                self.assertEqual(text_of(list_), shown)
                self.assertIn("Порт" if name == "COM-порт" else "бодах",
                              list_.get_description())

    def test_entries_are_named_by_their_labels(self):
        for name, shown in (("Число шагов", "10"), ("Период шагов,мс", "1000")):
            with self.subTest(name=name):
                self.assertEqual(text_of(find(self.application, "text", name)), shown)

    def test_read_outs_are_heard_during_and_at_the_end_of_a_run(self):
        app = self.application
        step = find(app, "label", "Текущий шаг")
        distance = find(app, "label", "Пройденное расстояние, мм")
        for readout in (step, distance):
            self.assertEqual(text_of(readout), "0000")
            self.assertEqual(value_of(readout), 0.0)

        heard = {"Текущий шаг": [], "Пройденное расстояние, мм": []}
        values = {"Текущий шаг": [], "Пройденное расстояние, мм": []}

        def on_event(event):
            source = event.source.get_name()
            if source not in heard:
                return
            if event.type.startswith("object:text-changed:insert"):
                heard[source].append(event.any_data)
            elif event.type.startswith("object:property-change:accessible-value"):
                values[source].append(Atspi.Value.get_current_value(event.source))

        listener = Atspi.EventListener.new(on_event)
        listener.register("object:text-changed:insert")
        listener.register("object:property-change:accessible-value")
        turn(0.5)  # the panel hears of the new listener

        for name, text in (("Число шагов", "3"), ("Период шагов,мс", "300"),
                           ("Длина шага,мм", "10")):
            self.assertTrue(Atspi.EditableText.set_text_contents(
                find(app, "text", name), text))
        find(app, "push button", "Открыть порт").do_action(0)
        start = find(app, "push button", "Start")
        wait_for(lambda: start.get_state_set().contains(Atspi.StateType.ENABLED),
                 "Start to be enabled once the port is open")
        start.do_action(0)
        wait_for(lambda: heard["Текущий шаг"][-1:] == ["3"]
                 and heard["Пройденное расстояние, мм"][-1:] == ["30"],
                 "the end of the run to be heard: %r" % heard)
        self.drain_drive()
        listener.deregister("object:text-changed:insert")
        listener.deregister("object:property-change:accessible-value")

        # Heard while the run went on, not only at its end.
        self.assertGreaterEqual(len(heard["Текущий шаг"]), 2, heard)
        self.assertEqual(heard["Текущий шаг"][0], "1", heard)
        self.assertEqual(heard["Пройденное расстояние, мм"][0], "10", heard)
        self.assertEqual(values["Текущий шаг"][-1], 3.0, values)
        self.assertEqual(values["Пройденное расстояние, мм"][-1], 30.0, values)
        self.assertEqual((text_of(step), value_of(step)), ("3", 3.0))
        self.assertEqual((text_of(distance), value_of(distance)), ("30", 30.0))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
