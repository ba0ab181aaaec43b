#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a command with wine's COM ports mapped to pseudo-terminals, and serves their far ends.

Wine points COM1 at /dev/ttyS0 unless told otherwise, and on these machines that is the system's
console: no program may ever open it. So before anything runs, every port a panel offers (COM1
to COM10) is mapped in wine's registry (HKLM\\Software\\Wine\\Ports): COM1 and COM2 to the slave
sides of two pseudo-terminals, the others to a path where nothing is. Wine then starts afresh,
and the links it made for the ports are checked against the mapping before the command runs; a
port that leads anywhere else stops everything.

    wine_ports.py --prefix WINEPREFIX --control FOLDER -- COMMAND...

While the command runs, the far end of each pseudo-terminal is read into FOLDER/portN.log (N the
port's number; "COM1.log" would be the port itself to Windows), one line per read: the
monotonic time in nanoseconds and the bytes in hex. The command (a Windows program under wine
too) steers it through files in FOLDER, which it finds as PANEL_FAR_END:
    portN.pause   while it exists, nothing is read (the line backs up as a drive that stalls);
    portN.send    its bytes are written towards the port, then the file is removed;
    portN.hangup  the far end is closed, as when the adapter is pulled; then the file is removed.
"""

import argparse
import os
import pty
import select
import subprocess
import sys
import time
import tty

# The panel's list offers COM1 to COM10. Wine gives /dev/ttyS0 and its like the numbers that
# the registry leaves free, so the first 32 are all mapped; the checks name no port beyond.
PORTS = range(1, 33)
SERVED = (1, 2)


def wine_env(prefix):
    env = dict(os.environ)
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    return env


def run(args, env, **kw):
    return subprocess.run(args, env=env, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, **kw)


def open_ptys():
    ptys = {}
    for n in SERVED:
        master, slave = pty.openpty()
        tty.setraw(slave)
        ptys[n] = (master, slave, os.ttyname(slave))
    return ptys


def map_ports(prefix, env, targets):
    """Writes the mapping, restarts wine, and checks the links it made."""
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        run(["wineboot", "-i"], env)
    reg = os.path.join(prefix, "panel-ports.reg")
    with open(reg, "w") as f:
        f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n")
        for n in PORTS:
            f.write(f'"COM{n}"="{targets[n]}"\n')
    run(["wine", "reg", "import", "Z:" + reg.replace("/", "\\")], env)
    run(["wineserver", "-w"], env)
    # The next start makes the links from the registry; reading them back opens no port.
    run(["wine", "cmd", "/c", "exit"], env)
    shown = run(["wine", "reg", "query", r"HKLM\Software\Wine\Ports"], env).stdout
    for n in PORTS:
        link = os.path.join(prefix, "dosdevices", f"com{n}")
        target = os.readlink(link) if os.path.islink(link) else None
        if target != targets[n] or targets[n] not in shown:
            sys.exit(f"wine_ports: COM{n} leads to {target}, not {targets[n]}: stopped before "
                     "anything opened a port")
        if target.startswith("/dev/ttyS"):
            sys.exit(f"wine_ports: COM{n} leads to the console {target}: stopped")
    for name in os.listdir(os.path.join(prefix, "dosdevices")):
        link = os.path.join(prefix, "dosdevices", name)
        if name.startswith("com") and os.readlink(link).startswith("/dev/ttyS"):
            print(f"wine_ports: {name.upper()} (beyond the mapped ports) leads to "
                  f"{os.readlink(link)}: nothing here opens it", flush=True)


class FarEnds:
    def __init__(self, ptys, control):
        self.ptys = ptys
        self.control = control
        self.logs = {n: open(os.path.join(control, f"port{n}.log"), "a", buffering=1)
                     for n in ptys}
        self.open = {n: True for n in ptys}

    def path(self, n, what):
        return os.path.join(self.control, f"port{n}.{what}")

    def serve_once(self, timeout):
        readable = [self.ptys[n][0] for n in self.ptys
                    if self.open[n] and not os.path.exists(self.path(n, "pause"))]
        ready, _, _ = select.select(readable, [], [], timeout)
        now = time.monotonic_ns()
        for n, (master, _, _) in self.ptys.items():
            if master in ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    data = b""
                if data:
                    self.logs[n].write(f"{now} {data.hex()}\n")
            send = self.path(n, "send")
            if self.open[n] and os.path.exists(send):
                with open(send, "rb") as f:
                    os.write(master, f.read())
                os.remove(send)
            hangup = self.path(n, "hangup")
            if os.path.exists(hangup):
                if self.open[n]:
                    os.close(master)
                    os.close(self.ptys[n][1])
                    self.open[n] = False
                os.remove(hangup)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    prefix = os.path.abspath(args.prefix)
    control = os.path.abspath(args.control)
    os.makedirs(control, exist_ok=True)
    for name in os.listdir(control):
        os.remove(os.path.join(control, name))

    env = wine_env(prefix)
    ptys = open_ptys()
    nowhere = os.path.join(control, "absent")
    targets = {n: (ptys[n][2] if n in ptys else f"{nowhere}/ttyCOM{n}") for n in PORTS}
    map_ports(prefix, env, targets)
    with open(os.path.join(control, "ports"), "w") as f:
        for n in SERVED:
            f.write(f"COM{n} {targets[n]}\n")
    print("wine_ports: " + ", ".join(f"COM{n} -> {targets[n]}" for n in SERVED), flush=True)

    env["PANEL_FAR_END"] = "Z:" + control.replace("/", "\\")
    env["PANEL_FAR_END_UNIX"] = control
    child = subprocess.Popen(args.command, env=env)
    far = FarEnds(ptys, control)
    while child.poll() is None:
        far.serve_once(0.002)
    far.serve_once(0)
    # Wine ends with the command: nothing of it holds the pseudo-terminals afterwards.
    subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    sys.exit(child.returncode)


if __name__ == "__main__":
    main()
