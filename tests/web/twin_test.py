#!/usr/bin/env python3
"""The node twin of the web build against the native prismel-replay: every
stored key script, with the same options, gives the same trace, console text
and tones byte for byte.

twin_test.py NATIVE_BUILD WEB_BUILD SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

NATIVE, WEB, SOURCE = (os.path.abspath(a) for a in sys.argv[1:4])
SKIP = 77


def frames_of(keys, settle):
    """The last frame a script names, plus time to settle, as the picture maker does."""
    last = 0
    with open(keys) as f:
        for line in f:
            m = re.match(r"\s*(\d+)\s", line)
            if m:
                last = max(last, int(m.group(1)))
    return last + settle


def options_of(keys):
    with open(keys) as f:
        for line in f:
            if line.startswith("# options: "):
                return line[len("# options: "):].split()
    return []


def scripts():
    """(name, keys, frames, options): the bit-exact fixtures at their
    reference lengths, the pictures' and the icon's scripts as they are made."""
    fixtures = os.path.join(SOURCE, "tests/bitexact/fixtures")
    out = [("flight", os.path.join(fixtures, "flight.keys"), 150, []),
           ("tour", os.path.join(fixtures, "tour.keys"), 280, [])]
    pictures = os.path.join(SOURCE, "docs/pictures")
    for name in sorted(os.listdir(pictures)):
        if name.endswith(".keys"):
            keys = os.path.join(pictures, name)
            settle = 50 if name.startswith("flight-") else 40
            out.append((name[:-5], keys, frames_of(keys, settle), options_of(keys)))
    out.append(("icon", os.path.join(SOURCE, "docs/desktop/icon.keys"), 70, []))
    return out


class TwinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()

    def run_replay(self, command, out, figures, keys, frames, options):
        os.makedirs(out, exist_ok=True)
        args = command + figures + ["--keys", keys, "--frames", str(frames),
                                    "--trace", os.path.join(out, "trace.jsonl"),
                                    "--text", os.path.join(out, "text.txt"),
                                    "--tones", os.path.join(out, "tones.txt")] + options
        r = subprocess.run(args, capture_output=True, text=True, timeout=600)
        self.assertEqual(r.returncode, 0, f"{' '.join(args)}: {r.stderr}")
        outputs = {}
        for k in ("trace.jsonl", "text.txt", "tones.txt"):
            with open(os.path.join(out, k), "rb") as f:
                outputs[k] = f.read()
        return outputs

    def figures_for(self, name):
        """A model beside a script is converted natively first: the web build reads none."""
        model = os.path.join(SOURCE, "docs/pictures", name + ".obj")
        if not os.path.exists(model):
            return ["--dir", os.path.join(NATIVE, "figures")]
        dta = os.path.join(self.tmp.name, name + ".dta")
        if not os.path.exists(dta):
            subprocess.run([os.path.join(NATIVE, "prismel-import"), model, "-o", dta], check=True,
                           capture_output=True, timeout=120)
        return ["--figure", dta]

    def test_every_stored_script(self):
        native = [os.path.join(NATIVE, "prismel-replay")]
        twin = ["node", os.path.join(WEB, "prismel-replay.js")]
        for name, keys, frames, options in scripts():
            with self.subTest(script=name):
                figures = self.figures_for(name)
                a = self.run_replay(native, os.path.join(self.tmp.name, name, "native"),
                                    figures, keys, frames, options)
                b = self.run_replay(twin, os.path.join(self.tmp.name, name, "web"),
                                    figures, keys, frames, options)
                self.assertEqual(a["trace.jsonl"].count(b"\n"), frames, name)
                for k in a:
                    self.assertTrue(a[k] == b[k], f"{name}: {k} differs")

    def test_outputs_it_cannot_make_are_refused_at_once(self):
        keys = os.path.join(SOURCE, "tests/bitexact/fixtures/flight.keys")
        for option, what in (("--png", "PNG"), ("--gif", "GIF")):
            with self.subTest(option=option):
                target = os.path.join(self.tmp.name, "refused" + option)
                r = subprocess.run(["node", os.path.join(WEB, "prismel-replay.js"), "--dir",
                                    os.path.join(NATIVE, "figures"), "--keys", keys,
                                    "--frames", "5", option, target],
                                   capture_output=True, text=True, timeout=120)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(f"{what} pictures are not available in the web build", r.stderr)
                self.assertFalse(os.path.exists(target), "nothing is made")

    def test_a_model_is_left_to_the_desktop_converter(self):
        r = subprocess.run(["node", os.path.join(WEB, "prismel-replay.js"), "--figure",
                            os.path.join(SOURCE, "docs/pictures/house-model.obj"), "--keys",
                            os.path.join(SOURCE, "docs/pictures/house-model.keys"), "--frames", "3"],
                           capture_output=True, text=True, timeout=120)
        self.assertIn("house-model.obj", r.stderr)
        self.assertIn("the web build runs no other program (run prismel-import on a desktop)",
                      r.stderr)


if __name__ == "__main__":
    if not os.path.exists(os.path.join(WEB, "prismel-replay.js")):
        msg = f"twin_test: no web build in {WEB} (make web builds it)"
        print(msg, file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") == "true" else SKIP)
    unittest.main(argv=sys.argv[:1], verbosity=2)
