#!/usr/bin/env python3
"""A live session recorded and played again: the viewer with --record, --trace
and --gif under Xvfb, driven by real key events in a real terminal; then
prismel-replay with the recording alone must go through the very same frames
(the traces equal line for line) and draw the same GIF.

With "full", the recording's disk fills while the viewer runs (a file size
limit): the viewer must end cleanly, say so on the terminal, and keep a
recording that replays up to its last line.

With "server_killed" or "client_killed", the X server dies under the window,
or the viewer's connection to it is closed as xkill closes it: the viewer
must hand the terminal back, finish all three outputs (the trace in whole
lines, the recording, the GIF made from it), say on one line each what they
hold, and end with status 1.

usage: capture_test.py PRISMEL PRISMEL_REPLAY FIGURES [full|server_killed|client_killed]
"""

import json
import os
import subprocess
import sys
import tempfile
import time

from harness import Session, XServer, check_clean_end, help_page_lines, run_test

PRISMEL, REPLAY, FIGURES = sys.argv[1:4]
MODE = sys.argv[4] if len(sys.argv) > 4 else ""
# The GIF shows the red/green view in the colours of the glasses asked for.
GLASSES = ("--glasses", "red-cyan")


def read_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def main():
    if MODE == "full":
        return full_disk()
    if MODE in ("server_killed", "client_killed"):
        return display_lost(MODE)
    with tempfile.TemporaryDirectory() as tmp, XServer() as xs:
        rec, live_trace, live_gif = (os.path.join(tmp, n) for n in ("rec.keys", "live.jsonl",
                                                                      "live.gif"))
        session = Session(PRISMEL, FIGURES, xs.env,
                          args=("--record", rec, "--trace", live_trace, "--gif", live_gif,
                                *GLASSES))
        try:
            fly(xs, session)
        finally:
            if session.status is None:
                session.kill()
        compare(tmp, rec, live_trace, live_gif)


def full_disk():
    with tempfile.TemporaryDirectory() as tmp, XServer() as xs:
        rec = os.path.join(tmp, "rec.keys")
        session = Session("prlimit", FIGURES, xs.env,
                          args=("--fsize=600", PRISMEL, "--record", rec))
        try:
            help_page_lines(session)
            session.send(b"\r")
            win = xs.find_window()
            xs.focus(win)
            time.sleep(0.5)
            for _ in range(6):  # more key lines than the limit lets through
                xs.press("q", hold=0.2)
                xs.press("KP_Add", hold=0.2)
            xs.press("Escape", hold=0.2)
            result = session.finish(timeout=60)
        finally:
            if session.status is None:
                session.kill()
        check_clean_end(result, 1, "after ESC with the recording's disk full")
        assert f"prismel: the recording {rec} is incomplete: File too large" in result.text, (
            f"expected the viewer to say the recording is incomplete; it shows:\n{result.text[-500:]}")
        size = os.path.getsize(rec)
        assert 0 < size <= 600, f"expected the recording cut at the limit, it has {size} bytes"
        done = subprocess.run([REPLAY, "--dir", FIGURES, "--keys", rec], capture_output=True,
                              text=True, timeout=60)
        assert done.returncode == 0, f"expected the cut recording to replay: {done.stderr.strip()}"


