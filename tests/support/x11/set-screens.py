#!/usr/bin/env python3
"""set-screens.py <vnc unix socket> WxH[+X+Y] [WxH[+X+Y] ...]

Lays out the monitors of a resizable X session (run-in-x11.sh with LANQUE_X11_RESIZABLE=1), as
a laptop that leaves its dock, a projector that is plugged in or a game that switches the
display mode changes them. The session's server is TigerVNC's Xvnc: a VNC client may ask it
for a desktop of any size made of several screens, which it then offers as RandR outputs, the
way a graphics card offers its monitors. This is that client: it asks once and waits for the
server's answer. A screen without +X+Y stands right of the one before it, tops aligned.

Exit status: 0 when the server took the layout, 1 when it refused it, 2 on bad arguments or
when the server could not be reached.
"""
import re
import socket
import struct
import sys

EXTENDED_DESKTOP_SIZE = -308


def parse(args):
    screens = []
    next_x = 0
    for arg in args:
        m = re.fullmatch(r"(\d+)x(\d+)(?:\+(\d+)\+(\d+))?", arg)
        if not m:
            raise ValueError(f"not a screen: {arg!r} (want WxH or WxH+X+Y)")
        w, h = int(m.group(1)), int(m.group(2))
        x = int(m.group(3)) if m.group(3) is not None else next_x
        y = int(m.group(4)) if m.group(4) is not None else 0
        screens.append((x, y, w, h))
        next_x = x + w
    if not screens:
        raise ValueError("no screen given")
    return screens


class Connection:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(path)

    def recv(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("the server closed the connection")
            data += chunk
        return data

    def handshake(self):
        self.recv(12)
        self.sock.sendall(b"RFB 003.008\n")
        count = self.recv(1)[0]
        if count == 0:
            raise ConnectionError("the server offers no security type")
        if 1 not in self.recv(count):
            raise ConnectionError("the server wants a password (start it with -SecurityTypes None)")
        self.sock.sendall(b"\x01")
        if struct.unpack(">I", self.recv(4))[0] != 0:
            raise ConnectionError("the server refused us")
        self.sock.sendall(b"\x01")  # shared: the session may have other viewers
        self.width, self.height = struct.unpack(">HH", self.recv(4))
        pixel_format = self.recv(16)
        self.bytes_per_pixel = pixel_format[0] // 8
        name_length = struct.unpack(">I", self.recv(4))[0]
        self.recv(name_length)

    def ask(self, screens):
        # Only the desktop-size pseudo-encoding: pixels come raw, and we ask for one of them.
        self.sock.sendall(struct.pack(">BxHi", 2, 1, EXTENDED_DESKTOP_SIZE))
        width = max(x + w for x, y, w, h in screens)
        height = max(y + h for x, y, w, h in screens)
        message = struct.pack(">BxHHBx", 251, width, height, len(screens))
        for number, (x, y, w, h) in enumerate(screens, start=1):
            message += struct.pack(">IHHHHI", number, x, y, w, h, 0)
        self.sock.sendall(message)
        self.sock.sendall(struct.pack(">BBHHHH", 3, 1, 0, 0, 1, 1))
        return self.answer()

    # The status of the server's answer to our own request: 0 when it took the layout.
    def answer(self):
        while True:
            kind = self.recv(1)[0]
            if kind == 0:  # framebuffer update
                self.recv(1)
                (rects,) = struct.unpack(">H", self.recv(2))
                for _ in range(rects):
                    x, y, w, h, encoding = struct.unpack(">HHHHi", self.recv(12))
                    if encoding == EXTENDED_DESKTOP_SIZE:
                        count = self.recv(4)[0]
                        self.recv(16 * count)
                        # x tells who changed the size: 1 is a reply to this client.
                        if x == 1:
                            return y
                    elif encoding == 0:
                        self.recv(w * h * self.bytes_per_pixel)
                    else:
                        raise ConnectionError(f"unexpected encoding {encoding}")
                self.sock.sendall(struct.pack(">BBHHHH", 3, 1, 0, 0, 1, 1))
            elif kind == 2:  # bell
                pass
            elif kind == 3:  # server cut text
                self.recv(3)
                (length,) = struct.unpack(">I", self.recv(4))
                self.recv(length)
            else:
                raise ConnectionError(f"unexpected message {kind}")


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    try:
        screens = parse(sys.argv[2:])
        connection = Connection(sys.argv[1])
        connection.handshake()
        status = connection.ask(screens)
    except (ValueError, OSError) as error:
        print(f"set-screens: {error}", file=sys.stderr)
        return 2
    if status != 0:
        print(f"set-screens: the server refused the layout (status {status})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
