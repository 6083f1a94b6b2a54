#!/usr/bin/env python3
"""The viewer's time to its first picture of a large model opened for the
first time, against F3D's load and first picture of the same file.

The models are written by prismel_bench_models: the sphere as a binary STL
of 1 M triangles and as an OBJ of quads of 1 M triangles' worth. On each:
  - ours: `prismel MODEL` in a pseudo-terminal, its cache folder
    (XDG_CACHE_HOME) a fresh empty one for every run, so that the importer
    runs. The help page is answered with Enter the moment it shows. The time
    runs from the fork that starts the command to the first picture: the
    first damage report of the viewer's window after which the window holds
    a lit pixel. The window is black until the program draws its first frame,
    and the model is the first figure shown, so that is the first frame with
    the model's figure as the X server has it. The window's title must then
    name the model, and the viewer must end with status 0 on SIGTERM;
  - F3D, `f3d --output PNG MODEL`: from the command to its picture written
    and the program ended;
  - prismel-import alone, `prismel-import MODEL -o FIGURE --force`, to tell
    the viewer's own share of its time.
All run under one Xvfb of this script's own, REPETITIONS times each, all
runs interleaved in a shuffled order; the fastest run counts. Both viewers
share one Mesa shader cache (MESA_SHADER_CACHE_DIR), filled by one untimed
run of each on a small model first: compiled shaders are the system's,
kept from any earlier run of any program, not the model's.

Besides the first picture, each run of ours records when the help page
showed and when the window was mapped, both from the same fork.

With --base, the viewer of another build folder (an older commit's) runs
the same way in the same interleaving, as "base".

usage: first_picture.py BUILD [--base BUILD] [--json FILE] [--repetitions N] [--models stl,obj]
"""

import argparse
import os
import pty
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from idle_and_memory import start_xvfb, write_result  # one Xvfb starter for the benchmarks

try:
    from Xlib import X, display as xdisplay, error as xerror
    from Xlib.ext import damage
    X_ERRORS = (xerror.XError, xerror.DisplayError, xerror.ConnectionClosedError)
except ImportError:  # reported as not measured
    X, X_ERRORS = None, ()

MODELS = {"stl": ("sphere-stl", 1000000), "obj": ("quads-obj", 1000000)}
WARM_UP_TRIANGLES = 20000
LIMIT_S = 60.0  # longest a run may take before it counts as failed


class WindowWatch:
    """Our X client: every top-level window made is watched for damage, and
    the first damage after which a window holds a lit pixel is the first
    picture."""

    def __init__(self, name):
        self.d = xdisplay.Display(name)
        if not self.d.has_extension("DAMAGE"):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.d.damage_query_version()
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()
        self.damage_event = self.d.extension_event.DamageNotify

    def close(self):
        self.d.close()

    def lit(self, win):
        """Whether the window shows any pixel that is not black."""
        try:
            geo = win.get_geometry()
            img = win.get_image(0, 0, geo.width, geo.height, X.ZPixmap, 0xFFFFFFFF)
        except (xerror.BadMatch, xerror.BadWindow, xerror.BadDrawable):
            return False  # unmapped, or gone
        data = img.data
        if img.depth <= 24 and len(data) == 4 * geo.width * geo.height:
            # 32 bits a pixel: the fourth byte is padding, not colour.
            n = geo.width * geo.height
            first = 0 if self.d.display.info.image_byte_order == X.LSBFirst else 1
            return any(data[i::4].count(0) != n for i in range(first, first + 3))
        return data.count(0) != len(data)

    def title(self, win):
        try:
            name = win.get_full_text_property(self.d.intern_atom("_NET_WM_NAME"))
            return name or win.get_wm_name() or ""
        except xerror.BadWindow:
            return ""

    def first_picture(self, start, alive, deadline):
        """Waits for a window of a new client to show its first lit pixel.
        Returns (seconds to the picture, seconds to the map, window); each
        from `start`, None when not seen."""
        mapped = None
        watched = {}
        while time.monotonic() < deadline:
            if not self.d.pending_events():
                ready, _, _ = select.select([self.d.fileno()], [], [], 0.05)
                if not ready:
                    if not alive():
                        return None, mapped, None
                    continue
            ev = self.d.next_event()
            now = time.monotonic()
            if ev.type == X.CreateNotify and ev.parent == self.root:
                win = ev.window
                try:
                    watched[win.id] = (win, win.damage_create(damage.DamageReportNonEmpty))
                    self.d.flush()
                except xerror.XError:
                    pass
            elif ev.type == X.MapNotify and ev.window.id in watched and mapped is None:
                mapped = now - start
            elif ev.type == self.damage_event and ev.drawable.id in watched:
                win, dmg = watched[ev.drawable.id]
                # Taken away first: drawing after the look reports again.
                self.d.damage_subtract(dmg)
                if self.lit(win):
                    for _, d in watched.values():
                        self.d.damage_destroy(d)
                    self.d.sync()
                    return now - start, mapped, win
            elif ev.type == X.DestroyNotify:
                watched.pop(ev.window.id, None)
        return None, mapped, None

    def drain(self):
        while self.d.pending_events():
            self.d.next_event()