def display_lost(how):
    with tempfile.TemporaryDirectory() as tmp:
        rec, trace, gif = (os.path.join(tmp, n) for n in ("rec.keys", "live.jsonl", "live.gif"))
        xs = XServer()
        try:
            display = xs.env["DISPLAY"]
            session = Session(PRISMEL, FIGURES, xs.env,
                              args=("--record", rec, "--trace", trace, "--gif", gif, *GLASSES))
            try:
                help_page_lines(session)
                session.send(b"\r")
                win = xs.find_window()
                xs.focus(win)
                time.sleep(0.5)
                xs.press("q", hold=0.4)
                xs.press("KP_Enter", hold=0.3)  # the red/green view
                xs.press("KP_Add", hold=0.3)
                time.sleep(0.3)
                if how == "server_killed":
                    xs.proc.kill()
                    xs.proc.wait()
                else:
                    xs.x.kill_client(win)
                result = session.finish(timeout=120)
            finally:
                if session.status is None:
                    session.kill()
        finally:
            xs.stop()
        what = "the X server killed" if how == "server_killed" else "the viewer's X client killed"
        check_clean_end(result, 1, what)
        live = read_lines(trace)
        n = len(live)
        assert n > 20, f"{what}: expected a trace of more than 20 frames, got {n}"
        frames = [json.loads(line) for line in live]  # whole lines only
        assert [f["frame"] for f in frames] == list(range(1, n + 1)), (
            f"{what}: expected the trace to number its frames 1 to {n}")
        assert frames[-1]["stereo_mode"] == 1, f"{what}: expected the keys to reach the trace"
        text = result.text
        expected = [f"prismel: lost the connection to the X display {display}",
                    f"prismel: the trace {trace} holds frames 1 to {n}",
                    f"prismel: the recording {rec} holds the session to frame {n}",
                    f"prismel: the GIF {gif} shows the recording replayed to frame {n}"]
        shown = [line for line in text.split("\n") if line.startswith("prismel: ")]
        assert shown == expected, (
            f"{what}: expected the viewer to say what each output holds:\n{expected}\ngot:\n"
            f"{shown}\nThe terminal shows:\n{text[-800:]}")
        assert "XIO" not in text, f"{what}: expected no word from Xlib:\n{text[-800:]}"

        # The GIF is the recording replayed to the session's last frame, and
        # the replay goes through the very frames the trace holds.
        replay_trace, replay_gif = (os.path.join(tmp, n) for n in ("replay.jsonl", "replay.gif"))
        done = subprocess.run([REPLAY, "--dir", FIGURES, "--keys", rec, "--frames", str(n),
                               "--trace", replay_trace, "--gif", replay_gif, *GLASSES],
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, f"the replay of the recording failed: {done.stderr.strip()}"
        assert read_lines(replay_trace) == live, (
            f"{what}: expected the recording to replay the {n} frames of the trace")
        with open(gif, "rb") as f:
            gif_live = f.read()
        with open(replay_gif, "rb") as f:
            assert gif_live[:6] == b"GIF89a" and gif_live == f.read(), (
                f"{what}: expected the viewer's GIF ({len(gif_live)} bytes) to be the replay's")
        assert sorted(os.listdir(tmp)) == ["live.gif", "live.jsonl", "rec.keys", "replay.gif",
                                           "replay.jsonl"], (
            f"{what}: expected nothing else beside the outputs: {sorted(os.listdir(tmp))}")


def fly(xs, session):
    help_page_lines(session)
    session.send(b"\r")
    win = xs.find_window()
    xs.focus(win)
    time.sleep(0.5)
    # Held keys act in steps of the time step: hold each well past a frame.
    xs.press("q", hold=0.4)           # the figure turns
    xs.press("KP_Add", hold=0.3)      # the camera flies forward
    xs.key_down("KP_4", "w")          # two keys at once
    time.sleep(0.3)
    xs.key_up("w", "KP_4")
    xs.press("KP_Enter", hold=0.3)    # the red/green view
    time.sleep(0.3)
    xs.press("Up", hold=0.3)          # the next figure
    time.sleep(0.3)
    xs.press("Right", hold=0.3)       # the eyes further apart
    xs.press("Escape", hold=0.2)
    result = session.finish(timeout=120)
    check_clean_end(result, 0, "after ESC with --record, --trace and --gif")


def compare(tmp, rec, live_trace, live_gif):
    live = read_lines(live_trace)
    assert len(live) > 100, f"expected a live trace of more than 100 frames, got {len(live)}"
    frames = [json.loads(line) for line in live]
    assert frames[0]["figure"] == "lsphe04.dta" and frames[-1]["figure"] == "lsphe05.dta", (
        f"expected the flight to go from lsphe04.dta to lsphe05.dta, it went from "
        f"{frames[0]['figure']} to {frames[-1]['figure']}")
    assert frames[-1]["stereo_mode"] == 1, (
        f"expected the flight to end in the red/green view, got {frames[-1]['stereo_mode']}")
    assert frames[-1]["eye_distance"] > frames[0]["eye_distance"], "expected RIGHT to move the eyes"
    assert frames[-1]["camera"]["pos"][2] < 28000, "expected keypad + to fly the camera forward"

    with open(rec) as f:
        script = f.read()
    assert "clock" in script and "answer bytes 0D" in script, (
        f"expected the recording to hold the help page's answer and clock lines:\n{script[:400]}")

    replay_trace, replay_gif = os.path.join(tmp, "replay.jsonl"), os.path.join(tmp, "replay.gif")
    done = subprocess.run([REPLAY, "--dir", FIGURES, "--keys", rec, "--trace", replay_trace,
                           "--gif", replay_gif, *GLASSES], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, f"the replay of the recording failed: {done.stderr.strip()}"
    replayed = read_lines(replay_trace)
    for n, (a, b) in enumerate(zip(live, replayed), 1):
        assert a == b, f"expected frame {n} of the replay to equal the live one:\n{a[:300]}\n{b[:300]}"
    assert len(live) == len(replayed), (
        f"expected the replay to run the {len(live)} live frames, it ran {len(replayed)}")

    with open(live_gif, "rb") as f:
        gif_live = f.read()
    with open(replay_gif, "rb") as f:
        gif_replayed = f.read()
    assert gif_live[:6] == b"GIF89a" and len(gif_live) > 1000, "expected a GIF from the viewer"
    assert gif_live == gif_replayed, "expected the viewer's GIF to equal the replay's"


if __name__ == "__main__":
    run_test(main)
