#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The X server the suites run on keeps a client that is still connecting when the last other
client leaves.

An X server started without -noreset resets when its last client leaves, and drops every
connection still being set up at that moment: a suite whose first window connected just as the
suite before it ended would find no display ("could not connect to display"). Here one client
is connected and set up, a second only connected; the first leaves, and the second must still
be able to set up its connection.
"""

import os
import select
import socket
import struct
import subprocess
import sys


def display_number():
    display = os.environ.get("DISPLAY", "")
    if not display.startswith(":"):
        sys.exit("DISPLAY names no local X server: %r" % display)
    return display[1:].split(".")[0]


def cookie():
    listed = subprocess.run(["xauth", "list", os.environ["DISPLAY"]],
                            capture_output=True, text=True).stdout.split()
    if len(listed) < 3:
        return b"", b""
    return listed[1].encode(), bytes.fromhex(listed[2])


def padded(data):
    return data + b"\0" * (-len(data) % 4)


def connect(number):
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        client.connect("\0/tmp/.X11-unix/X" + number)
    except OSError:
        client.connect("/tmp/.X11-unix/X" + number)
    return client


def set_up(client, name, data):
    """Sends the connection setup; whether the server accepted it (None: the server hung up)."""
    request = struct.pack("<cxHHHHxx", b"l", 11, 0, len(name), len(data))
    try:
        client.sendall(request + padded(name) + padded(data))
        reply = received(client, 8)
        if len(reply) == 8:
            received(client, 4 * struct.unpack("<H", reply[6:8])[0])
    except OSError:
        return None
    return reply[0] == 1 if len(reply) == 8 else None


def received(client, count):
    data = b""
    while len(data) < count:
        chunk = client.recv(count - len(data))
        if not chunk:
            break
        data += chunk
    return data


def round_trip(client):
    """A request with a reply (GetInputFocus): the server has taken in what came before it."""
    client.sendall(struct.pack("<BxH", 43, 1))
    return len(received(client, 32)) == 32


def peek(client):
    try:
        return client.recv(1, socket.MSG_PEEK)
    except OSError:
        return b""


def main():
    number = display_number()
    name, data = cookie()
    first = connect(number)
    if not set_up(first, name, data):
        sys.exit("the display refused the first client")
    late = connect(number)
    # By its second answer the server has accepted the late connection, which now waits for
    # its setup (the first may come before the server looks for new connections).
    if not (round_trip(first) and round_trip(first)):
        sys.exit("the display did not answer the first client")
    first.close()
    # A server that resets hangs up on the late client soon after the first one left; one that
    # does not leaves it waiting for its setup. The bound is for a starved machine.
    hung_up, _, _ = select.select([late], [], [], 2)
    if hung_up and not peek(late):
        sys.exit("the server hung up on a client still connecting when the last one left "
                 "(is it started without -noreset?)")
    accepted = set_up(late, name, data)
    if not accepted:
        sys.exit("the display %s the client that connected last" %
                 ("dropped" if accepted is None else "refused"))
    print("the client still connecting when the last one left set up its connection")


if __name__ == "__main__":
    main()
