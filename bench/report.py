#!/usr/bin/env python3
"""Prints the benchmark figures and whether each target holds.

Every ratio is taken between results of the same run, each the fastest of
its repetitions, since the machines are shared and noisy and other work only
ever adds time.

usage: report.py BENCH.json [SYSTEM.json [IMPORT.json [FIRST_PICTURE.json]]]
                 [--more BENCH.json]... [--base BENCH.json]...
  --more: further runs of the same build (the fastest of all is taken);
  --base: runs of commit 4d7e920's benchmarks, for the frame's ratios.
Exit status 1 when a target fails.
"""

import json
import re
import sys

BUDGET_US = 1e6 / 70  # one refresh at 70 Hz: 14 285.7 us
MODES = ("mono", "color", "lens")
TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def load(path, out=None):
    with open(path) as f:
        data = json.load(f)
    out = {} if out is None else out
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "min":
            continue
        name = b["run_name"].split("/min_time:")[0]
        if b.get("error_occurred"):
            out[name] = {"error": b.get("error_message", "error")}
            continue
        r = dict(b, us=b["real_time"] * TO_US[b["time_unit"]])
        if name not in out or "error" in out[name] or r["us"] < out[name]["us"]:
            out[name] = r
    return out


class Verdicts:
    def __init__(self):
        self.rows = []

    def add(self, what, value, target, holds):
        self.rows.append((what, value, target, holds))

    def print(self):
        print("\nTargets")
        w = max(len(r[0]) for r in self.rows)
        for what, value, target, holds in self.rows:
            mark = "holds" if holds else "FAILS" if holds is not None else "not measured"
            print(f"  {what:<{w}}  {value:>22}  target {target:<16} {mark}")
        failed = [r for r in self.rows if r[3] is False]
        print(f"\n{len(self.rows) - len(failed)} of {len(self.rows)} targets hold")
        return not failed


def get(b, name):
    r = b.get(name)
    if r is None or "error" in r:
        raise KeyError(f"{name}: {r['error'] if r else 'missing'}")
    return r


def lines(b, v):
    print("Lines: 15 000 seeded lines per set on a 640x350 8-bit page, ours (line) and SDL's software "
          "renderer (SDL_RenderDrawLine on an INDEX8 surface)")
    print(f"  {'set':<9} {'ours ns/line':>13} {'SDL ns/line':>12} {'ours Mpx/s':>11} {'SDL Mpx/s':>10} "
          f"{'time ours/SDL':>14}")
    for s in ("short", "long", "half_off"):
        ours, sdl = get(b, f"lines/ours/{s}"), get(b, f"lines/sdl/{s}")
        n, px = ours["lines"], ours["pixels"]
        ratio = ours["us"] / sdl["us"]
        print(f"  {s:<9} {ours['us'] * 1e3 / n:>13.1f} {sdl['us'] * 1e3 / n:>12.1f} "
              f"{px / ours['us']:>11.0f} {px / sdl['us']:>10.0f} {ratio:>14.3f}")
        v.add(f"lines {s}: ours at least 2.5x SDL", f"{1 / ratio:.2f}x SDL", ">= 2.5x", ratio <= 0.4)


def clear(b, v):
    c, m = get(b, "clear/clearviewport"), get(b, "clear/memset")
    ratio = c["us"] / m["us"]
    print(f"\nClear: clearviewport {c['us'] * 1e3:.0f} ns, memset of the same 224 000 bytes "
          f"{m['us'] * 1e3:.0f} ns, ratio {ratio:.2f}")
    v.add("clear within 1.5x of memset", f"{ratio:.2f}x memset", "<= 1.5x", ratio <= 1.5)


def projection(b):
    print("\nProjection: one World::Calc pass (mono), ns per point")
    for name in ("lsphe80.dta", "icosa16.dta", "tetra32.dta"):
        row = []
        for where in ("start", "centre"):
            r = get(b, f"projection/{name}/{where}")
            row.append(f"{where} {r['us'] * 1e3 / r['points']:6.1f}")
        print(f"  {name:<12} {int(get(b, f'projection/{name}/start')['points']):>5} points   " + "   ".join(row))
    r = get(b, "projection/lsphe80.dta/start/portable")
    print(f"  lsphe80.dta, the loop for any x86-64 (no AVX2), start {r['us'] * 1e3 / r['points']:6.1f}")


