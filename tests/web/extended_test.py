#!/usr/bin/env python3
"""Hard cases of the projection's reference steps, written by the native
build with the hardware's results, checked by the web build under node.

extended_test.py EXTENDED_CASES WEB_BUILD SCRATCH_DIR
"""
import os
import subprocess
import sys

cases, web, scratch = sys.argv[1:4]
checker = os.path.join(web, "extended_check.js")
if not os.path.exists(checker):
    print(f"extended_test: no web build in {web} (make web builds it)", file=sys.stderr)
    sys.exit(1 if os.environ.get("CI") == "true" else 77)

DETS, CONES = 2_000_000, 200_000
path = os.path.join(scratch, "extended_cases.bin")
subprocess.run([cases, path, str(DETS), str(CONES)], check=True, timeout=300)
try:
    r = subprocess.run(["node", checker, path], capture_output=True, text=True, timeout=300)
finally:
    os.remove(path)
print(r.stdout, end="")
print(r.stderr, end="", file=sys.stderr)
expected = f"{DETS} determinants, 0 differ; {CONES} cone tests, 0 differ"
if r.returncode != 0 or expected not in r.stdout:
    print(f"extended_test: FAILED, expected \"{expected}\"", file=sys.stderr)
    sys.exit(1)
print("extended_test: passed")
