"""What the end-to-end tests drive the real viewer with.

A private X server (Xvfb) on a free display, the viewer inside a shell in a
pseudo-terminal (the shell records the terminal's settings before and after the
run and keeps whatever input is left over), a small X11 client of our own for
window pictures and close requests, and xdotool for real key events (XTEST).

Needs: Python 3 (standard library), Xvfb and xdotool. Without an X server the
window tests skip with SKIP; the terminal-only tests run anyway.
"""

import array
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import zlib
from operator import itemgetter

SKIP = 77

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


class Skipped(Exception):
    pass


def run_test(main):
    """Runs main(), mapping a skip to SKIP and a failed check to status 1."""
    try:
        main()
    except Skipped as e:
        print(f"SKIPPED: {e}")
        sys.exit(SKIP)
    except AssertionError as e:
        print(f"FAILED: {e}")
        sys.exit(1)
    print("passed")


def wait_until(predicate, timeout, interval=0.05):
    """Polls predicate() until it gives a true value, which it returns; None at the timeout."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(interval)


# ---------------------------------------------------------------- X server


class XServer:
    """Xvfb on the first free display, stopped again on exit."""

    def __init__(self):
        xvfb = shutil.which("Xvfb")
        if not xvfb:
            raise Skipped("no X server can be started: Xvfb is not installed")
        self._log = tempfile.TemporaryFile()
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            [xvfb, "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=self._log, start_new_session=True)
        os.close(w)
        number = b""
        end = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < end:
            ready, _, _ = select.select([r], [], [], 0.2)
            if ready:
                chunk = os.read(r, 16)
                if not chunk:
                    break
                number += chunk
        os.close(r)
        if not number.strip().isdigit():
            self.stop()
            self._log.seek(0)
            why = self._log.read().decode(errors="replace").strip().splitlines()[-3:]
            raise Skipped("no X server can be started: Xvfb gave no display ("
                          + " / ".join(why) + ")")
        self.display = int(number)
        self.env = {"DISPLAY": f":{self.display}"}
        self.x = XConnection(self.display)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGCONT)
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def pause(self):
        self.proc.send_signal(signal.SIGSTOP)

    def resume(self):
        self.proc.send_signal(signal.SIGCONT)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def xdotool(self, *args, timeout=30):
        env = dict(os.environ, **self.env)
        try:
            done = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                                  timeout=timeout)
        except FileNotFoundError:
            raise AssertionError("xdotool is not installed (Debian package xdotool)")
        except subprocess.TimeoutExpired:
            raise AssertionError(f"xdotool {' '.join(args)} did not finish in {timeout} s")
        return done

    def find_window(self, timeout=30):
        """The viewer's window, once it is there."""
        done = self.xdotool("search", "--sync", "--name", "^PRISMEL$", timeout=timeout)
        ids = done.stdout.split()
        assert done.returncode == 0 and len(ids) == 1, (
            f"expected one window named PRISMEL, found {ids or 'none'} ({done.stderr.strip()})")
        return int(ids[0])

    def windows_named_prismel(self):
        return self.xdotool("search", "--name", "^PRISMEL$").stdout.split()

    def focus(self, win):
        done = self.xdotool("windowfocus", "--sync", str(win))
        assert done.returncode == 0, f"cannot give the window the focus: {done.stderr.strip()}"

    # Key events go through XTEST, as from a real keyboard, to the focused window.
    def key_down(self, *keys):
        for k in keys:
            done = self.xdotool("keydown", k)
            assert done.returncode == 0, f"xdotool keydown {k}: {done.stderr.strip()}"

    def key_up(self, *keys):
        for k in keys:
            done = self.xdotool("keyup", k)
            assert done.returncode == 0, f"xdotool keyup {k}: {done.stderr.strip()}"

    def press(self, key, hold=0.4):
        """A press long enough for the program, which polls its keys once a frame, to see it."""
        self.key_down(key)
        time.sleep(hold)
        self.key_up(key)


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
            raise Skipped("the X server refused the connection: "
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

    def _reply(self, request):
        self.sock.sendall(request)
        while True:
            head = self._recv(32)
            if head[0] == 0:
                raise XError(head[1])
            if head[0] == 1:
                extra, = struct.unpack_from("<I", head, 4)
                return head + self._recv(extra * 4)
            if head[0] & 0x7F == 35:  # a generic event carries more than 32 bytes
                extra, = struct.unpack_from("<I", head, 4)
                self._recv(extra * 4)

    def _sync(self):
        self._reply(struct.pack("<BxH", 43, 1))  # GetInputFocus

    def intern_atom(self, name):
        n = name.encode()
        pad = b"\0" * (-len(n) % 4)
        r = self._reply(struct.pack("<BBHHxx", 16, 0, 2 + (len(n) + 3) // 4, len(n)) + n + pad)
        return struct.unpack_from("<I", r, 8)[0]

    def window_exists(self, win):
        try:
            self._reply(struct.pack("<BxHI", 3, 2, win))  # GetWindowAttributes
            return True
        except XError as e:
            if e.code == BAD_WINDOW:
                return False
            raise

    def geometry(self, win):
        r = self._reply(struct.pack("<BxHI", 14, 2, win))
        return struct.unpack_from("<HH", r, 16)

    def request_close(self, win):
        """What a window manager sends when the user closes a window."""
        protocols = self.intern_atom("WM_PROTOCOLS")
        delete = self.intern_atom("WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, win, protocols, delete, 0, 0, 0, 0)
        self.sock.sendall(struct.pack("<BBHII", 25, 0, 11, win, 0) + event)  # SendEvent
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
                    line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            prev = bytes(line)
            rows.append(prev)
        return Page(rows)


# ------------------------------------------------------ the shell in a pty

# The shell notes the terminal's settings around the program, then collects
# whatever input is still unread once it has ended (0.5 s of silence ends it).
SHELL_SCRIPT = r'''
trap : INT TERM
stty -g >"$2/before"
"$1"
echo "status=$?"
stty -g >"$2/after"
stty -icanon min 0 time 5
cat >"$2/leak"
'''

CSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


class Finished:
    def __init__(self, status, before, after, leak, text):
        self.status, self.before, self.after, self.leak, self.text = status, before, after, leak, text


class Session:
    """The viewer run by a shell in a pseudo-terminal of 80x25 cells."""

    def __init__(self, program, cwd, env):
        self.state = tempfile.mkdtemp(prefix="prismel-e2e-")
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XAUTHORITY")}
        full_env = dict(base, TERM="xterm", LC_ALL="C", **env)
        self._out = bytearray()
        self._cond = threading.Condition()
        self._eof = False
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.chdir(cwd)
                os.execve("/bin/sh", ["sh", "-c", SHELL_SCRIPT, "sh", program, self.state],
                          full_env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.status = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            with self._cond:
                if not chunk:
                    self._eof = True
                    self._cond.notify_all()
                    return
                self._out += chunk
                self._cond.notify_all()

    def raw_output(self):
        with self._cond:
            return bytes(self._out)

    def text(self):
        """What the terminal showed, as plain lines: control sequences and CRs left out."""
        return CSI.sub("", self.raw_output().decode("latin-1")).replace("\r", "")

    def wait_for(self, pattern, timeout=30, what=None):
        """Waits until the terminal shows a match of the regular expression; returns it."""
        rx = re.compile(pattern)
        end = time.monotonic() + timeout
        with self._cond:
            while True:
                m = rx.search(CSI.sub("", bytes(self._out).decode("latin-1")).replace("\r", ""))
                if m:
                    return m
                left = end - time.monotonic()
                if left <= 0 or self._eof:
                    break
                self._cond.wait(min(left, 0.2))
        raise AssertionError(f"expected the terminal to show {what or repr(pattern)} within "
                             f"{timeout} s; it shows:\n{self.tail()}")

    def tail(self, n=12):
        return "\n".join("    | " + line for line in self.text().split("\n")[-n:])

    def send(self, data):
        os.write(self.fd, data)

    def terminal_modes(self):
        """The line discipline's local flags, as the program on the terminal has set them."""
        return termios.tcgetattr(self.fd)[3]

    def program_pid(self, timeout=10):
        """The viewer's process: the shell's child."""
        def look():
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        stat = f.read()
                except OSError:
                    continue
                fields = stat[stat.rindex(")") + 2:].split()
                if int(fields[1]) == self.pid and fields[0] != "Z":
                    return int(entry)
            return None
        pid = wait_until(look, timeout)
        assert pid, "the viewer's process is not there"
        return pid

    def running(self):
        """True while the program has not ended (the shell has not printed its status)."""
        return "status=" not in self.text()

    def finish(self, timeout=30):
        """Waits for the program and the shell to end, and gathers what the shell noted."""
        def ended():
            if self.status is None:
                pid, status = os.waitpid(self.pid, os.WNOHANG)
                if pid:
                    self.status = status
            return self.status is not None
        if not wait_until(ended, timeout):
            self.kill()
            raise AssertionError(f"expected the program to end within {timeout} s; it did not. "
                                 f"The terminal shows:\n{self.tail()}")
        with self._cond:
            self._cond.wait_for(lambda: self._eof, 5)
        text = self.text()
        m = re.search(r"status=(\d+)\n", text)
        assert m, f"expected the shell to report the program's status; the terminal shows:\n{self.tail()}"

        def note(name):
            try:
                with open(os.path.join(self.state, name), "rb") as f:
                    return f.read()
            except OSError:
                return None
        result = Finished(int(m.group(1)), note("before"), note("after"), note("leak"),
                          text[:m.start()])
        shutil.rmtree(self.state, ignore_errors=True)
        return result

    def kill(self):
        """Ends the shell and the program (one process group, the pty's session)."""
        try:
            os.killpg(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        self.status = -1


def check_clean_end(result, status, what):
    """The terminal is as it was, nothing typed meanwhile reaches the shell, and the status."""
    assert result.before, f"{what}: the shell could not note the terminal's settings"
    assert result.after == result.before, (
        f"{what}: expected the terminal's settings back as they were (stty -g {result.before!r}),"
        f" got {result.after!r}")
    assert result.leak == b"", (
        f"{what}: expected no typed keys left for the shell after the program, got {result.leak!r}")
    assert result.status == status, f"{what}: expected exit status {status}, got {result.status}"


def help_page_lines(session, timeout=30):
    """Waits for the help page and returns its lines as the terminal shows them."""
    m = session.wait_for(r"\* STEREO split screen\n", timeout, "the help page")
    text = session.text()[:m.end()]
    return text.split("\n")[:-1]


HELP_FIRST = "- ESC Exit -------Programmed by: Ostrevan 3/97------- F1 Help -"
HELP_LAST = " " * 36 + "* STEREO split screen"


def check_help_page(lines):
    assert len(lines) == 24, f"expected a help page of 24 lines, got {len(lines)}: {lines!r}"
    assert lines[0] == HELP_FIRST, f"expected the help page to begin {HELP_FIRST!r}, got {lines[0]!r}"
    assert lines[-1] == HELP_LAST, f"expected the help page to end {HELP_LAST!r}, got {lines[-1]!r}"


def check_raw_mode(session):
    lflag = session.terminal_modes()
    assert not lflag & (termios.ICANON | termios.ECHO), (
        "expected the program to take the terminal out of line mode and echo while it runs")


def artifacts_dir():
    path = os.environ.get("PRISMEL_E2E_ARTIFACTS") or tempfile.gettempdir()
    os.makedirs(path, exist_ok=True)
    return path


def save_for_inspection(page, name):
    path = os.path.join(artifacts_dir(), name + ".png")
    page.save_png(path)
    return path
