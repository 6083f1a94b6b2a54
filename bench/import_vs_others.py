#!/usr/bin/env python3
"""prismel-import against other programs on the same large models.

The models are written by prismel_bench_models: the sphere as a binary STL
of 1 M and 5 M triangles, and as an OBJ of quads of each size. On each:
  - prismel-import, from the command to the figure file written;
  - F3D, `f3d --output PNG MODEL`: from the command to its first picture
    written, under an Xvfb of this script's own (started once, before);
  - the importer of an older commit, on the 1 M-triangle STL, when one is
    given (--base).
Each is run REPETITIONS times, the programs interleaved in a shuffled
order; the fastest run counts. The peak memory is the child's ru_maxrss
from wait4.

usage: import_vs_others.py BUILD [--base IMPORTER] [--json FILE] [--repetitions N]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from idle_and_memory import start_xvfb, write_result  # one Xvfb starter for the benchmarks

MODELS = (("stl", 1000000), ("stl", 5000000), ("obj", 1000000), ("obj", 5000000))


def run(argv, env=None, cwd=None):
    """Wall time in seconds, peak resident MiB and exit status of one run."""
    t0 = time.monotonic()
    p = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_maxrss / 1024.0, p.returncode, err.decode(errors="replace")[-300:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--base", help="an older prismel-import to compare with on the 1 M-triangle STL")
    ap.add_argument("--json")
    ap.add_argument("--repetitions", type=int, default=3)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    ours = os.path.join(build, "prismel-import")
    base = os.path.abspath(args.base) if args.base else None
    maker = os.path.join(build, "bench", "prismel_bench_models")
    out = {"models": {}, "notes": []}
    work = tempfile.mkdtemp(prefix="prismel-import-bench-")
    xvfb = None
    try:
        f3d_env = None
        if not shutil.which("f3d"):
            out["notes"].append("f3d is not installed")
        else:
            try:
                xvfb, display = start_xvfb()
                f3d_env = dict(os.environ, DISPLAY=display)
            except (OSError, RuntimeError) as e:
                out["notes"].append(f"no X server for F3D: {e}")
        jobs = []
        for kind, n in MODELS:
            name = f"{kind}_{n // 1000000}m"
            path = os.path.join(work, f"sphere_{n}.{kind}")
            subprocess.run([maker, "sphere-stl" if kind == "stl" else "quads-obj", str(n), path], check=True)
            out["models"][name] = {"triangles": n, "bytes": os.path.getsize(path)}
            jobs.append((name, "ours", [ours, path, "-o", os.path.join(work, name + ".dta"), "--force"], None))
            if f3d_env:
                jobs.append((name, "f3d", ["f3d", "--output", os.path.join(work, name + ".png"), path], f3d_env))
            if base and name == "stl_1m":
                jobs.append((name, "base", [base, path, "-o", os.path.join(work, name + "-base.dta"),
                                            "--force"], None))
        rng = random.Random(1)
        for _ in range(args.repetitions):
            rng.shuffle(jobs)
            for name, who, argv, env in jobs:
                wall, mib, status, err = run(argv, env=env, cwd=work)
                best = out["models"][name].get(who)
                if status != 0:
                    out["models"][name][who] = {"error": f"exit status {status}: {err.strip()}"}
                elif best is None or "error" not in best and wall < best["seconds"]:
                    out["models"][name][who] = {"seconds": wall, "peak_mib": mib}
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    write_result(out, args.json)
    return 0


if __name__ == "__main__":
    sys.exit(main())
