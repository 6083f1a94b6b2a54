"""What the end-to-end tests drive the real viewer with.

A private X server (Xvfb) on a free display, the viewer inside a shell in a
pseudo-terminal (the shell records the terminal's settings before and after the
run and keeps whatever input is left over), an X client through python-xlib
for window pictures and close requests, and xdotool for real key events (XTEST).

Needs: Python 3 with python-xlib, Xvfb and xdotool. Without an X server the
window tests skip with SKIP; the terminal-only tests run anyway.
"""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

from x11 import Refused, XConnection

SKIP = 77


class Skipped(Exception):
    pass


class NoXServer(Skipped):
    """No X server to test in: a skip on a developer's machine, a failure under CI."""


def run_test(main):
    """Runs main(), mapping a skip to SKIP and a failed check to status 1."""
    try:
        main()
    except NoXServer as e:
        # CI has everything installed: a missing X server there is a broken
        # machine, which a skip would hide behind "100% tests passed".
        if os.environ.get("CI") == "true":
            print(f"FAILED: {e} (CI=true, so this is not a skip)")
            sys.exit(1)
        print(f"SKIPPED: {e}")
        sys.exit(SKIP)
    except Skipped as e:
        print(f"SKIPPED: {e}")
        sys.exit(SKIP)
    except AssertionError as e:
        print(f"FAILED: {e}")
        sys.exit(1)
    print("passed")


def wait_until(predicate, timeout, interval=0.05):
    """Polls predicate() until it gives a true value, which it returns; None at the timeout."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(interval)


# ---------------------------------------------------------------- X server


class XServer:
    """Xvfb on the first free display, stopped again on exit."""

    def __init__(self, screen="1280x1024"):
        self.wm = None
        xvfb = shutil.which("Xvfb")
        if not xvfb:
            raise NoXServer("no X server can be started: Xvfb is not installed")
        self._log = tempfile.TemporaryFile()
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            [xvfb, "-displayfd", str(w), "-screen", "0", f"{screen}x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=self._log, start_new_session=True)
        os.close(w)
        number = b""
        end = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < end:
            ready, _, _ = select.select([r], [], [], 0.2)
            if ready:
                chunk = os.read(r, 16)
                if not chunk:
                    break
                number += chunk
        os.close(r)
        if not number.strip().isdigit():
            self.stop()
            self._log.seek(0)
            why = self._log.read().decode(errors="replace").strip().splitlines()[-3:]
            raise NoXServer("no X server can be started: Xvfb gave no display ("
                          + " / ".join(why) + ")")
        self.display = int(number)
        self.env = {"DISPLAY": f":{self.display}"}
        try:
            self.x = XConnection(self.display)
        except Refused as e:
            self.stop()
            raise NoXServer(f"no X server can be used: {e}")

    def start_window_manager(self):
        """Openbox, which carries out fullscreen requests; ready once it has claimed the screen."""
        openbox = shutil.which("openbox")
        assert openbox, "openbox is not installed (Debian package openbox)"
        env = dict(os.environ, **self.env)
        # No key or mouse bindings of its own (the default takes Print Screen for a
        # screenshot tool): every key goes to the viewer.
        self._wm_config = tempfile.NamedTemporaryFile("w", suffix=".xml")
        self._wm_config.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                              '<openbox_config xmlns="http://openbox.org/3.4/rc">'
                              '<keyboard></keyboard><mouse></mouse></openbox_config>\n')
        self._wm_config.flush()
        self.wm = subprocess.Popen([openbox, "--sm-disable", "--config-file", self._wm_config.name],
                                   env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        assert wait_until(lambda: self.x.root_property("_NET_SUPPORTING_WM_CHECK"), 30), (
            "openbox did not take the screen within 30 s")

    def stop(self):
        if self.wm and self.wm.poll() is None:
            self.wm.terminate()
            try:
                self.wm.wait(10)
            except subprocess.TimeoutExpired:
                self.wm.kill()
                self.wm.wait()
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGCONT)
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def pause(self):
        self.proc.send_signal(signal.SIGSTOP)

    def resume(self):
        self.proc.send_signal(signal.SIGCONT)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def xdotool(self, *args, timeout=30):
        env = dict(os.environ, **self.env)
        try:
            done = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                                  timeout=timeout)
        except FileNotFoundError:
            raise AssertionError("xdotool is not installed (Debian package xdotool)")
        except subprocess.TimeoutExpired:
            raise AssertionError(f"xdotool {' '.join(args)} did not finish in {timeout} s")
        return done

    def find_window(self, timeout=30):
        """The viewer's window, once it is on the screen."""
        def shown():
            wins = self.windows_named_prismel()
            return wins if wins and all(self.x.map_state(w) == 2 for w in wins) else None
        wins = wait_until(shown, timeout)
        assert wins and len(wins) == 1, (
            f"expected one window named PRISMEL on the screen within {timeout} s, found "
            f"{self.windows_named_prismel() or 'none'}")
        return wins[0]

    def windows_named_prismel(self):
        return self.x.top_windows_named("PRISMEL")

    def focus(self, win):
        done = self.xdotool("windowfocus", "--sync", str(win))
        assert done.returncode == 0, f"cannot give the window the focus: {done.stderr.strip()}"

    # Key events go through XTEST, as from a real keyboard, to the focused window.
    def key_down(self, *keys):
        for k in keys:
            done = self.xdotool("keydown", k)
            assert done.returncode == 0, f"xdotool keydown {k}: {done.stderr.strip()}"

    def key_up(self, *keys):
        for k in keys:
            done = self.xdotool("keyup", k)
            assert done.returncode == 0, f"xdotool keyup {k}: {done.stderr.strip()}"

    def press(self, key, hold=0.4):
        """A press long enough for the program, which polls its keys once a frame, to see it."""
        self.key_down(key)
        time.sleep(hold)
        self.key_up(key)


