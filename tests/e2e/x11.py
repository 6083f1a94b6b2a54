"""The tests' own X client, through python-xlib: window titles and state,
window pictures, the close request a window manager sends, and a window
destroyed outright. No authorisation: the tests' own server accepts local
clients."""

import array
import sys
from operator import itemgetter

from Xlib import X, display, error
from Xlib.protocol import event

from page import NOT_A_COLOUR, PAGE_H, PAGE_W, PALETTE, Page


class Refused(Exception):
    pass


class XError(Exception):
    def __init__(self, code):
        super().__init__(f"X error {code}")
        self.code = code


BAD_WINDOW = X.BadWindow


class XConnection:
    """One connection to the tests' X server."""

    def __init__(self, number):
        try:
            self.d = display.Display(f":{number}")
        except (error.DisplayError, error.ConnectionClosedError) as e:
            raise Refused(f"the X server refused the connection: {e}")
        self.root = self.d.screen().root
        self.bits_per_pixel = {f.depth: f.bits_per_pixel for f in self.d.display.info.pixmap_formats}
        self.lsb_first = self.d.display.info.image_byte_order == X.LSBFirst
        self.visuals = {}
        for screen in self.d.display.info.roots:
            for depth in screen.allowed_depths:
                for v in depth.visuals:
                    self.visuals[v.visual_id] = (v.red_mask, v.green_mask, v.blue_mask)

    def _window(self, win):
        return self.d.create_resource_object("window", win)

    def _checked(self, request):
        """Runs a request that has no reply and raises its error, if any."""
        caught = error.CatchError()
        request(caught)
        self.d.sync()
        if caught.get_error():
            raise XError(caught.get_error().code)

    def window_exists(self, win):
        return self.map_state(win) is not None

    def map_state(self, win):
        """0 unmapped, 1 unviewable, 2 viewable; None for a window that is gone."""
        try:
            return self._window(win).get_attributes().map_state
        except error.BadWindow:
            return None

    def children(self, win):
        return [w.id for w in self._window(win).query_tree().children]

    def top_windows_named(self, name, depth=3):
        """The top-level windows with this title, or with a status after it ("NAME - ..."):
        the root's children or, under a window manager, the clients inside its frames.
        Windows that go meanwhile are left out."""
        found = []
        level = [self.root.id]
        for _ in range(depth):
            below = []
            for parent in level:
                try:
                    kids = self.children(parent)
                except error.BadWindow:
                    continue
                for win in kids:
                    try:
                        title = self.title(win)
                    except error.BadWindow:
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
        w = self._window(win)
        for prop in ("_NET_WM_NAME", "WM_NAME"):
            p = w.get_full_property(self.d.intern_atom(prop), X.AnyPropertyType)
            if p and p.format == 8 and p.value:
                value = p.value
                return value.decode("utf-8", errors="replace") if isinstance(value, bytes) else value
        return None

    def root_property(self, name):
        """Whether the root window has the property (a window manager's marks)."""
        return self.root.get_full_property(self.d.intern_atom(name), X.AnyPropertyType) is not None

    def geometry(self, win):
        g = self._window(win).get_geometry()
        return g.width, g.height

    def destroy(self, win):
        """Destroys the window outright, as no window manager does."""
        self._checked(lambda onerror: self._window(win).destroy(onerror=onerror))

    def kill_client(self, win):
        """Closes the connection of the client that made the window, as xkill does."""
        self._checked(lambda onerror: self._window(win).kill_client(onerror=onerror))

    def request_close(self, win):
        """What a window manager sends when the user closes a window."""
        w = self._window(win)
        message = event.ClientMessage(
            window=w, client_type=self.d.intern_atom("WM_PROTOCOLS"),
            data=(32, [self.d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        self._checked(lambda onerror: w.send_event(message, event_mask=0, propagate=False,
                                                   onerror=onerror))

    def picture(self, win):
        """The window's contents as a Shot."""
        w, h = self.geometry(win)
        image = self._window(win).get_image(0, 0, w, h, X.ZPixmap, 0xFFFFFFFF)
        bpp = self.bits_per_pixel.get(image.depth)
        assert bpp == 32 and image.visual in self.visuals, (
            f"expected a 32-bit window picture, got depth {image.depth} with {bpp} bits per pixel")
        return Shot(w, h, image.data, self.visuals[image.visual], self.lsb_first)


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
