#!/usr/bin/env python3
"""A key let go and pressed again while the viewer is busy acts once.

The real viewer under Xvfb, real X key events, a model whose conversion lasts
as long as the test wants: the viewer runs with a converter beside it that
waits for the test's word before it hands over to prismel-import. UP is held
to step onto the model; during the conversion it is let go and pressed
again; only after the figure is loaded is it let go for good. On the PC the
keyboard interrupt would have put both bytes in the key table meanwhile, and
the wait for UP's release would have found it held: one figure on, not two.
The session's recording then replays through the very same frames.

usage: busy_keys_test.py PRISMEL PRISMEL_REPLAY PRISMEL_IMPORT FIGURES MODELS
"""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

from harness import Session, XServer, check_clean_end, help_page_lines, run_test, wait_until

PRISMEL, REPLAY, IMPORT, FIGURES, MODELS = (os.path.abspath(a) for a in sys.argv[1:6])
LIST = ["a.dta", "b-house.obj", "c.dta"]

# Waits for the test's word (at most 8 s, within the viewer's 10 s limit),
# converts, and says when it is done.
CONVERTER = """#!/bin/sh
: > '{state}/started'
n=0
while [ ! -e '{state}/go' ] && [ $n -lt 160 ]; do sleep 0.05; n=$((n + 1)); done
'{importer}' "$@"
status=$?
: > '{state}/done'
exit $status
"""


def read_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def main():
    folder = tempfile.mkdtemp(prefix="prismel-e2e-busy-")
    xs = session = None
    try:
        state = os.path.join(folder, "state")
        programs = os.path.join(folder, "bin")
        os.mkdir(state)
        os.mkdir(programs)
        # The viewer finds its converter beside itself.
        viewer = os.path.join(programs, "prismel")
        shutil.copy(PRISMEL, viewer)
        converter = os.path.join(programs, "prismel-import")
        with open(converter, "w") as f:
            f.write(CONVERTER.format(state=state, importer=IMPORT))
        os.chmod(converter, stat.S_IRWXU)
        shutil.copy(os.path.join(FIGURES, "lsphe04.dta"), os.path.join(folder, "a.dta"))
        shutil.copy(os.path.join(MODELS, "house-model.obj"), os.path.join(folder, "b-house.obj"))
        shutil.copy(os.path.join(MODELS, "house-model.mtl"), folder)
        shutil.copy(os.path.join(FIGURES, "lsphe05.dta"), os.path.join(folder, "c.dta"))

        xs = XServer()
        rec, live_trace = os.path.join(folder, "rec.keys"), os.path.join(folder, "live.jsonl")
        session = Session(viewer, folder, xs.env, args=[*LIST, "--record", rec, "--trace",
                                                        live_trace])
        help_page_lines(session)
        session.send(b"\r")
        win = xs.find_window()
        xs.focus(win)
        time.sleep(0.5)

        xs.key_down("Up")
        assert wait_until(lambda: os.path.exists(os.path.join(state, "started")), 30), (
            f"expected UP to start the model's conversion\n{session.tail()}")
        # Well apart, so that X does not take them for the key's own repeat,
        # and well before the conversion ends.
        time.sleep(0.3)
        xs.key_up("Up")
        time.sleep(0.3)
        xs.key_down("Up")
        time.sleep(2.0)
        open(os.path.join(state, "go"), "w").close()
        assert wait_until(lambda: os.path.exists(os.path.join(state, "done")), 30), (
            f"expected the conversion to end\n{session.tail()}")
        # Time for the viewer to load the figure and, were the second press to
        # act again, for the next figure too.
        time.sleep(1.5)
        xs.key_up("Up")
        time.sleep(0.5)
        xs.press("Escape", hold=0.3)
        check_clean_end(session.finish(timeout=60), 0, "ESC after a busy conversion")

        frames = [json.loads(line) for line in read_lines(live_trace)]
        shown = []
        for f in frames:
            if not shown or shown[-1] != f["figure"]:
                shown.append(f["figure"])
        assert shown == LIST[:2], (
            f"expected UP let go and pressed again during the conversion to step one figure on "
            f"(a.dta, then b-house.obj); the frames showed {shown}")
        with open(rec) as f:
            script = f.read()
        # The key's own repeat adds presses around them.
        assert any(" bytes " in line and "E0 C8 E0 48" in line for line in script.splitlines()), (
            f"expected the recording to name the release and the press as taken together:\n"
            f"{script}")

        # The recording alone, with the same list and the ordinary converter.
        replay_trace = os.path.join(folder, "replay.jsonl")
        figures = [arg for name in LIST for arg in ("--figure", name)]
        done = subprocess.run([REPLAY, *figures, "--keys", rec, "--trace", replay_trace],
                              cwd=folder, capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, f"expected the recording to replay: {done.stderr.strip()}"
        live, again = read_lines(live_trace), read_lines(replay_trace)
        assert len(again) == len(live), (
            f"expected the replay to run {len(live)} frames as the session did, it ran {len(again)}")
        for i, (a, b) in enumerate(zip(live, again)):
            assert a == b, f"expected the replay's frame {i + 1} to equal the session's"
    finally:
        if session and session.status is None:
            session.kill()
        if xs:
            xs.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run_test(main)
