#!/usr/bin/env python3
"""The viewer as a desktop window, under a window manager (openbox) on a
2560x1440 screen, with real X key and mouse events: its first size, the title
line, fullscreen with F11 and Alt+Enter, Home, the mouse, and the picture keys.

usage: desktop_test.py PRISMEL PRISMEL_REPLAY FIGURES
"""

import os
import subprocess
import sys
import tempfile
import time

from harness import Session, XServer, check_clean_end, help_page_lines, run_test, wait_until
from page import GREEN, Page, save_for_inspection

PRISMEL, REPLAY, FIGURES = sys.argv[1:4]
SCREEN = (2560, 1440)
WINDOW = (1280, 960)  # 3x would leave no room for the frame


def first_page():
    """The first figure as the recorder draws it, with nothing moving."""
    with tempfile.TemporaryDirectory() as tmp:
        done = subprocess.run([REPLAY, "--dir", FIGURES, "--frames", "2", "--png", tmp],
                              capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, f"the recorder failed: {done.stderr.strip()}"
        return Page.from_png(os.path.join(tmp, "frame-00002.png"))


def red_cyan_picture(tmp):
    """The red/green view of the first figure for red/cyan glasses, as the window shows it."""
    keys = os.path.join(tmp, "keys")
    with open(keys, "w") as f:
        f.write("1 press KPENTER\n2 release KPENTER\n")
    out = os.path.join(tmp, "expected")
    done = subprocess.run([REPLAY, "--dir", FIGURES, "--keys", keys, "--frames", "4", "--png", out,
                           "--glasses", "red-cyan", "--aspect", "4:3"],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, f"the recorder failed: {done.stderr.strip()}"
    with open(os.path.join(out, "frame-00004.png"), "rb") as f:
        return f.read()


def main():
    start = first_page()
    with XServer(f"{SCREEN[0]}x{SCREEN[1]}") as xs:
        xs.start_window_manager()
        session = Session(PRISMEL, FIGURES, xs.env)
        try:
            drive(xs, session, start)
        finally:
            if session.status is None:
                session.kill()
        with tempfile.TemporaryDirectory() as tmp:
            shots = os.path.join(tmp, "shots")
            os.mkdir(shots)
            rec, live = os.path.join(tmp, "rec.keys"), os.path.join(tmp, "live.jsonl")
            gif = os.path.join(tmp, "live.gif")
            session = Session(PRISMEL, FIGURES, xs.env,
                              args=("--glasses", "red-cyan", "--shots", shots, "--record", rec,
                                    "--trace", live, "--gif", gif))
            try:
                glasses_and_pictures(xs, session, shots, red_cyan_picture(tmp))
            finally:
                if session.status is None:
                    session.kill()
            check_replay(tmp, rec, live, gif)


def check_replay(tmp, rec, live, gif):
    """The recording, mouse included, replays the very frames of the live session; the
    session's GIF has the glasses' colours."""
    replayed = os.path.join(tmp, "replay.jsonl")
    gifs = {}
    for glasses in ("red-cyan", "red-green"):
        gifs[glasses] = os.path.join(tmp, f"replay-{glasses}.gif")
        done = subprocess.run([REPLAY, "--dir", FIGURES, "--keys", rec, "--trace", replayed,
                               "--gif", gifs[glasses], "--glasses", glasses],
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, f"the replay of the recording failed: {done.stderr.strip()}"
    with open(gif, "rb") as a, open(gifs["red-cyan"], "rb") as b, open(gifs["red-green"], "rb") as c:
        live_gif, cyan_gif, green_gif = a.read(), b.read(), c.read()
    assert live_gif == cyan_gif, "expected the session's GIF to be the replay's for red/cyan glasses"
    assert live_gif != green_gif, "expected the red/cyan GIF to differ from the red/green one"
    with open(live) as a, open(replayed) as b:
        live_lines, replay_lines = a.read().splitlines(), b.read().splitlines()
    # The window's own keys never reached the program: no F11 (57h), no main Enter (1Ch).
    with open(rec) as f:
        for line in f:
            words = line.split("#")[0].split()
            if len(words) > 2 and words[1] == "bytes":
                codes = [int(b, 16) for b in words[2:]]
                plain = [c for i, c in enumerate(codes) if i == 0 or codes[i - 1] != 0xE0]
                assert not {0x57, 0xD7, 0x1C, 0x9C} & set(plain), (
                    f"expected the fullscreen keys to stay out of the program, the recording has: {line.strip()}")
    turned = [n for n, line in enumerate(live_lines) if '"velang":[0,0,0]' not in line.split('"box"')[1]]
    assert turned, "expected the drag to have turned the figure in the live session"
    for n, (x, y) in enumerate(zip(live_lines, replay_lines), 1):
        assert x == y, f"expected frame {n} of the replay to equal the live one:\n{x[:300]}\n{y[:300]}"
    assert len(live_lines) == len(replay_lines), (
        f"expected the replay to run the {len(live_lines)} live frames, it ran {len(replay_lines)}")


def glasses_and_pictures(xs, session, shots, expected_png):
    """Red/cyan glasses in the window, and Print Screen's picture in the --shots folder."""
    x = xs.x
    help_page_lines(session)
    session.send(b"\r")
    win = xs.find_window()
    xs.focus(win)
    # The fullscreen keys, to be left out of the recording.
    for down, up in ((["F11"], ["F11"]), (["alt+Return"], ["Return", "alt"])):
        for want in (SCREEN, WINDOW):
            xs.key_down(*down)
            time.sleep(0.3)
            xs.key_up(*up)
            assert wait_until(lambda: x.geometry(win) == want, 20), (
                f"expected {down[0]} to make the window {want}; it is {x.geometry(win)}")
    xs.press("KP_Enter")
    want = "PRISMEL - lsphe04 - red/cyan - 12 lines"
    assert wait_until(lambda: x.title(win) == want, 20), (
        f"expected the title to name the glasses, {want!r}; it is {x.title(win)!r}")
    colours = wait_until(lambda: (lambda c: c if {3, 4, 15} <= c else None)(x.picture(win).page().colours()), 20, 0.1)
    assert colours, f"expected cyan, red and white in the window, it shows {x.picture(win).page().colours()}"
    assert GREEN not in colours, "expected no green for red/cyan glasses"
    time.sleep(0.5)  # nothing moves: the page stays as it is
    xs.press("Print")
    saved = os.path.join(shots, "lsphe04-0001.png")
    session.wait_for(r"Saved the screen as .*lsphe04-0001\.png", 20, "the screenshot's message")
    with open(saved, "rb") as f:
        got = f.read()
    assert got == expected_png, (
        f"expected {saved} to be the 640x480 picture the recorder makes for red/cyan glasses "
        f"(kept: {save_copy(got)})")
    # F12, for desktops that keep Print Screen for themselves: the very same picture.
    xs.press("F12")
    saved = os.path.join(shots, "lsphe04-0002.png")
    session.wait_for(r"Saved the screen as .*lsphe04-0002\.png", 20, "F12's screenshot message")
    with open(saved, "rb") as f:
        got = f.read()
    assert got == expected_png, (
        f"expected F12 to save the picture Print Screen saves (kept: {save_copy(got)})")
    assert sorted(os.listdir(shots)) == ["lsphe04-0001.png", "lsphe04-0002.png"], (
        f"expected one picture for each key, the folder holds {sorted(os.listdir(shots))}")
    # A drag and the wheel, to be recorded as the keys they stand for.
    before = x.picture(win).page()
    w, h = x.geometry(win)
    xs.xdotool("mousemove", "--window", str(win), str(w // 2), str(h // 2))
    xs.xdotool("mousedown", "1")
    try:
        for _ in range(15):
            xs.xdotool("mousemove_relative", "--", "6", "0")
            time.sleep(0.03)
    finally:
        xs.xdotool("mouseup", "1")
    xs.xdotool("click", "5")
    assert wait_until(lambda: x.picture(win).page() != before, 20, 0.1), "expected the drag to turn the figure"
    time.sleep(0.5)
    xs.press("Escape")
    result = session.finish()
    check_clean_end(result, 0, "after ESC with red/cyan glasses")


def save_copy(data):
    fd, path = tempfile.mkstemp(prefix="desktop-shot-", suffix=".png",
                                dir=os.environ.get("PRISMEL_E2E_ARTIFACTS") or None)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    return path


def drive(xs, session, start):
    x = xs.x
    help_page_lines(session)
    session.send(b"\r")
    win = xs.find_window()
    assert x.geometry(win) == WINDOW, (
        f"expected a {WINDOW[0]}x{WINDOW[1]} window on a {SCREEN[0]}x{SCREEN[1]} screen, got "
        f"{x.geometry(win)}")
    xs.focus(win)

    def shot():
        return x.picture(win)

    def wait_for_page(want, what, timeout=20):
        got = wait_until(lambda: shot().page() == want, timeout, 0.1)
        if not got:
            seen = save_for_inspection(shot().page(), "desktop-" + what.replace(" ", "-"))
            raise AssertionError(f"expected the window to show {what} (picture: {seen})")

    def wait_for_title(want, timeout=20):
        got = wait_until(lambda: x.title(win) == want, timeout)
        assert got, f"expected the title {want!r}, it is {x.title(win)!r}"

    wait_for_page(start, "the first figure")
    wait_for_title("PRISMEL - lsphe04 - white - 12 lines")

    # Fullscreen and back, with either key: the same page, 4:3, black bars.
    for down, up in ((["F11"], ["F11"]), (["alt+Return"], ["Return", "alt"])):
        xs.key_down(*down)
        time.sleep(0.3)
        xs.key_up(*up)
        full = wait_until(lambda: x.geometry(win) == SCREEN, 20)
        assert full, f"expected {down[0]} to fill the screen; the window is {x.geometry(win)}"
        wait_for_page(start, f"the first figure in fullscreen after {down[0]}")
        s = shot()
        assert s.area() == (320, 0, 1920, 1440), f"expected the page 4:3 in the middle, got {s.area()}"
        assert s.black_outside_area(), "expected black bars at the sides"
        xs.key_down(*down)
        time.sleep(0.3)
        xs.key_up(*up)
        back = wait_until(lambda: x.geometry(win) == WINDOW, 20)
        assert back, f"expected {down[0]} again to bring the window back; it is {x.geometry(win)}"
        wait_for_page(start, f"the first figure in the window after {down[0]}")
    # The keys reached no one else: the picture and the title are as they were.
    wait_for_title("PRISMEL - lsphe04 - white - 12 lines")

    # The title follows the view.
    xs.press("KP_Enter")
    wait_for_title("PRISMEL - lsphe04 - red/green - 12 lines")
    xs.press("KP_Enter")
    wait_for_title("PRISMEL - lsphe04 - split - 12 lines")
    xs.press("KP_Enter")
    wait_for_title("PRISMEL - lsphe04 - white - 12 lines")
    wait_for_page(start, "the first figure in the white view again")

    def size(page):
        x0, y0, x1, y1 = page.box()
        return x1 - x0, y1 - y0

    def drag(dx, dy, test, what):
        """Drags with the left button until the picture passes the test; returns that page."""
        w, h = WINDOW
        done = xs.xdotool("mousemove", "--window", str(win), str(w // 2), str(h // 2))
        assert done.returncode == 0, done.stderr
        xs.xdotool("mousedown", "1")
        got = None
        end = time.monotonic() + 10
        try:
            while not got and time.monotonic() < end:
                xs.xdotool("mousemove_relative", "--", str(dx), str(dy))
                time.sleep(0.03)
                p = shot().page()
                got = p if p.box() and test(p) else None
        finally:
            xs.xdotool("mouseup", "1")
        assert got, f"expected {what}; the figure is {size(shot().page())}"
        return got

    # A drag sideways turns the figure about its upright axis: the octahedron
    # gets narrower, its height set by the upright corners stays.
    w0, h0 = size(start)
    turned = drag(6, 0, lambda p: abs(size(p)[0] - w0) >= 8, "a sideways drag to turn the figure")
    assert abs(size(turned)[1] - h0) <= 2, (
        f"expected a sideways drag to turn about the upright axis only; the figure went from "
        f"{(w0, h0)} to {size(turned)} (picture: {save_for_inspection(turned, 'desktop-drag')})")
    xs.press("Home")
    wait_for_page(start, "the start view after Home")

    turned = drag(0, -6, lambda p: abs(size(p)[1] - h0) >= 8, "an upward drag to turn the figure")
    assert abs(size(turned)[0] - w0) <= 2, (
        f"expected an upward drag to turn about the level axis only; the figure went from "
        f"{(w0, h0)} to {size(turned)} (picture: {save_for_inspection(turned, 'desktop-drag-up')})")
    xs.press("Home")
    wait_for_page(start, "the start view after the second Home")

    # The wheel flies forward: the figure grows.
    xs.xdotool("mousemove", "--window", str(win), str(WINDOW[0] // 2), str(WINDOW[1] // 2))
    for _ in range(4):
        xs.xdotool("click", "4")
        time.sleep(0.1)
    grown = wait_until(lambda: (lambda p: p.box() and size(p)[0] >= w0 + 12 and p)(shot().page()), 20, 0.1)
    assert grown, f"expected the wheel to fly the camera forward; the figure is {size(shot().page())}"
    xs.press("Home")
    wait_for_page(start, "the start view after Home, from a flight")

    xs.press("Escape")
    result = session.finish()
    check_clean_end(result, 0, "after ESC in the window")


if __name__ == "__main__":
    run_test(main)
