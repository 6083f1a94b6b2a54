#!/usr/bin/env python3
"""A model that takes long to convert: the window's title shows the
converter's progress, the terminal too once it has taken a second, and
closing the window ends the viewer at once, the converter and what it
started killed and its temporary figure file removed.

The viewer runs from a folder of its own, beside a slow converter in the
importer's place (it runs the prismel-import beside it, as installed).
usage: convert_test.py PRISMEL
"""

import os
import shutil
import sys
import tempfile
import time

from harness import (Session, XServer, check_clean_end, help_page_lines, run_test,
                     viewer_with_slow_converter, wait_until)

PRISMEL = sys.argv[1]
TETRA = "Tetra\n4\n6\n1 1 1\n1 -1 -1\n-1 1 -1\n-1 -1 1\n0 1\n0 2\n0 3\n1 2\n1 3\n2 3\n"


def gone(pid):
    """Ended: no such process, or a zombie left for whoever inherited it."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return True


def main():
    folder = tempfile.mkdtemp(prefix="prismel-e2e-convert-")
    xs = session = None
    try:
        viewer, pids, tmp = viewer_with_slow_converter(folder, PRISMEL)
        with open(os.path.join(folder, "t.dta"), "w") as f:
            f.write(TETRA)
        with open(os.path.join(folder, "slow.obj"), "w") as f:
            f.write("v 0 0 0\n")

        xs = XServer()
        session = Session(viewer, folder, dict(xs.env, TMPDIR=tmp),
                          args=["t.dta", "slow.obj"])
        help_page_lines(session)
        session.send(b"\r")
        win = xs.find_window()
        xs.focus(win)
        assert wait_until(lambda: xs.x.title(win) == "PRISMEL - t - white - 6 lines", 30, 0.05), (
            f"expected the tetrahedron's title, got {xs.x.title(win)!r}")

        xs.press("Up")
        converting = "PRISMEL - converting slow.obj 40%"
        assert wait_until(lambda: xs.x.title(win) == converting, 30, 0.05), (
            f"expected the title {converting!r}, got {xs.x.title(win)!r}")
        session.wait_for(r"prismel: converting slow\.obj 40%", 30,
                         "the progress on the terminal after a second")
        assert wait_until(lambda: os.path.exists(pids) and len(open(pids).read().split()) == 2,
                          10, 0.05), "expected the converter to have started its child"
        started = [int(p) for p in open(pids).read().split()]
        assert not any(gone(p) for p in started), "expected the converter still at work"

        closed_at = time.monotonic()
        xs.x.request_close(win)
        result = session.finish(timeout=30)
        took = time.monotonic() - closed_at
        check_clean_end(result, 0, "closing the window during a conversion")
        # The converter would sleep for 300 s and the limit is 60 s.
        assert took < 20, f"expected the viewer to end at once, it took {took:.1f} s"
        assert wait_until(lambda: all(gone(p) for p in started), 20, 0.1), (
            f"expected the converter and its child ended: {[p for p in started if not gone(p)]}")
        assert os.listdir(tmp) == [], f"expected no temporary file left, found {os.listdir(tmp)}"
        assert "cannot open" not in result.text, (
            f"expected no failure reported for a conversion the user stopped:\n{result.text}")
    finally:
        if session and session.status is None:
            session.kill()
        if xs:
            xs.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run_test(main)
