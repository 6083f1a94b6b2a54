#!/usr/bin/env python3
"""Every #include "room/..." of src/ and tools/ against the house's rules,
and every system header and call outside the rooms that may have them.

Usage: layering_test.py RULES ROOT    checks ROOT's src/ and tools/
       layering_test.py --self-test RULES
A forbidden arrow or call is named with its file and line; any one fails the run.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/([^"]+)"')
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>')
# What a line's code is, without its strings, characters and comments.
STRINGS = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|/\*.*?\*/')


def code_of(line):
    line = STRINGS.sub('""', line)
    return line.split("//", 1)[0]


SYSTEM_KEYS = {"system rooms": "rooms", "system headers": "headers", "system calls": "calls",
               "system calls qualified": "qualified"}


def read_rules(path):
    allowed, doors = {}, {}
    system = {key: set() for key in SYSTEM_KEYS.values()}
    last = None
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            if line[0].isspace():
                # A rule's entries go on on the lines below it, indented.
                if last is None:
                    raise SystemExit(f"{path}:{number}: an indented line follows no rule")
                last.update(line.split())
                continue
            line = line.strip()
            key = line.split(":", 1)[0].strip()
            if key in SYSTEM_KEYS:
                last = system[SYSTEM_KEYS[key]]
                last.update(line.split(":", 1)[1].split())
                continue
            last = None
            if line.startswith("door "):
                room, header = (s.strip() for s in line[5:].split(":", 1))
                doors[room] = header
                continue
            if ":" not in line:
                raise SystemExit(f"{path}:{number}: expected 'ROOM: ENTRIES', got {raw.strip()!r}")
            room, entries = line.split(":", 1)
            allowed[room.strip()] = set(entries.split())
            last = allowed[room.strip()]
    return allowed, doors, system


def system_pattern(system):
    """One pattern for the calls: a name called as itself, or as ::name or
    std::name, but not as anything's member (x.open, p->open, A::open)."""
    free = "|".join(sorted(system["calls"]))
    qualified = "|".join(sorted(system["qualified"]))
    alternatives = []
    if free:
        alternatives.append(rf"(?<![\w.>:])(?:(?:std)?::)?({free})\s*\(")
    if qualified:
        alternatives.append(rf"(?<![\w.>:])::({qualified})\s*\(")
    return re.compile("|".join(alternatives)) if alternatives else None


def system_faults(rel, room, lines, system, pattern):
    if room in system["rooms"]:
        return []
    faults = []
    for number, line in enumerate(lines, 1):
        m = SYSTEM_INCLUDE.match(line)
        if m:
            header = m.group(1)
            if header in system["headers"] or any(
                    h.endswith("/") and header.startswith(h) for h in system["headers"]):
                faults.append(f"{rel}:{number}: {room} includes the system's <{header}>: "
                              f"its calls belong in {' or '.join(sorted(system['rooms']))}")
            continue
        if pattern is None:
            continue
        for m in pattern.finditer(code_of(line)):
            name = next(g for g in m.groups() if g)
            faults.append(f"{rel}:{number}: {room} calls the system's {name}(): "
                          f"it belongs in {' or '.join(sorted(system['rooms']))}")
    return faults


def room_of(rel):
    """src/app/x.cpp -> app; tools/replay/x.cpp -> tools/replay."""
    parts = rel.split("/")
    if parts[0] == "src" and len(parts) > 2:
        return parts[1]
    if parts[0] == "tools" and len(parts) > 2:
        return "tools/" + parts[1]
    return None


def check(rules_path, root):
    allowed, doors, system = read_rules(rules_path)
    pattern = system_pattern(system)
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
                    lines = f.read().split("\n")
                faults.extend(system_faults(rel, room, lines, system, pattern))
                if True:
                    for number, line in enumerate(lines, 1):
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
        for room in ("app", "shell", "import", "math", "platform", "capture", "render", "host"):
            os.makedirs(os.path.join(root, "src", room), exist_ok=True)
        write("src/shell/a.cpp", '#include "import/model_import.h"\n#include "math/vector.h"\n'
              '#include "app/program.h"\n')
        # A header a rule names by itself is reached past its room's door.
        write("src/render/w.cpp", '#include "app/prismel.h"\n')
        write("src/math/v.cpp", '#include "platform/console.h"\n#include <cmath>\n')
        # The system's own rooms call it; elsewhere members of the same
        # names, std:: calls of the C library and words in strings and
        # comments are no calls of the system.
        write("src/host/h.cpp", '#include <unistd.h>\n#include <sys/wait.h>\n'
              'int f() { return fork() + ::close(3) + kill(1, 9); }\n')
        write("src/platform/p.cpp", '#include <csignal>\nvoid f() { std::signal(1, 0); }\n')
        write("src/capture/c.cpp", '#include <cstdio>\n'
              'bool Writer::close(int* w) { file_.close(); out->write(w); return open(w); }\n'
              'void g() { std::remove("x"); puts("fork() then kill()"); }  // not fork()\n'
              'int poll_count(); int h() { return poll_count() + Clock::sysconf(1); }\n')
        assert check(rules_path, root) == [], check(rules_path, root)
        cases = [
            ("src/import/back.cpp", '// a back arrow\n#include "app/prismel.h"\n',
             "src/import/back.cpp:2: import may not include app/prismel.h"),
            ("src/shell/past.cpp", '#include "capture/gif_writer.h"\n',
             "src/shell/past.cpp:1: shell reaches capture past its door capture/capture.h"),
            ("src/shell/inside.cpp", '\n#include "app/keyb.h"\n',
             "src/shell/inside.cpp:2: shell reaches app past its door app/program.h: app/keyb.h"),
            ("src/newroom/n.cpp", '#include "math/vector.h"\n', "room newroom has no rule"),
            # A deliberate system call outside the system's rooms, in each form.
            ("src/shell/fork.cpp", '#include <cstdlib>\nint f() {\n  return fork();\n}\n',
             "src/shell/fork.cpp:3: shell calls the system's fork()"),
            ("src/capture/temp.cpp", 'void f(char* t) { ::mkstemp(t); }\n',
             "src/capture/temp.cpp:1: capture calls the system's mkstemp()"),
            ("src/shell/sig.cpp", '\nvoid f() { std::signal(25, nullptr); }\n',
             "src/shell/sig.cpp:2: shell calls the system's signal()"),
            ("src/render/wr.cpp", 'void f(int fd) { ::write(fd, "", 0); }\n',
             "src/render/wr.cpp:1: render calls the system's write()"),
            ("src/app/u.cpp", '#include <vector>\n#include <unistd.h>\n',
             "src/app/u.cpp:2: app includes the system's <unistd.h>"),
            ("src/math/s.cpp", '#include <sys/stat.h>\n',
             "src/math/s.cpp:1: math includes the system's <sys/stat.h>"),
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
        print(f"{len(faults)} include(s) or system call(s) the house does not allow")
        sys.exit(1)
    print("passed")


main()