def heaviest_frames(b, wait):
    """The heaviest frame from the start and from the centre: (us, what)."""
    heaviest = {"start": (0, ""), "centre": (0, "")}
    for k, r in b.items():
        m = re.match(r"frame/([^/]+)/(mono|color|lens)/(start|centre)$", k)
        if m and "error" not in r and r["us"] - wait > heaviest[m.group(3)][0]:
            heaviest[m.group(3)] = (r["us"] - wait, f"{m.group(1)} {m.group(2)}")
    return heaviest


def frames(b, v, base=None):
    wait = get(b, "frame/retrace_wait")["us"]
    print(f"\nFrame: Calc + Print + Clear on the headless machine, % of the 70 Hz budget "
          f"({BUDGET_US / 1e3:.2f} ms),")
    print(f"  the retrace wait ({wait * 1e3:.1f} ns, timed alone) taken off")
    print(f"  {'figure':<12} {'lines':>6}   " + " ".join(f"{m + '/start':>12}" for m in MODES) + "   "
          + " ".join(f"{m + '/centre':>12}" for m in MODES))
    heaviest = {"start": (0, ""), "centre": (0, "")}
    families = ("lsphe", "tetra", "octa", "icosa")  # the program's own order
    names = sorted({k.split("/")[1] for k in b if k.startswith("frame/") and k != "frame/retrace_wait"},
                   key=lambda n: (families.index(re.match(r"[a-z]+", n).group()), n))
    for name in names:
        cells = {}
        for where in ("start", "centre"):
            for m in MODES:
                us = get(b, f"frame/{name}/{m}/{where}")["us"] - wait
                cells[(m, where)] = us
                if us > heaviest[where][0]:
                    heaviest[where] = (us, f"{name} {m}")
        n = int(get(b, f"frame/{name}/mono/start")["lines"])
        print(f"  {name:<12} {n:>6}   "
              + " ".join(f"{100 * cells[(m, 'start')] / BUDGET_US:>11.2f}%" for m in MODES) + "   "
              + " ".join(f"{100 * cells[(m, 'centre')] / BUDGET_US:>11.2f}%" for m in MODES))
    for where, limit in (("start", 1.5), ("centre", 1.5)):
        us, what = heaviest[where]
        pct = 100 * us / BUDGET_US
        print(f"  heaviest from the {where}: {what}, {us:.0f} us = {pct:.2f}% of the budget")
        v.add(f"heaviest frame from the {where} ({what})", f"{pct:.2f}% of 14.29 ms", f"<= {limit:g}%",
              pct <= limit)
    if not base:
        v.add("heaviest frame from the start against 4d7e920", "-", "<= 0.15x", None)
        return
    # 4d7e920's own retrace wait is no different and costs nothing: its
    # frames are taken whole.
    old = heaviest_frames(base, 0.0)
    for where, limit in (("start", 0.15), ("centre", 1.0)):
        us, what = heaviest[where]
        ous, owhat = old[where]
        ratio = us / ous if ous else float("inf")
        print(f"  heaviest from the {where} against 4d7e920: {us:.0f} us ({what}) against {ous:.0f} us "
              f"({owhat}): {ratio:.3f}")
        v.add(f"heaviest frame from the {where} against 4d7e920", f"{ratio:.3f}x", f"<= {limit:g}x",
              ratio <= limit)


def present(b, v):
    up = get(b, "present/upload")["us"]
    whole = get(b, "present/whole/640x350")["us"]
    big = get(b, "present/whole/960x720")["us"]
    print(f"\nPresent (SDL dummy video driver): conversion and upload {up:.0f} us; whole present at 1:1 "
          f"{whole:.0f} us; at the default 960x720 window {big:.0f} us")
    v.add("present at 1:1", f"{whole:.0f} us", "<= 300 us", whole <= 300)


