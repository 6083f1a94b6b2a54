#!/usr/bin/env python3
"""prismel-replay --gif on a terminal: a GIF that takes more than a second
shows its progress, frame by frame, and ends the line; with stderr not a
terminal nothing is shown.

usage: gif_progress_test.py PRISMEL_REPLAY FIGURES
"""

import os
import pty
import re
import subprocess
import sys
import tempfile

REPLAY, FIGURES = sys.argv[1:3]

# Up to lsphe80, the red/green view, the figure spun: the heaviest frames,
# enough of them to take well over a second.
FRAMES = 6000
SCRIPT = "".join(f"{2 * i + 1} press UP\n{2 * i + 2} release UP\n" for i in range(28)) + \
    "57 press KPENTER\n58 release KPENTER\n60 press Q\n60 press W\n"


def main():
    with tempfile.TemporaryDirectory() as tmp:
        keys = os.path.join(tmp, "flight.keys")
        with open(keys, "w") as f:
            f.write(SCRIPT)
        args = [REPLAY, "--dir", FIGURES, "--keys", keys, "--frames", str(FRAMES), "--gif",
                os.path.join(tmp, "flight.gif")]

        pid, fd = pty.fork()
        if pid == 0:
            os.execv(REPLAY, args)
        shown = bytearray()
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        _, status = os.waitpid(pid, 0)
        text = shown.decode(errors="replace")
        if os.waitstatus_to_exitcode(status) != 0:
            fail(f"expected status 0, got {status}: {text[-300:]}")
        counts = [int(n) for n in re.findall(r"frame (\d+) of " + str(FRAMES), text)]
        if len(counts) < 2 or counts != sorted(counts):
            fail(f"expected the frames counted up on the terminal, got {counts[:20]}: {text[-300:]!r}")
        if not text.rstrip("\r\n").endswith(f"frame {FRAMES} of {FRAMES}"):
            fail(f"expected the progress to end at frame {FRAMES} of {FRAMES}: {text[-200:]!r}")
        if not text.endswith("\n"):
            fail(f"expected the progress line ended: {text[-80:]!r}")

        done = subprocess.run(args, capture_output=True, text=True, timeout=300)
        if done.returncode != 0 or done.stderr:
            fail(f"expected nothing on a stderr that is not a terminal, got {done.stderr[-200:]!r}")
    print("passed")


def fail(message):
    print(f"FAILED: {message}")
    sys.exit(1)


if __name__ == "__main__":
    main()
