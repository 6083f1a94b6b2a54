#!/usr/bin/env python3
"""Every #include "room/..." of src/ and tools/ against the house's rules.

Usage: layering_test.py RULES ROOT    checks ROOT's src/ and tools/
       layering_test.py --self-test RULES
A forbidden arrow is named with its file and line; any one fails the run.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/([^"]+)"')


def read_rules(path):
    allowed, doors = {}, {}
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("door "):
                room, header = (s.strip() for s in line[5:].split(":", 1))
                doors[room] = header
                continue
            if ":" not in line:
                raise SystemExit(f"{path}:{number}: expected 'ROOM: ENTRIES', got {raw.strip()!r}")
            room, entries = line.split(":", 1)
            allowed[room.strip()] = set(entries.split())
    return allowed, doors


def room_of(rel):
    """src/app/x.cpp -> app; tools/replay/x.cpp -> tools/replay."""
    parts = rel.split("/")
    if parts[0] == "src" and len(parts) > 2:
        return parts[1]
    if parts[0] == "tools" and len(parts) > 2:
        return "tools/" + parts[1]
    return None


def check(rules_path, root):
    allowed, doors = read_rules(rules_path)
    faults = []
    for top in ("src", "tools"):
        for folder, _, files in sorted(os.walk(os.path.join(root, top))):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                room = room_of(rel)
                if room is None:
                    continue
                if room not in allowed:
                    faults.append(f"{rel}: room {room} has no rule in {rules_path}")
                    continue
                with open(path, errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target, header = m.group(1), m.group(1) + "/" + m.group(2)
                        if target == room or "tools/" + target == room:
                            continue
                        if not os.path.isdir(os.path.join(root, "src", target)):
                            continue  # not one of our rooms (generated headers, a tool's own)
                        entries = allowed[room]
                        if header not in entries and target not in entries:
                            faults.append(f"{rel}:{number}: {room} may not include {header}")
                        elif target in doors and header != doors[target] and header not in entries:
                            faults.append(f"{rel}:{number}: {room} reaches {target} past its "
                                          f"door {doors[target]}: {header}")
    return faults


def self_test(rules_path):
    """The checker on a small tree: the allowed arrows pass, and each kind of
    forbidden one is named with its file and line."""
    with tempfile.TemporaryDirectory() as root:
        def write(rel, text):
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        for room in ("app", "shell", "import", "math", "platform", "capture", "render"):
            os.makedirs(os.path.join(root, "src", room), exist_ok=True)
        write("src/shell/a.cpp", '#include "import/model_import.h"\n#include "math/vector.h"\n'
              '#include "app/program.h"\n')
        # A header a rule names by itself is reached past its room's door.
        write("src/render/w.cpp", '#include "app/prismel.h"\n')
        write("src/math/v.cpp", '#include "platform/console.h"\n#include <cmath>\n')
        assert check(rules_path, root) == [], check(rules_path, root)
        cases = [
            ("src/import/back.cpp", '// a back arrow\n#include "app/prismel.h"\n',
             "src/import/back.cpp:2: import may not include app/prismel.h"),
            ("src/shell/past.cpp", '#include "capture/gif_writer.h"\n',
             "src/shell/past.cpp:1: shell reaches capture past its door capture/capture.h"),
            ("src/shell/inside.cpp", '\n#include "app/keyb.h"\n',
             "src/shell/inside.cpp:2: shell reaches app past its door app/program.h: app/keyb.h"),
            ("src/newroom/n.cpp", '#include "math/vector.h"\n', "room newroom has no rule"),
        ]
        for rel, text, expected in cases:
            write(rel, text)
            faults = check(rules_path, root)
            assert any(expected in f for f in faults), f"expected {expected!r}, got {faults}"
            os.remove(os.path.join(root, rel))
        assert check(rules_path, root) == []


def main():
    if sys.argv[1] == "--self-test":
        self_test(sys.argv[2])
        print("passed")
        return
    faults = check(sys.argv[1], sys.argv[2])
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) the house does not allow")
        sys.exit(1)
    print("passed")


main()