def model_import(b, v):
    print("\nImport: a closed sphere as a binary STL (corners repeated), read, welded, simplified to fit, "
          "written as figure text")
    for n, limit_s in ((100000, 1.0), (1000000, 10.0)):
        r = get(b, f"import/time/{n}/iterations:1")
        s = r["us"] / 1e6
        print(f"  {n:>9} triangles: {s:.3f} s")
        v.add(f"import of {n} triangles", f"{s:.3f} s", f"< {limit_s:g} s", s < limit_s)
    one = get(b, "import/one_core/1000000/iterations:1")["us"] / 1e6
    every = get(b, "import/time/1000000/iterations:1")["us"] / 1e6
    print(f"  1000000 triangles on one core: {one:.3f} s; on the machine's cores (up to 8) {every:.3f} s, "
          f"{one / every:.2f}x as fast")
    for kind in ("stl", "obj"):
        r = get(b, f"import/assimp_read/{kind}/1000000/iterations:1")
        print(f"  Assimp's bare read (no post-processing) of the 1000000-triangle {kind.upper()}: "
              f"{r['us'] / 1e6:.3f} s")
    weld = [get(b, f"import/weld_one_call/{n}/iterations:1")["us"] / 1e3 for n in (1000000, 5000000)]
    print(f"  meshoptimizer's weld in one call over every corner (not used: the importer calls it on groups "
          f"on its cores): {weld[0]:.0f} ms at 1000000 triangles, {weld[1]:.0f} ms at 5000000")
    m = get(b, "import/memory/1000000/iterations:1")
    print(f"  peak resident size of the 1000000-triangle import (a child of its own): {m['peak_rss_mb']:.0f} MB")
    v.add("peak memory of a 1000000-triangle import", f"{m['peak_rss_mb']:.0f} MB", "< 1024 MB",
          m["peak_rss_mb"] < 1024)
    for shape in ("sphere", "terrain"):
        q = get(b, f"import/quality/{shape}/1000000/iterations:1")
        print(f"  simplified {shape} of 1000000 triangles: {int(q['lines'])} lines, the farthest of 17 samples "
              f"along each line {q['max_error_pct']:.3f}% of the radius from the surface")
        v.add(f"simplified {shape} near its surface", f"{q['max_error_pct']:.3f}% of radius", "<= 1%",
              q["max_error_pct"] <= 1.0)


def others(o, v):
    print("\nImport against other programs, from the command to the file written (the fastest of the runs, "
          "interleaved)")
    for note in o.get("notes", []):
        print(f"  note: {note}")
    print(f"  {'model':<8} {'prismel-import':>20} {'F3D, first picture':>22} {'ratio':>7}")
    for name, m in o["models"].items():
        ours, f3d = m.get("ours", {}), m.get("f3d", {})
        def cell(r):
            return f"{r['seconds']:.2f} s, {r['peak_mib']:.0f} MiB" if "seconds" in r else r.get("error", "-")
        ratio = ours["seconds"] / f3d["seconds"] if "seconds" in ours and "seconds" in f3d else None
        print(f"  {name:<8} {cell(ours):>20} {cell(f3d):>22} {ratio if ratio is None else f'{ratio:.2f}':>7}")
        v.add(f"import {name}: at most F3D's time", "-" if ratio is None else f"{ratio:.2f}x F3D", "<= 1x",
              None if ratio is None else ratio <= 1.0)
        if "base" in m:
            base = m["base"]
            r = ours["seconds"] / base["seconds"] if "seconds" in ours and "seconds" in base else None
            print(f"  {name:<8} the importer of 38479e8: {cell(base)}"
                  + ("" if r is None else f"; now {r:.3f} of its time"))
            v.add(f"import {name}: against 38479e8", "-" if r is None else f"{r:.3f}x", "<= 0.25x",
                  None if r is None else r <= 0.25)
    big = o["models"].get("stl_5m", {}).get("ours", {})
    gb = big["peak_mib"] * 1024 * 1024 / 1e9 if "peak_mib" in big else None
    v.add("peak memory of a 5 M-triangle STL import", "-" if gb is None else f"{gb:.3f} GB", "<= 0.8 GB",
          None if gb is None else gb <= 0.8)


