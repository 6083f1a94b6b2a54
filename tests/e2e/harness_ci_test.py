#!/usr/bin/env python3
"""A window test without an X server: a skip on a developer's machine, a failure under CI=true.

Usage: harness_ci_test.py PYTHON WINDOW_TEST ARGS...
"""
import os
import subprocess
import sys
import tempfile


def main():
    python, test, *args = sys.argv[1:]
    with tempfile.TemporaryDirectory() as empty:
        cases = [("", 77), ("true", 1)]
        for ci, want in cases:
            # No Xvfb on PATH: the harness cannot start a server.
            env = dict(os.environ, PATH=empty, CI=ci)
            r = subprocess.run([python, "-B", test, *args], env=env, capture_output=True,
                               text=True, timeout=60)
            if r.returncode != want:
                print(f"FAILED: CI={ci!r}: expected status {want}, got {r.returncode}\n"
                      f"{r.stdout}{r.stderr}")
                sys.exit(1)
    print("passed")


main()
