"""The 640x350 page of 16 colours as the tests see it: read from a window
picture or from the recorder's PNG files, compared, measured, and saved as PNG
when a check fails."""

import os
import struct
import tempfile
import zlib

PAGE_W, PAGE_H = 640, 350
BLACK, GREEN, RED, WHITE = 0, 2, 4, 15
# The 16-colour palette the page is shown with.
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
NOT_A_COLOUR = 255  # a window pixel that is none of the palette's colours


class Page:
    """A 640x350 picture of palette indices."""

    def __init__(self, rows):
        assert len(rows) == PAGE_H and all(len(r) == PAGE_W for r in rows)
        self.rows = rows

    def __eq__(self, other):
        return isinstance(other, Page) and self.rows == other.rows

    def count(self, colour):
        return sum(r.count(colour) for r in self.rows)

    def lit(self):
        return PAGE_W * PAGE_H - self.count(BLACK)

    def colours(self):
        found = set()
        for r in self.rows:
            found.update(r)
        return found

    def span(self, y0=0, y1=PAGE_H):
        """(leftmost, rightmost) lit column in rows y0..y1-1, or None."""
        left, right = PAGE_W, -1
        for r in self.rows[y0:y1]:
            stripped = r.lstrip(b"\0")
            if stripped:
                left = min(left, PAGE_W - len(stripped))
                right = max(right, len(r.rstrip(b"\0")) - 1)
        return (left, right) if right >= 0 else None

    def box(self):
        """(x0, y0, x1, y1) around every lit pixel, or None."""
        ys = [y for y, r in enumerate(self.rows) if r.count(0) != PAGE_W]
        if not ys:
            return None
        left, right = self.span()
        return left, ys[0], right, ys[-1]

    def centre(self):
        b = self.box()
        return ((b[0] + b[2]) / 2, (b[1] + b[3]) / 2) if b else None

    def difference(self, other):
        """How many pixels differ, and the first of them as (x, y, ours, theirs)."""
        n, first = 0, None
        for y, (a, b) in enumerate(zip(self.rows, other.rows)):
            if a != b:
                for x in range(PAGE_W):
                    if a[x] != b[x]:
                        n += 1
                        if first is None:
                            first = (x, y, a[x], b[x])
        return n, first

    def save_png(self, path):
        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
        plte = bytes(c for rgb in PALETTE for c in rgb) + b"\xff\x00\xff" * 240
        raw = b"".join(b"\0" + r for r in self.rows)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n"
                    + chunk(b"IHDR", struct.pack(">IIBBBBB", PAGE_W, PAGE_H, 8, 3, 0, 0, 0))
                    + chunk(b"PLTE", plte) + chunk(b"IDAT", zlib.compress(raw))
                    + chunk(b"IEND", b""))

    @staticmethod
    def from_png(path):
        """Reads an 8-bit palette PNG, as the recorder writes them."""
        with open(path, "rb") as f:
            data = f.read()
        assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
        at, idat, header = 8, b"", None
        while at < len(data):
            n, = struct.unpack_from(">I", data, at)
            kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"IDAT":
                idat += body
            at += 12 + n
        w, h, depth, colour_type, _, _, interlace = header
        assert (w, h, depth, colour_type, interlace) == (PAGE_W, PAGE_H, 8, 3, 0), (
            f"{path}: expected a 640x350 8-bit palette PNG, got {header}")
        raw = zlib.decompress(idat)
        rows, prev = [], bytes(w)
        for y in range(h):
            kind, line = raw[y * (w + 1)], bytearray(raw[y * (w + 1) + 1:(y + 1) * (w + 1)])
            for x in range(w):
                a = line[x - 1] if x else 0
                b, c = prev[x], prev[x - 1] if x else 0
                if kind == 1:
                    line[x] = (line[x] + a) & 255
                elif kind == 2:
                    line[x] = (line[x] + b) & 255
                elif kind == 3:
                    line[x] = (line[x] + (a + b) // 2) & 255
                elif kind == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    near = a if pa <= pb and pa <= pc else b if pb <= pc else c
                    line[x] = (line[x] + near) & 255
            prev = bytes(line)
            rows.append(prev)
        return Page(rows)


def artifacts_dir():
    path = os.environ.get("PRISMEL_E2E_ARTIFACTS") or tempfile.gettempdir()
    os.makedirs(path, exist_ok=True)
    return path


def save_for_inspection(page, name):
    path = os.path.join(artifacts_dir(), name + ".png")
    page.save_png(path)
    return path