def first_picture(f, v):
    print("\nThe viewer's first picture of a model opened for the first time (its cache empty), from the "
          "command,\n  the help page answered at once, against F3D's load and first picture (f3d --output) "
          "and prismel-import alone\n  (the fastest of the runs, interleaved, one Xvfb)")
    for note in f.get("notes", []):
        print(f"  note: {note}")
    print(f"  {'model':<8} {'prismel':>9} {'help page':>10} {'window':>8} {'prismel-import':>15} "
          f"{'F3D':>8} {'ratio':>7}")
    for name, m in f["models"].items():
        ours, f3d, alone = m.get("ours", {}), m.get("f3d", {}), m.get("import", {})
        def s(r, key="seconds"):
            return f"{r[key]:.3f} s" if key in r else "-"
        ratio = ours["seconds"] / f3d["seconds"] if "seconds" in ours and "seconds" in f3d else None
        print(f"  {name:<8} {s(ours):>9} {s(ours, 'help_s'):>10} {s(ours, 'window_s'):>8} {s(alone):>15} "
              f"{s(f3d):>8} {'-' if ratio is None else f'{ratio:.2f}':>7}")
        for who, r in (("prismel", ours), ("F3D", f3d), ("prismel-import", alone)):
            if "error" in r:
                print(f"  note: {name}, {who}: {r['error']}")
        v.add(f"first picture of {name} in the viewer: at most F3D's", "-" if ratio is None else
              f"{ratio:.2f}x F3D", "<= 1x", None if ratio is None else ratio <= 1.0)
    if not f["models"]:
        v.add("first picture of a 1 M-triangle model: at most F3D's", "-", "<= 1x", None)


def conversion(b, v):
    print("\nA model opened twice in the viewer's way: prismel-import in a child, then the cache; each with "
          "the figure loaded")
    r = get(b, "conversion/second_open/1000000/iterations:1/manual_time")
    ratio = r["ratio_percent"]
    print(f"  1000000 triangles: first open {r['first_open_s']:.3f} s, second open {r['second_open_s'] * 1e3:.1f} ms"
          f" = {ratio:.2f}% of the first")
    v.add("second open of a 1000000-triangle model", f"{ratio:.2f}% of the first", "< 5%", ratio < 5)


def gifs(b, v):
    print("\nGIFs: prismel-replay renders and encodes a 10-second flight (the figure spinning), start to end;")
    print("  gifsicle -O3 optimises the same file, and 38479e8's recorder writes its own; all three decode to")
    print("  the same pictures, frame for frame, or the benchmark fails")
    for name, what, limit in (("lsphe80_red_green", "lsphe80 red/green", None), ("lsphe12_white", "lsphe12", 2)):
        r = get(b, f"gif/{name}/iterations:1/manual_time")
        s = r["us"] / 1e6
        line = f"  {what}: {s:.2f} s, {r['gif_mb']:.3f} MB; gifsicle -O3 {r['gifsicle_mb']:.3f} MB"
        base = b.get(f"gif/{name}/base/iterations:1/manual_time")
        if base and "error" not in base:
            line += f"; 38479e8 {base['us'] / 1e6:.2f} s, {base['gif_mb']:.3f} MB"
        print(line)
        if name == "lsphe80_red_green":
            v.add(f"GIF of 10 s of {what}", f"{s:.2f} s", "< 10 s", s < 10)
        else:
            v.add(f"GIF of 10 s of {what}", f"{r['gif_mb']:.2f} MB", f"< {limit} MB", r["gif_mb"] < limit)
        ratio = r["gif_mb"] / r["gifsicle_mb"]
        v.add(f"GIF of {what} against gifsicle -O3", f"{ratio:.3f}x its size", "<= 1x", ratio <= 1)
        if base and "error" not in base:
            t = r["us"] / base["us"]
            v.add(f"GIF of {what}: time against 38479e8", f"{t:.2f}x", "<= 2x", t <= 2)
        else:
            v.add(f"GIF of {what}: time against 38479e8", "-", "<= 2x", None)


