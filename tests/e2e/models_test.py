#!/usr/bin/env python3
"""The real viewer opens a folder of models: the first is converted and drawn
in its materials' colours, one that cannot be read is reported on the
terminal while the figure before stays, and ESC ends cleanly. The session's
GIF, made by replaying it, shows the same models.

The converter is prismel-import beside the viewer, as it is installed.
usage: models_test.py PRISMEL MODEL_FOLDER
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from harness import Session, XServer, check_clean_end, help_page_lines, run_test, wait_until

PRISMEL, MODELS = sys.argv[1:3]
CYAN_LIGHT = 11


def refused_at_start(broken):
    """A list with nothing to show ends with status 2 before the help page, naming why."""
    session = Session(PRISMEL, os.path.dirname(broken), {}, args=[broken])
    try:
        result = session.finish()
    finally:
        if session.status is None:
            session.kill()
    assert result.status == 2, f"expected status 2 for a list with nothing to show, got {result.status}"
    assert "ESC Exit" not in result.text, f"expected no help page, the terminal shows:\n{result.text}"
    want = f"prismel: nothing in the list can be shown:\n  {broken}: point record 2 of 4 cannot be read\n"
    assert want in result.text, f"expected {want!r} on the terminal, it shows:\n{result.text}"


def main():
    folder = tempfile.mkdtemp(prefix="prismel-e2e-models-")
    xs = session = None
    try:
        for name in ("house-model.obj", "house-model.mtl"):
            shutil.copy(os.path.join(MODELS, name), folder)
        os.rename(os.path.join(folder, "house-model.obj"), os.path.join(folder, "a-house.obj"))
        with open(os.path.join(folder, "b-points.obj"), "w") as f:
            f.write("v 0 0 0\nv 1 1 1\np 1 2\n")
        with open(os.path.join(folder, "c-broken.dta"), "w") as f:
            f.write("Cut short\n4\n6\n1 1 1\n")
        refused_at_start(os.path.join(folder, "c-broken.dta"))
        xs = XServer()
        gif = os.path.join(folder, "session.gif")
        record = os.path.join(folder, "session.keys")
        session = Session(PRISMEL, folder, xs.env, args=[folder, "--gif", gif, "--record", record])
        help_page_lines(session)
        session.send(b"\r")
        win = xs.find_window()
        xs.focus(win)

        def house_shown():
            colours = xs.x.picture(win).page().colours()
            return {4, 6, 15, CYAN_LIGHT} <= colours
        assert wait_until(house_shown, 30, 0.1), (
            f"expected the house in its colours (red roof, brown door, cyan windows, white walls); "
            f"the page has {xs.x.picture(win).page().colours()}\n{session.tail()}")

        house_title = wait_until(lambda: (lambda t: t if t and t.startswith("PRISMEL - a-house - white - ") else None)(xs.x.title(win)), 20)
        assert house_title, f"expected the house's title, it is {xs.x.title(win)!r}"
        house_title = house_title[len("PRISMEL - "):]

        def title_is(want):
            assert wait_until(lambda: xs.x.title(win) == want, 20), (
                f"expected the title {want!r}, it is {xs.x.title(win)!r}")

        # Past a model that cannot be read and a figure file cut short: each is
        # named on the terminal and in the title, the house stays, the viewer goes on.
        for name, reason in (("b-points.obj", "no edges"),
                             ("c-broken.dta", "point record 2 of 4 cannot be read")):
            xs.press("Up")
            message = f"prismel: cannot open input file <{folder}/{name}>: {reason}"
            session.wait_for(re.escape(message), 30, f"the reason {name} cannot be shown")
            title_is(f"PRISMEL - cannot open {name} - {house_title}")
            assert wait_until(house_shown, 10, 0.1), f"expected the house to stay after {name}"
            assert session.running(), f"expected the viewer to go on after {name}"
        xs.press("Down")
        title_is(f"PRISMEL - cannot open b-points.obj - {house_title}")
        xs.press("Down")
        title_is(f"PRISMEL - {house_title}")

        xs.press("Escape")
        check_clean_end(session.finish(), 0, "ESC after a folder of models")
        # The same session replayed with the same figures gives the same GIF.
        replay = os.path.join(os.path.dirname(PRISMEL), "prismel-replay")
        again = os.path.join(folder, "again.gif")
        subprocess.run([replay, "--figure", folder, "--keys", record, "--gif", again], check=True,
                       cwd=folder, stdout=subprocess.DEVNULL)
        with open(gif, "rb") as f, open(again, "rb") as g:
            assert f.read() == g.read(), "expected the session's GIF to show the models it showed"
    finally:
        if session and session.status is None:
            session.kill()
        if xs:
            xs.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run_test(main)