# ------------------------------------------------------ the shell in a pty

# The shell notes the terminal's settings around the program, then collects
# whatever input is still unread once it has ended (0.5 s of silence ends it).
# It runs the program as a job of its own, as an interactive shell does; when
# the job stops, a line typed on the terminal brings it back (fg).
SHELL_SCRIPT = r'''
set -m
trap : INT TERM
ulimit -c 0
program=$1 state=$2
shift 2
stty -g >"$state/before"
"$program" "$@"
status=$?
while [ $status -ge 147 ] && [ $status -le 150 ]; do
  read _
  fg >/dev/null
  status=$?
done
echo "status=$status"
stty -g >"$state/after"
stty -icanon min 0 time 5
cat >"$state/leak"
'''

CSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


class Finished:
    def __init__(self, status, before, after, leak, text):
        self.status, self.before, self.after = status, before, after
        self.leak, self.text = leak, text


class Session:
    """The viewer, with its arguments, run by a shell in a pseudo-terminal of 80x25 cells."""

    def __init__(self, program, cwd, env, args=()):
        self.state = tempfile.mkdtemp(prefix="prismel-e2e-")
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XAUTHORITY")}
        full_env = dict(base, TERM="xterm", LC_ALL="C", **env)
        self._out = bytearray()
        self._cond = threading.Condition()
        self._eof = False
        pid, fd = pty.fork()
        if pid == 0:
            try:
                # As a login shell has them, not as Python leaves them.
                signal.signal(signal.SIGPIPE, signal.SIG_DFL)
                signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.chdir(cwd)
                os.execve("/bin/sh", ["sh", "-c", SHELL_SCRIPT, "sh", program, self.state,
                                      *args], full_env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.status = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            with self._cond:
                if not chunk:
                    self._eof = True
                    self._cond.notify_all()
                    return
                self._out += chunk
                self._cond.notify_all()

    def raw_output(self):
        with self._cond:
            return bytes(self._out)

    def text(self):
        """What the terminal showed, as plain lines: control sequences and CRs left out."""
        return CSI.sub("", self.raw_output().decode("latin-1")).replace("\r", "")

    def wait_for(self, pattern, timeout=30, what=None):
        """Waits until the terminal shows a match of the regular expression; returns it."""
        rx = re.compile(pattern)
        end = time.monotonic() + timeout
        with self._cond:
            while True:
                m = rx.search(CSI.sub("", bytes(self._out).decode("latin-1")).replace("\r", ""))
                if m:
                    return m
                left = end - time.monotonic()
                if left <= 0 or self._eof:
                    break
                self._cond.wait(min(left, 0.2))
        raise AssertionError(f"expected the terminal to show {what or repr(pattern)} within "
                             f"{timeout} s; it shows:\n{self.tail()}")

    def tail(self, n=12):
        return "\n".join("    | " + line for line in self.text().split("\n")[-n:])

    def send(self, data):
        os.write(self.fd, data)

    def terminal_modes(self):
        """The line discipline's local flags, as the program on the terminal has set them."""
        return termios.tcgetattr(self.fd)[3]

    def program_pid(self, timeout=10):
        """The viewer's process: the shell's child."""
        def look():
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        stat = f.read()
                except OSError:
                    continue
                fields = stat[stat.rindex(")") + 2:].split()
                if int(fields[1]) == self.pid and fields[0] != "Z":
                    return int(entry)
            return None
        pid = wait_until(look, timeout)
        assert pid, "the viewer's process is not there"
        return pid

    def program_state(self, pid):
        """The process's state letter (R, S, T for stopped...), None once it is gone."""
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            return None
        return stat[stat.rindex(")") + 2]

    def running(self):
        """True while the program has not ended (the shell has not printed its status)."""
        return "status=" not in self.text()

    def finish(self, timeout=30):
        """Waits for the program and the shell to end, and gathers what the shell noted."""
        def ended():
            if self.status is None:
                pid, status = os.waitpid(self.pid, os.WNOHANG)
                if pid:
                    self.status = status
            return self.status is not None
        if not wait_until(ended, timeout):
            self.kill()
            raise AssertionError(f"expected the program to end within {timeout} s; it did not. "
                                 f"The terminal shows:\n{self.tail()}")
        with self._cond:
            self._cond.wait_for(lambda: self._eof, 5)
        text = self.text()
        m = re.search(r"status=(\d+)\n", text)
        assert m, ("expected the shell to report the program's status; the terminal shows:\n"
                   + self.tail())

        def note(name):
            try:
                with open(os.path.join(self.state, name), "rb") as f:
                    return f.read()
            except OSError:
                return None
        result = Finished(int(m.group(1)), note("before"), note("after"), note("leak"),
                          text[:m.start()])
        shutil.rmtree(self.state, ignore_errors=True)
        return result

    def kill(self):
        """Ends the shell and the program (one process group, the pty's session)."""
        try:
            os.killpg(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        self.status = -1
        shutil.rmtree(self.state, ignore_errors=True)


def check_clean_end(result, status, what):
    """The terminal is as it was, nothing typed meanwhile reaches the shell, and the status."""
    assert result.before, f"{what}: the shell could not note the terminal's settings"
    assert result.after == result.before, (
        f"{what}: expected the terminal's settings back as they were (stty -g {result.before!r}),"
        f" got {result.after!r}")
    assert result.leak == b"", (
        f"{what}: expected no typed keys left for the shell after the program, got {result.leak!r}")
    assert result.status == status, f"{what}: expected exit status {status}, got {result.status}"


def help_page_lines(session, timeout=30):
    """Waits for the help page and returns its lines as the terminal shows them."""
    m = session.wait_for(r"\* STEREO split screen\n", timeout, "the help page")
    text = session.text()[:m.end()]
    return text.split("\n")[:-1]


HELP_FIRST = "- ESC Exit -------Programmed by: Ostrevan 3/97------- F1 Help -"
HELP_LAST = " " * 36 + "* STEREO split screen"


def check_help_page(lines):
    assert len(lines) == 24, f"expected a help page of 24 lines, got {len(lines)}: {lines!r}"
    assert lines[0] == HELP_FIRST, (
        f"expected the help page to begin {HELP_FIRST!r}, got {lines[0]!r}")
    assert lines[-1] == HELP_LAST, f"expected the help page to end {HELP_LAST!r}, got {lines[-1]!r}"


def check_raw_mode(session):
    lflag = session.terminal_modes()
    assert not lflag & (termios.ICANON | termios.ECHO), (
        "expected the program to take the terminal out of line mode and echo while it runs")


def viewer_with_slow_converter(folder, prismel):
    """A copy of the viewer in FOLDER/bin beside a prismel-import that reports
    40 % and then hangs, with a child of its own; the pids of both are written
    to FOLDER/pids. Returns (viewer, pids file, temporary folder)."""
    bindir, tmp = os.path.join(folder, "bin"), os.path.join(folder, "tmp")
    os.mkdir(bindir)
    os.mkdir(tmp)
    shutil.copy(prismel, os.path.join(bindir, "prismel"))
    pids = os.path.join(folder, "pids")
    converter = os.path.join(bindir, "prismel-import")
    with open(converter, "w") as f:
        f.write("#!/bin/sh\n"
                f"echo $$ >> '{pids}'\n"
                f"sleep 300 &\necho $! >> '{pids}'\n"
                "printf 'progress stage=reading percent=40\\n' >&3\n"
                "exec sleep 300\n")
    os.chmod(converter, 0o755)
    return os.path.join(bindir, "prismel"), pids, tmp

