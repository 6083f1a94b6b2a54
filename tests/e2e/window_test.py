#!/usr/bin/env python3
"""The real viewer, end to end: the help page in a terminal, the window on an X
server, real key events, and the terminal as it was afterwards.

While nothing moves, the window must show exactly the pages the recorder draws
for the same keys; once the bodies fly, the picture must move the way the keys
say. usage: window_test.py PRISMEL PRISMEL_REPLAY FIGURES
"""

import os
import subprocess
import sys
import tempfile

from harness import (Session, XServer, check_clean_end, check_help_page, check_raw_mode,
                     help_page_lines, run_test, wait_until)
from page import GREEN, PAGE_H, PAGE_W, RED, WHITE, Page, save_for_inspection

PRISMEL, REPLAY, FIGURES = sys.argv[1:4]

# Frames of the recorder's run whose pages the still scene must show.
REPLAY_KEYS = """\
3  press   UP
4  release UP
6  press   KPENTER
7  release KPENTER
10 press   KPENTER
11 release KPENTER
14 press   KPENTER
15 release KPENTER
"""
FIRST_FIGURE, NEXT_FIGURE, RED_GREEN, SPLIT, WHITE_AGAIN = 2, 5, 9, 13, 17


def recorded_pages():
    with tempfile.TemporaryDirectory() as tmp:
        keys = os.path.join(tmp, "keys")
        with open(keys, "w") as f:
            f.write(REPLAY_KEYS)
        done = subprocess.run([REPLAY, "--dir", FIGURES, "--keys", keys, "--frames", "18",
                               "--png", tmp], capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, f"the recorder failed: {done.stderr.strip()}"
        return {n: Page.from_png(os.path.join(tmp, f"frame-{n:05d}.png"))
                for n in (FIRST_FIGURE, NEXT_FIGURE, RED_GREEN, SPLIT, WHITE_AGAIN)}


def main():
    expected = recorded_pages()
    with XServer() as xs:
        session = Session(PRISMEL, FIGURES, xs.env)
        try:
            drive(xs, session, expected)
        finally:
            if session.status is None:
                session.kill()


def drive(xs, session, expected):
    x = xs.x
    help_lines = help_page_lines(session)
    check_help_page(help_lines)
    check_raw_mode(session)

    session.send(b"\r")  # the help page's key, from the terminal
    win = xs.find_window()
    # 1280x1024 leaves no room for a 1280x960 window with its frame.
    assert x.geometry(win) == (640, 480), f"expected a 640x480 window, got {x.geometry(win)}"
    xs.focus(win)

    def shot():
        return x.picture(win).page()

    def wait_for_shot(test, timeout):
        """The first picture that passes the test, or None."""
        def passing():
            p = shot()
            return p if test(p) else None
        return wait_until(passing, timeout, 0.1)

    def wait_for_page(want, what, timeout=20):
        got = wait_for_shot(lambda p: p == want, timeout)
        if got:
            return got
        last = shot()
        n, (px, py, ours, theirs) = last.difference(want)
        seen = save_for_inspection(last, "window-" + what.replace(" ", "-"))
        wanted = save_for_inspection(want, "expected-" + what.replace(" ", "-"))
        raise AssertionError(
            f"expected the window to show {what} as the recorder draws it; {n} page pixels "
            f"differ, the first at ({px}, {py}): colour {ours} instead of {theirs} "
            f"(pictures: {seen}, {wanted})")

    def wait_for_move(test, what, timeout=20):
        got = wait_for_shot(lambda p: p.box() and test(p), timeout)
        if not got:
            last = shot()
            raise AssertionError(f"expected {what}; the picture shows a figure in {last.box()} "
                                 f"(picture: {save_for_inspection(last, 'window-last')})")
        return got

    first = wait_for_page(expected[FIRST_FIGURE], "the first figure")
    box = first.box()
    assert first.lit() > 1000 and box[0] < 320 < box[2] and box[1] < 175 < box[3], (
        f"expected the first figure around the middle of the page, got {first.lit()} lit "
        f"pixels in {box}")
    assert first.colours() == {0, WHITE}, f"expected a white view, got colours {first.colours()}"
    session.send(b"xyz")  # typed into the terminal while the window has the keys

    # F1 held: the help page over the picture, which stands still until F1 is let go.
    xs.key_down("F1")
    overlay = wait_for_move(lambda p: (p.span(0, 14) or (PAGE_W,))[0] < 8,
                            "the help page's first line, from the left edge")
    check_overlay(overlay, help_lines)
    xs.key_up("F1")
    wait_for_page(expected[FIRST_FIGURE], "the first figure again after F1")

    xs.press("Up")  # the grey cursor key
    wait_for_page(expected[NEXT_FIGURE], "the next figure")

    xs.press("KP_Enter")
    rg = wait_for_page(expected[RED_GREEN], "the red-green view")
    assert rg.count(RED) > 500 and rg.count(GREEN) > 500 and rg.count(WHITE) == 0, (
        f"expected red and green lines only, got {rg.count(RED)} red, {rg.count(GREEN)} green "
        f"and {rg.count(WHITE)} white pixels")
    xs.press("KP_Enter")
    wait_for_page(expected[SPLIT], "the split view")
    xs.press("KP_Enter")
    still = wait_for_page(expected[WHITE_AGAIN], "the white view again")

    # Each motion key is held until the picture first moves, and that first move
    # must go the key's way (later the figure may sweep off the page).

    # Ctrl with Q pushes the figure along world x, which the camera, looking
    # down world -z, sees to its left.
    cx, cy = still.centre()
    xs.key_down("ctrl+q")
    moved = wait_for_move(lambda p: abs(p.centre()[0] - cx) >= 3, "Ctrl+Q to move the figure")
    xs.key_up("ctrl+q")
    assert moved.centre()[0] < cx and abs(moved.centre()[1] - cy) <= 1, (
        f"expected Ctrl+Q to move the figure left only; its centre went from "
        f"({cx}, {cy}) to {moved.centre()}")

    # Keypad + flies forward: the figure grows. It is let go soon, so that the
    # camera coasts to a stop well outside the sphere.
    before = shot().box()
    width = before[2] - before[0]
    xs.key_down("KP_Add")
    moved = wait_for_move(lambda p: abs(p.box()[2] - p.box()[0] - width) >= 12,
                          "keypad + to change the figure's size")
    xs.key_up("KP_Add")
    assert moved.box()[2] - moved.box()[0] > width, (
        f"expected keypad + to bring the figure nearer; it went from {before} to {moved.box()}")

    # Keypad 4 turns the camera left: the figure moves right and keeps its height.
    before = shot()
    bx, by = before.centre()
    xs.key_down("KP_4")
    turned = wait_for_move(lambda p: abs(p.centre()[0] - bx) >= 10,
                           "keypad 4 to move the figure sideways")
    xs.key_up("KP_4")
    assert turned.centre()[0] > bx and abs(turned.centre()[1] - by) < 10, (
        f"expected keypad 4 to turn the view left, the figure moving right; its centre went "
        f"from ({bx}, {by}) to {turned.centre()}")

    xs.press("Escape")
    result = session.finish()
    check_clean_end(result, 0, "after ESC in the window")
    assert result.text.endswith(help_lines[-1] + "\n"), (
        f"expected nothing on the terminal after the help page; it shows:\n{session.tail()}")
    assert wait_until(lambda: not x.window_exists(win), 10), "expected the window gone after ESC"


def check_overlay(page, help_lines):
    """Each of the 24 text rows holds its help line in white, 8x14 cells from the top left."""
    bad = []
    for row, line in enumerate(help_lines):
        span = page.span(row * 14, row * 14 + 14)
        if not line:
            if span:
                bad.append(f"row {row + 1} should be empty, has pixels at {span}")
            continue
        lead = len(line) - len(line.lstrip(" "))
        want = ((lead * 8, lead * 8 + 7), ((len(line) - 1) * 8, len(line) * 8 - 1))
        if not span or not (want[0][0] <= span[0] <= want[0][1]
                            and want[1][0] <= span[1] <= want[1][1]):
            bad.append(f"row {row + 1} ({line.strip()[:20]!r}...) should run from x {want[0]} "
                       f"to x {want[1]}, runs over {span}")
    if page.span(24 * 14, PAGE_H):
        bad.append("the space below the 24 rows should be empty")
    if page.colours() != {0, WHITE}:
        bad.append(f"the text should be white on black, colours {page.colours()}")
    assert not bad, ("expected the help page over the picture: " + "; ".join(bad)
                     + f" (picture: {save_for_inspection(page, 'window-help')})")


if __name__ == "__main__":
    run_test(main)