def run_viewer(build, model, env, watch, work):
    """One first open of `model` in the viewer: a dict of its times, or with
    an "error"."""
    prismel = os.path.join(build, "prismel")
    cache = tempfile.mkdtemp(prefix="cache-", dir=work)
    env = dict(env, XDG_CACHE_HOME=cache)
    stem = os.path.splitext(os.path.basename(model))[0]
    result = {}
    watch.drain()
    start = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.chdir(work)
            os.execve(prismel, [prismel, model], env)
        finally:
            os._exit(127)
    screen = bytearray()
    answered = threading.Event()

    def read_screen():
        # The terminal is the program's text screen: keep reading it, so a
        # full pty never stops the program; the help page is answered the
        # moment it shows.
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:
                return
            if not data:
                return
            screen.extend(data)
            if not answered.is_set() and b"ESC Exit" in screen:
                result["help_s"] = time.monotonic() - start
                os.write(master, b"\r")
                answered.set()

    reader = threading.Thread(target=read_screen, daemon=True)
    reader.start()
    status = None

    def alive():
        nonlocal status
        if status is None:
            done, st = os.waitpid(pid, os.WNOHANG)
            if done:
                status = st
        return status is None

    try:
        picture, mapped, win = watch.first_picture(start, alive, start + LIMIT_S)
        if mapped is not None:
            result["window_s"] = mapped
        if picture is None:
            result["error"] = ("no picture: " + screen.decode(errors="replace")[-300:]).strip()
        else:
            result["seconds"] = picture
            # The title follows the frame's status within a refresh or two.
            title, until = "", time.monotonic() + 5
            while stem not in title and time.monotonic() < until:
                title = watch.title(win)
                time.sleep(0.02)
            result["title"] = title
            if stem not in title:
                result["error"] = f"the window's title does not name the model: {title!r}"
        entries = sum(len(files) for _, _, files in os.walk(cache))
        if "error" not in result and entries == 0:
            result["error"] = "nothing was converted: the cache stayed empty"
    finally:
        if alive():
            os.kill(pid, signal.SIGTERM)
        until = time.monotonic() + 10
        while alive() and time.monotonic() < until:
            time.sleep(0.02)
        if alive():
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            result.setdefault("error", "the viewer did not end on SIGTERM")
        elif os.waitstatus_to_exitcode(status) != 0:
            result.setdefault("error", f"the viewer ended with status {os.waitstatus_to_exitcode(status)}")
        try:
            os.close(master)
        except OSError:
            pass
        reader.join(timeout=5)
        shutil.rmtree(cache, ignore_errors=True)
    return result


