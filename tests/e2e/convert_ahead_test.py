#!/usr/bin/env python3
"""The first model's conversion starts with the viewer: its converter runs
while the help page shows. The window, once open, shows the conversion's
progress as its own; a viewer that ends at the help page (ESC, Ctrl-C,
SIGTERM) or while converting (the window closed) ends at once, with the
converter and what it started killed and its temporary figure file removed.

The viewer runs from a folder of its own, beside a slow converter in the
importer's place.
usage: convert_ahead_test.py PRISMEL CASE
"""

import os
import shutil
import signal
import sys
import tempfile
import time

from harness import (Session, XServer, check_clean_end, help_page_lines, run_test,
                     viewer_with_slow_converter, wait_until)

PRISMEL, CASE = sys.argv[1:3]


def gone(pid):
    """Ended: no such process, or a zombie left for whoever inherited it."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return True


def at_help(key=None, sig=None):
    def end(session, xs):
        if key:
            session.send(key)
        else:
            os.kill(session.program_pid(), sig)
        return "at the help page", xs.windows_named_prismel
    return end


def in_window(session, xs):
    session.send(b"\r")
    win = xs.find_window()
    converting = "PRISMEL - converting slow.obj 40%"
    assert wait_until(lambda: xs.x.title(win) == converting, 30, 0.05), (
        f"expected the conversion started ahead to show its progress, {converting!r}; "
        f"the title is {xs.x.title(win)!r}")
    xs.x.request_close(win)
    return "with the window closed while converting", lambda: []


CASES = {
    "esc": at_help(key=b"\x1b"),
    "ctrl_c": at_help(key=b"\x03"),
    "sigterm": at_help(sig=signal.SIGTERM),
    "window": in_window,
}


def main():
    end = CASES[CASE]
    folder = tempfile.mkdtemp(prefix="prismel-e2e-ahead-")
    xs = session = None
    try:
        viewer, pids, tmp = viewer_with_slow_converter(folder, PRISMEL)
        with open(os.path.join(folder, "slow.obj"), "w") as f:
            f.write("v 0 0 0\n")

        xs = XServer()
        session = Session(viewer, folder, dict(xs.env, TMPDIR=tmp),
                          args=["slow.obj"])
        help_page_lines(session)
        assert wait_until(lambda: os.path.exists(pids) and len(open(pids).read().split()) == 2,
                          20, 0.05), "expected the converter to start while the help page shows"
        started = [int(p) for p in open(pids).read().split()]
        assert not any(gone(p) for p in started), "expected the converter still at work"
        assert len(os.listdir(tmp)) == 1, f"expected its figure file, found {os.listdir(tmp)}"

        ended_at = time.monotonic()
        what, windows = end(session, xs)
        result = session.finish(timeout=30)
        took = time.monotonic() - ended_at
        check_clean_end(result, 0, f"the viewer ended {what}")
        # The converter would sleep for 300 s and the limit is 60 s.
        assert took < 20, f"expected the viewer to end at once, it took {took:.1f} s"
        assert wait_until(lambda: all(gone(p) for p in started), 20, 0.1), (
            f"expected the converter and its child ended: {[p for p in started if not gone(p)]}")
        assert os.listdir(tmp) == [], f"expected no temporary file left, found {os.listdir(tmp)}"
        assert "cannot open" not in result.text, (
            f"expected no failure reported for a conversion the user stopped:\n{result.text}")
        assert not windows(), "expected no window after the end at the help page"
    finally:
        if session and session.status is None:
            session.kill()
        if xs:
            xs.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run_test(main)
