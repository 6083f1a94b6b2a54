#!/usr/bin/env python3
"""Idle cost and peak memory of the real programs.

Idle: the windowed viewer under its own Xvfb, started in a pseudo-terminal,
answered with Enter, left showing lsphe04.dta with no key held; its CPU time
(utime + stime from /proc) over 10 s, per thread too, with each thread's
sleeps per second (voluntary context switches). Then a one-shot key is held
down for 5 s: the program stands still in its key-release wait, which must
sleep as well. The viewer is closed with SIGTERM.

Memory: prismel-replay runs 10 000 frames of a generated key script that
steps through all 45 figures and all three views; its peak resident size is
the child's ru_maxrss from wait4.

usage: idle_and_memory.py BUILD [--json FILE] [--seconds N]
"""

import argparse
import json
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

TICK = os.sysconf("SC_CLK_TCK")


def say(text):
    print(text, flush=True)


def proc_times(pid):
    """utime + stime in seconds of the process and of each of its threads,
    and each thread's voluntary context switches."""
    def stat_times(path):
        with open(path) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime

    total = stat_times(f"/proc/{pid}/stat")
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            t = stat_times(f"/proc/{pid}/task/{tid}/stat")
            name = open(f"/proc/{pid}/task/{tid}/comm").read().strip()
            switches = 0
            for line in open(f"/proc/{pid}/task/{tid}/status"):
                if line.startswith("voluntary_ctxt_switches:"):
                    switches = int(line.split()[1])
            threads[int(tid)] = (name, t, switches)
        except OSError:
            pass
    return total, threads


def measure(pid, seconds):
    t0, th0 = proc_times(pid)
    w0 = time.monotonic()
    time.sleep(seconds)
    t1, th1 = proc_times(pid)
    wall = time.monotonic() - w0
    threads = []
    for tid, (name, cpu, sw) in sorted(th1.items()):
        cpu0, sw0 = (th0[tid][1], th0[tid][2]) if tid in th0 else (0.0, 0)
        threads.append({"tid": tid, "name": name, "main": tid == pid,
                        "cpu_percent": 100.0 * (cpu - cpu0) / wall,
                        "sleeps_per_s": (sw - sw0) / wall})
    return {"seconds": wall, "cpu_percent": 100.0 * (t1 - t0) / wall, "threads": threads}


def write_result(out, path):
    """The results as JSON into PATH, or on stdout without one."""
    text = json.dumps(out, indent=1)
    if path:
        with open(path, "w") as f:
            f.write(text)
    else:
        print(text)


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and not number.endswith(b"\n"):
        ready, _, _ = select.select([r], [], [], 0.5)
        if ready:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
    os.close(r)
    if not number.strip():
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def idle(build, seconds):
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            return {"error": f"{tool} is not installed"}
    prismel = os.path.join(build, "prismel")
    figures = os.path.join(build, "figures")
    xvfb, display = start_xvfb()
    result = {"display": display}
    pid = None
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        env.update(DISPLAY=display, TERM=env.get("TERM", "xterm"))
        pid, master = pty.fork()
        if pid == 0:
            try:
                os.chdir(figures)
                os.execve(prismel, [prismel], env)
            finally:
                os._exit(127)
        # The terminal is the program's text screen: keep reading it, so a
        # full pty never stops the program.
        screen = bytearray()

        def drain():
            while True:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    return
                if not data:
                    return
                screen.extend(data)

        threading.Thread(target=drain, daemon=True).start()
        deadline = time.monotonic() + 20
        while b"ESC Exit" not in screen and time.monotonic() < deadline:
            time.sleep(0.05)
        if b"ESC Exit" not in screen:
            raise RuntimeError("the help page did not appear: " + screen.decode(errors="replace")[-300:])
        os.write(master, b"\r")
        found = subprocess.run(["xdotool", "search", "--sync", "--name", "PRISMEL"], env=env,
                               capture_output=True, text=True, timeout=30)
        window = found.stdout.split()[0] if found.stdout.split() else None
        if not window:
            raise RuntimeError("no PRISMEL window appeared")
        time.sleep(2)  # past the first figure load and the first time step
        say(f"idle: measuring the viewer (pid {pid}) on {display} for {seconds:.0f} s")
        result["idle"] = measure(pid, seconds)

        # A one-shot key held down: the frame loop waits for its release.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, timeout=10,
                       capture_output=True)
        subprocess.run(["xdotool", "keydown", "KP_Enter"], env=env, timeout=10, capture_output=True)
        time.sleep(0.5)
        say("idle: measuring the key-release wait (keypad ENTER held) for 5 s")
        result["key_wait"] = measure(pid, 5.0)
        subprocess.run(["xdotool", "keyup", "KP_Enter"], env=env, timeout=10, capture_output=True)
        time.sleep(0.5)
    except (RuntimeError, subprocess.TimeoutExpired, OSError) as e:
        result["error"] = str(e)
    finally:
        if pid:
            os.kill(pid, signal.SIGTERM)
            deadline = time.monotonic() + 10
            status = None
            while time.monotonic() < deadline:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    break
                time.sleep(0.05)
            else:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                result.setdefault("error", "the viewer did not end on SIGTERM")
            if status is not None:
                result["exit_status"] = os.waitstatus_to_exitcode(status)
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
    return result


def tour_script(frames):
    """Steps through all 45 figures, up and back down, one step every 50
    frames; the view changes halfway through each figure, and every 25th
    step the camera flies to the centre. No two keys share a frame, so no
    press is lost in another key's release wait."""
    events = []
    figure, direction, step = 0, 1, 0
    for f in range(5, frames - 40, 50):
        key = "UP" if direction > 0 else "DOWN"
        events += [(f, "press", key), (f + 1, "release", key), (f + 25, "press", "KPENTER"),
                   (f + 26, "release", "KPENTER")]
        if step % 25 == 12:
            events += [(f + 35, "press", "SPACE"), (f + 36, "release", "SPACE")]
        figure += direction
        if figure in (0, 44):
            direction = -direction
        step += 1
    return "".join(f"{f} {a} {k}\n" for f, a, k in events)


def memory(build, frames):
    replay = os.path.join(build, "prismel-replay")
    with tempfile.TemporaryDirectory() as tmp:
        keys = os.path.join(tmp, "tour.keys")
        with open(keys, "w") as f:
            f.write(tour_script(frames))
        say(f"memory: prismel-replay, {frames} frames over all figures")
        t0 = time.monotonic()
        child = subprocess.Popen([replay, "--dir", os.path.join(build, "figures"), "--keys", keys,
                                  "--frames", str(frames), "--trace", os.devnull],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        err = child.stderr.read().decode(errors="replace")
        return {"frames": frames, "exit_status": child.returncode, "seconds": time.monotonic() - t0,
                "max_rss_mb": usage.ru_maxrss / 1024.0, "stderr": err[-500:]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--json")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--frames", type=int, default=10000)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    out = {"idle": idle(build, args.seconds), "memory": memory(build, args.frames)}
    write_result(out, args.json)
    return 0


if __name__ == "__main__":
    sys.exit(main())