def traces(b, v):
    print("\nTraces: a frame's JSON line, made and written (line), and its bytes alone written whole "
          "as the frame ends (whole) or into a 64 KiB stream buffer (buffered); share of one core at "
          "70 frames a second")
    print(f"  {'figure/view':<18} {'bytes':>7} {'line us':>8} {'whole us':>9} {'buffered us':>12} "
          f"{'whole %':>8} {'line %':>7}")
    worst = 0.0
    for case in ("lsphe80.dta/lens", "icosa16.dta/lens", "lsphe12.dta/mono"):
        line, whole = get(b, f"trace/line/{case}"), get(b, f"trace/write/whole/{case}")
        buffered = get(b, f"trace/write/buffered/{case}")
        share = whole["us"] * 70 / 1e4
        worst = max(worst, share)
        print(f"  {case:<18} {whole['line_bytes']:>7.0f} {line['us']:>8.1f} {whole['us']:>9.2f} "
              f"{buffered['us']:>12.2f} {share:>7.3f}% {line['us'] * 70 / 1e4:>6.2f}%")
    v.add("trace written a whole line per frame", f"{worst:.3f}% of a core", "< 1%", worst < 1)


def thread_list(m):
    def label(t):
        if t["main"]:
            return "machine"
        return "flow" if t["name"] == "prismel" else t["name"]
    return ", ".join(f"{label(t)} {t['cpu_percent']:.1f}% ({t['sleeps_per_s']:.0f} sleeps/s)"
                     for t in m["threads"] if t["cpu_percent"] > 0.05 or t["sleeps_per_s"] > 1)


def system(s, v):
    i = s.get("idle", {})
    if "idle" in i:
        m = i["idle"]
        threads = thread_list(m)
        flow = [t for t in m["threads"] if not t["main"] and t["name"] == "prismel"]
        print(f"\nIdle: the viewer showing lsphe04.dta under Xvfb, no key held, {m['seconds']:.1f} s: "
              f"{m['cpu_percent']:.2f}% of one core")
        print(f"  threads: {threads}")
        if flow:
            print(f"  frames: the flow thread sleeps once per frame, in the retrace wait: "
                  f"{flow[0]['sleeps_per_s']:.1f} frames/s (the window paces at the display's reported rate, "
                  f"70 Hz when it reports none, as Xvfb does)")
        v.add("idle viewer", f"{m['cpu_percent']:.2f}% of a core", "<= 3%", m["cpu_percent"] <= 3)
        if "key_wait" in i:
            k = i["key_wait"]
            threads = thread_list(k)
            print(f"  key-release wait (keypad ENTER held), {k['seconds']:.1f} s: {k['cpu_percent']:.2f}% "
                  f"of one core; threads: {threads}")
        if i.get("error"):
            print(f"  note: {i['error']}")
    else:
        print(f"\nIdle: not measured: {i.get('error', 'no result')}")
        v.add("idle viewer", "-", "<= 3%", None)
    mem = s.get("memory", {})
    if "max_rss_mb" in mem:
        print(f"\nMemory: prismel-replay, {mem['frames']} frames over all 45 figures and views, "
              f"{mem['seconds']:.1f} s, exit status {mem['exit_status']}: peak resident {mem['max_rss_mb']:.1f} MB")
        ok = mem["max_rss_mb"] < 32 and mem["exit_status"] == 0
        v.add("peak memory of a 10 000-frame recording", f"{mem['max_rss_mb']:.1f} MB", "< 32 MB", ok)
    else:
        v.add("peak memory of a 10 000-frame recording", "-", "< 32 MB", None)


def main():
    args, more, base = [], [], []
    it = iter(sys.argv[1:])
    for a in it:
        if a == "--more":
            more.append(next(it))
        elif a == "--base":
            base.append(next(it))
        else:
            args.append(a)
    b = load(args[0])
    for m in more:
        load(m, b)
    old = {}
    for m in base:
        load(m, old)
    v = Verdicts()
    lines(b, v)
    clear(b, v)
    projection(b)
    frames(b, v, old)
    present(b, v)
    model_import(b, v)
    conversion(b, v)
    gifs(b, v)
    traces(b, v)
    if len(args) > 1:
        with open(args[1]) as f:
            system(json.load(f), v)
    if len(args) > 2:
        with open(args[2]) as f:
            others(json.load(f), v)
    if len(args) > 3:
        with open(args[3]) as f:
            first_picture(json.load(f), v)
    return 0 if v.print() else 1


if __name__ == "__main__":
    sys.exit(main())