def run_f3d(model, env, work):
    picture = os.path.join(work, "f3d.png")
    t0 = time.monotonic()
    p = subprocess.Popen(["f3d", "--output", picture, model], env=env, cwd=work,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        err = p.communicate(timeout=LIMIT_S)[1]
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return {"error": "f3d took too long"}
    wall = time.monotonic() - t0
    if p.returncode != 0 or not os.path.exists(picture):
        return {"error": f"f3d: exit status {p.returncode}: {err.decode(errors='replace')[-300:].strip()}"}
    os.remove(picture)
    return {"seconds": wall}


def run_import(build, model, work):
    t0 = time.monotonic()
    p = subprocess.run([os.path.join(build, "prismel-import"), model, "-o",
                        os.path.join(work, "figure.dta"), "--force"], cwd=work,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=LIMIT_S)
    wall = time.monotonic() - t0
    if p.returncode != 0:
        return {"error": f"prismel-import: exit status {p.returncode}: "
                         f"{p.stderr.decode(errors='replace')[-300:].strip()}"}
    return {"seconds": wall}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--base", help="another build folder whose viewer runs beside, as base")
    ap.add_argument("--json")
    ap.add_argument("--repetitions", type=int, default=3)
    ap.add_argument("--models", default="stl,obj")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    base = os.path.abspath(args.base) if args.base else None
    maker = os.path.join(build, "bench", "prismel_bench_models")
    out = {"models": {}, "notes": [], "runs": []}
    work = tempfile.mkdtemp(prefix="prismel-first-picture-")
    xvfb = watch = None
    try:
        if X is None:
            raise RuntimeError("python-xlib is not installed (Debian's python3-xlib)")
        xvfb, display = start_xvfb()
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_CACHE_HOME")}
        env.update(DISPLAY=display, TERM=env.get("TERM", "xterm"),
                   MESA_SHADER_CACHE_DIR=os.path.join(work, "mesa-shader-cache"))
        watch = WindowWatch(display)
        have_f3d = shutil.which("f3d") is not None
        if not have_f3d:
            out["notes"].append("f3d is not installed")
        small = os.path.join(work, "warm-up.stl")
        subprocess.run([maker, "sphere-stl", str(WARM_UP_TRIANGLES), small], check=True)
        warm = run_viewer(build, small, env, watch, work)
        if "error" in warm:
            raise RuntimeError(f"the viewer's warm-up run failed: {warm['error']}")
        if base:
            run_viewer(base, small, env, watch, work)
        if have_f3d:
            run_f3d(small, env, work)
        jobs = []
        for kind in args.models.split(","):
            shape, n = MODELS[kind]
            name = f"{kind}_{n // 1000000}m"
            path = os.path.join(work, f"sphere_{n}.{kind}")
            subprocess.run([maker, shape, str(n), path], check=True)
            out["models"][name] = {"triangles": n, "bytes": os.path.getsize(path)}
            jobs += [(name, "ours", path), (name, "import", path)]
            if base:
                jobs.append((name, "base", path))
            if have_f3d:
                jobs.append((name, "f3d", path))
        rng = random.Random(1)
        for _ in range(args.repetitions):
            rng.shuffle(jobs)
            for name, who, path in jobs:
                if who in ("ours", "base"):
                    r = run_viewer(build if who == "ours" else base, path, env, watch, work)
                elif who == "f3d":
                    r = run_f3d(path, env, work)
                else:
                    r = run_import(build, path, work)
                out["runs"].append(dict(r, model=name, who=who))
                best = out["models"][name].get(who)
                if "error" in r:
                    out["models"][name][who] = r  # one failed run fails the figure
                elif best is None or "error" not in best and r["seconds"] < best["seconds"]:
                    out["models"][name][who] = r
    except (OSError, RuntimeError, subprocess.SubprocessError) as e:
        out["notes"].append(f"not measured: {e}")
    except X_ERRORS as e:
        out["notes"].append(f"not measured: the X server: {e}")
    finally:
        if watch:
            watch.close()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    write_result(out, args.json)
    return 0


if __name__ == "__main__":
    sys.exit(main())
