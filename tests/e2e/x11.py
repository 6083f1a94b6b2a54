"""Just enough of the X11 protocol, spoken directly over the server's socket:
window titles and state, window pictures, and the close request a window
manager sends. No authorisation: the tests' own server accepts local clients."""

import array
import socket
import struct
import sys
from operator import itemgetter

from page import NOT_A_COLOUR, PAGE_H, PAGE_W, PALETTE, Page


class Refused(Exception):
    pass


class XError(Exception):
    def __init__(self, code):
        super().__init__(f"X error {code}")
        self.code = code


BAD_WINDOW = 3


class XConnection:
    """Just enough of the X11 protocol: window state, window pictures, close requests."""

    def __init__(self, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(30)
        path = f"/tmp/.X11-unix/X{display}"
        try:
            self.sock.connect(path)
        except OSError:
            self.sock.connect("\0" + path)  # the abstract socket
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        status, reason_len, _, _, words = struct.unpack("<BBHHH", self._recv(8))
        body = self._recv(words * 4)
        if status != 1:
            raise Refused("the X server refused the connection: "
                          + body[:reason_len].decode(errors="replace"))
        vendor_len, = struct.unpack_from("<H", body, 16)
        n_screens, n_formats = body[20], body[21]
        self.lsb_first = body[22] == 0
        at = 32 + (vendor_len + 3) // 4 * 4
        self.bits_per_pixel = {}
        for _ in range(n_formats):
            self.bits_per_pixel[body[at]] = body[at + 1]
            at += 8
        self.visuals = {}
        self.root, = struct.unpack_from("<I", body, at)
        self.seq = 0
        self.atoms = {}
        for _ in range(n_screens):
            n_depths = body[at + 39]
            at += 40
            for _ in range(n_depths):
                n_visuals, = struct.unpack_from("<H", body, at + 2)
                at += 8
                for _ in range(n_visuals):
                    vid, _, _, _, rmask, gmask, bmask = struct.unpack_from("<IBBHIII", body, at)
                    self.visuals[vid] = (rmask, gmask, bmask)
                    at += 24

    def _recv(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.sock.recv(min(n - len(data), 1 << 20))
            if not chunk:
                raise AssertionError("the X server closed our connection")
            data += chunk
        return bytes(data)

    def _send(self, request):
        self.sock.sendall(request)
        self.seq += 1
        return self.seq & 0xFFFF

    def _reply(self, request):
        """Sends a request and reads its reply; an error of it, or of a request sent before
        it without a reply, is raised once the reply stream has caught up."""
        want = self._send(request)
        earlier = None
        while True:
            head = self._recv(32)
            seq, = struct.unpack_from("<H", head, 2)
            if head[0] == 0:
                if seq == want:
                    raise XError(head[1])
                earlier = earlier or XError(head[1])
            elif head[0] == 1:
                extra, = struct.unpack_from("<I", head, 4)
                body = head + self._recv(extra * 4)
                if seq == want:
                    if earlier:
                        raise earlier
                    return body
            elif head[0] & 0x7F == 35:  # a generic event carries more than 32 bytes
                extra, = struct.unpack_from("<I", head, 4)
                self._recv(extra * 4)

    def _sync(self):
        self._reply(struct.pack("<BxH", 43, 1))  # GetInputFocus

    def intern_atom(self, name):
        if name not in self.atoms:
            n = name.encode()
            pad = b"\0" * (-len(n) % 4)
            r = self._reply(struct.pack("<BBHHxx", 16, 0, 2 + (len(n) + 3) // 4, len(n)) + n + pad)
            self.atoms[name] = struct.unpack_from("<I", r, 8)[0]
        return self.atoms[name]

    def window_exists(self, win):
        return self.map_state(win) is not None

    def map_state(self, win):
        """0 unmapped, 1 unviewable, 2 viewable; None for a window that is gone."""
        try:
            return self._reply(struct.pack("<BxHI", 3, 2, win))[26]  # GetWindowAttributes
        except XError as e:
            if e.code == BAD_WINDOW:
                return None
            raise

    def children(self, win):
        r = self._reply(struct.pack("<BxHI", 15, 2, win))  # QueryTree
        n, = struct.unpack_from("<H", r, 16)
        return struct.unpack_from(f"<{n}I", r, 32)

    def top_windows_named(self, name, depth=3):
        """The top-level windows with this title, or with a status after it ("NAME - ..."):
        the root's children or, under a window manager, the clients inside its frames.
        Windows that go meanwhile are left out."""
        found = []
        level = [self.root]
        for _ in range(depth):
            below = []
            for parent in level:
                try:
                    kids = self.children(parent)
                except XError as e:
                    if e.code != BAD_WINDOW:
                        raise
                    continue
                for win in kids:
                    try:
                        title = self.title(win)
                    except XError as e:
                        if e.code != BAD_WINDOW:
                            raise
                        continue
                    if title == name or (title or "").startswith(name + " - "):
                        found.append(win)
                    else:
                        below.append(win)
            if found:
                return found
            level = below
        return found

    def title(self, win):
        for prop in ("_NET_WM_NAME", "WM_NAME"):
            r = self._reply(struct.pack("<BBHIIIII", 20, 0, 6, win, self.intern_atom(prop), 0, 0,
                                        256))  # GetProperty
            fmt, n = r[1], struct.unpack_from("<I", r, 16)[0]
            if fmt == 8 and n:
                return r[32:32 + n].decode("utf-8", errors="replace")
        return None

    def root_property(self, name):
        """Whether the root window has the property (a window manager's marks)."""
        r = self._reply(struct.pack("<BBHIIIII", 20, 0, 6, self.root, self.intern_atom(name), 0, 0,
                                    1))  # GetProperty, any type
        return struct.unpack_from("<I", r, 8)[0] != 0  # its type: None when absent

    def geometry(self, win):
        r = self._reply(struct.pack("<BxHI", 14, 2, win))
        return struct.unpack_from("<HH", r, 16)

    def destroy(self, win):
        """Destroys the window outright, as no window manager does."""
        self._send(struct.pack("<BxHI", 4, 2, win))  # DestroyWindow
        self._sync()

    def request_close(self, win):
        """What a window manager sends when the user closes a window."""
        protocols = self.intern_atom("WM_PROTOCOLS")
        delete = self.intern_atom("WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, win, protocols, delete, 0, 0, 0, 0)
        self._send(struct.pack("<BBHII", 25, 0, 11, win, 0) + event)  # SendEvent
        self._sync()

    def picture(self, win):
        """The window's contents as a Shot."""
        w, h = self.geometry(win)
        r = self._reply(struct.pack("<BBHIhhHHI", 73, 2, 5, win, 0, 0, w, h, 0xFFFFFFFF))
        depth, visual = r[1], struct.unpack_from("<I", r, 8)[0]
        bpp = self.bits_per_pixel.get(depth)
        assert bpp == 32 and visual in self.visuals, (
            f"expected a 32-bit window picture, got depth {depth} with {bpp} bits per pixel")
        return Shot(w, h, r[32:32 + w * h * 4], self.visuals[visual], self.lsb_first)


def _shift(mask):
    return (mask & -mask).bit_length() - 1


class Shot:
    """A window picture, read back as the 640x350 page it shows."""

    def __init__(self, width, height, data, masks, lsb_first):
        self.width, self.height = width, height
        self.pixels = array.array("I", data)
        if lsb_first != (sys.byteorder == "little"):
            self.pixels.byteswap()
        rm, gm, bm = masks
        self.colour_of = {}
        for index, (r, g, b) in enumerate(PALETTE):
            value = (r << _shift(rm)) | (g << _shift(gm)) | (b << _shift(bm))
            self.colour_of[value & (rm | gm | bm)] = index
        self.channel_mask = rm | gm | bm

    def area(self):
        """(x0, y0, width, height) of the largest 4:3 area, centred, that the page fills."""
        w, h = self.width, self.height
        dw, dh = (h * 4 // 3, h) if w * 3 > h * 4 else (w, w * 3 // 4)
        return (w - dw) // 2, (h - dh) // 2, dw, dh

    def black_outside_area(self):
        """Whether every window pixel outside the 4:3 area is black."""
        x0, y0, dw, dh = self.area()
        mask = self.channel_mask
        for y in range(self.height):
            row = self.pixels[y * self.width:(y + 1) * self.width]
            if y < y0 or y >= y0 + dh:
                if any(v & mask for v in row):
                    return False
            elif any(v & mask for v in row[:x0]) or any(v & mask for v in row[x0 + dw:]):
                return False
        return True

    def page(self):
        """Samples the middle of every page pixel in the 4:3 area the page fills."""
        w, h = self.width, self.height
        if w * 3 > h * 4:
            dw, dh = h * 4 // 3, h
        else:
            dw, dh = w, w * 3 // 4
        x0, y0 = (w - dw) // 2, (h - dh) // 2
        cols = itemgetter(*[x0 + (2 * x + 1) * dw // (2 * PAGE_W) for x in range(PAGE_W)])
        mask, get = self.channel_mask, self.colour_of.get
        rows = []
        for y in range(PAGE_H):
            wy = y0 + (2 * y + 1) * dh // (2 * PAGE_H)
            line = self.pixels[wy * w:(wy + 1) * w]
            rows.append(bytes(get(v & mask, NOT_A_COLOUR) for v in cols(line)))
        return Page(rows)
