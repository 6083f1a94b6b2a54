#!/usr/bin/env python3
"""Every way out of the real viewer leaves the terminal as it was.

After each one the terminal has its settings back, keys typed meanwhile do not
reach the shell, the message that ended the program is on the terminal, and the
exit status is the one that way out gives.
usage: exits_test.py PRISMEL FIGURES CASE
"""

import os
import shutil
import signal
import sys
import tempfile
import termios
import time

from harness import (Session, Skipped, XServer, check_clean_end, check_help_page,
                     check_raw_mode, help_page_lines, run_test, wait_until)
from x11 import BAD_WINDOW, XError

PRISMEL, FIGURES, CASE = sys.argv[1:4]


def figure_dir(contents):
    """A folder whose first figure file holds `contents`; with no contents, an empty folder."""
    d = tempfile.mkdtemp(prefix="prismel-e2e-figures-")
    if contents:
        with open(os.path.join(d, "lsphe04.dta"), "w") as f:
            f.write(contents)
    return d


def two_point_figure(n_lines):
    return "2\n%d\n0\t0\t0\n1\t1\t1\n" % n_lines + "0 1\n" * n_lines


class Run:
    """One run of the viewer in a pseudo-terminal, on an X server when it needs a window."""

    def __init__(self, needs_x=True, figures=FIGURES, env=None, program=PRISMEL):
        self.xs = XServer() if needs_x else None
        self.session = Session(program, figures, env or (self.xs.env if self.xs else {}))
        self.help = help_page_lines(self.session)
        check_help_page(self.help)
        check_raw_mode(self.session)

    def open_window(self):
        """Answers the help page and waits for the window; types ahead in the terminal."""
        self.session.send(b"\r")
        self.win = self.xs.find_window()
        self.xs.focus(self.win)
        self.session.send(b"abc")
        return self.win

    def end(self, status, what):
        result = self.session.finish()
        check_clean_end(result, status, what)
        return result

    def after_help(self, result):
        """What the terminal shows after the help page."""
        text = result.text
        at = text.find(self.help[-1] + "\n")
        assert at >= 0, f"expected the help page on the terminal; it shows:\n{self.session.tail()}"
        return text[at + len(self.help[-1]) + 1:]

    def check_window_gone(self, what):
        assert wait_until(lambda: not self.xs.x.window_exists(self.win), 10), (
            f"{what}: expected the window to be closed")

    def close(self):
        if self.session.status is None:
            self.session.kill()
        if self.xs:
            self.xs.stop()


def quiet_end(run, what):
    """A normal end: status 0, the window gone and nothing printed after the help page."""
    result = run.end(0, what)
    run.check_window_gone(what)
    rest = run.after_help(result)
    assert rest == "", f"{what}: expected nothing on the terminal after the help page, got {rest!r}"


def last_message(run, result, message, what):
    """The message is the last thing on the terminal (it may follow text without a line end)."""
    lines = run.after_help(result).rstrip("\n").split("\n")
    assert lines[-1].endswith(message), (
        f"{what}: expected the terminal to end with {message!r}, got {lines!r}")


def case_esc(run):
    run.open_window()
    run.xs.press("Escape")
    quiet_end(run, "ESC in the window")


def case_one_window(run):
    # The window the user sees first is the one that shows the figure: it is
    # not replaced by another on the way.
    run.session.send(b"\r")
    seen = set()

    def drawn():
        wins = run.xs.windows_named_prismel()
        seen.update(wins)
        if len(wins) != 1 or run.xs.x.map_state(wins[0]) != 2:
            return False
        try:
            return run.xs.x.picture(wins[0]).page().lit() > 1000
        except Exception:
            return False  # gone meanwhile
    assert wait_until(drawn, 30, 0.001), "expected the window to show the first figure"
    assert len(seen) == 1, f"expected one window from the start, saw {len(seen)}: {sorted(seen)}"
    run.win = next(iter(seen))
    run.xs.focus(run.win)
    run.xs.press("Escape")
    quiet_end(run, "ESC in the one window")


def case_early_esc(run):
    run.session.send(b"\x1b")  # at the help page, no window yet
    result = run.end(0, "ESC at the help page")
    assert run.after_help(result) == "", (
        f"expected the help page to stay as the last thing on the terminal, got "
        f"{run.after_help(result)!r}")
    assert not run.xs.windows_named_prismel(), "expected no window after ESC at the help page"


def case_alt_key_at_help(run):
    run.session.send(b"\x1bx")  # Alt+X, as the terminal sends it: a key, not ESC
    run.win = run.xs.find_window()
    run.xs.focus(run.win)
    run.xs.press("Escape")
    quiet_end(run, "Alt+X at the help page, then ESC in the window")


def case_sigint_at_help(run):
    run.session.send(b"\x03")  # Ctrl-C while the help page waits for its key
    result = run.end(0, "Ctrl-C at the help page")
    assert run.after_help(result) == "", (
        f"expected nothing after the help page, got {run.after_help(result)!r}")
    assert not run.xs.windows_named_prismel(), "expected no window after Ctrl-C at the help page"


def dead_display():
    """A display number no X server answers on."""
    for n in range(4321, 4400):
        if not any(os.path.exists(p) for p in (f"/tmp/.X{n}-lock", f"/tmp/.X11-unix/X{n}")):
            return f":{n}"
    raise Skipped("no free display number")


def case_no_display(run):
    run.session.send(b"\r")
    run.session.wait_for(r"\nGraphics error: [^\n]+\nPress any key to halt:\n", 30,
                         "the graphics error and 'Press any key to halt:'")
    time.sleep(0.5)
    assert run.session.running(), "expected the program to wait for a key after the graphics error"
    run.session.send(b"q")
    result = run.end(0, "the graphics error")
    lines = run.after_help(result).split("\n")
    assert len(lines) == 3 and lines[0].startswith("Graphics error: ") and \
        lines[1] == "Press any key to halt:" and lines[2] == "", (
            f"expected the two lines of the graphics error after the help page, got {lines!r}")


def case_dead_display(run):
    # DISPLAY names an X server that is not there: no window nobody can see,
    # but the graphics error with its reason.
    case_no_display(run)
    assert "cannot connect to the X display :" in run.session.text(), (
        f"expected the graphics error to name the display; it shows:\n{run.session.tail()}")


def case_load_error(run):
    run.session.send(b"\rabc")
    result = run.end(0, "a figure file that cannot be read")
    last_message(run, result, "ERROR reading from file <lsphe04.dta>", "a file that cannot be read")
    assert not run.xs.windows_named_prismel(), "expected the window to be closed"


def case_figures_beside_program(run):
    """A folder without figures: the ones built beside the program are shown, and the
    terminal says where they are from."""
    win = run.open_window()
    want = "PRISMEL - lsphe04 - white - 12 lines"
    assert wait_until(lambda: run.xs.x.title(win) == want, 20), (
        f"expected the title {want!r}, it is {run.xs.x.title(win)!r}")
    run.xs.press("Escape")
    result = run.end(0, "ESC after the figures beside the program")
    last_message(run, result, "prismel: no lsphe04.dta in the current folder: the figures of "
                 + os.path.realpath(FIGURES), "the figures beside the program")


def case_no_figures(run):
    # The message on page 0 is drawn over by the first frame; the terminal keeps it.
    run.open_window()
    run.xs.press("Escape")
    result = run.end(0, "ESC in a folder without figures")
    run.check_window_gone("ESC in a folder without figures")
    last_message(run, result, "prismel: cannot open input file <lsphe04.dta>: No such file or directory",
                 "a folder without figures")


def case_full_buffer(run):
    run.session.send(b"\rabc")
    result = run.end(1, "a full line buffer")
    last_message(run, result, "Can't continue. Increase value of MAX_LINE", "a full line buffer")
    assert not run.xs.windows_named_prismel(), "expected the window to be closed"


def case_nearly_full_buffer(run):
    run.open_window()
    # The figure's line from the centre to the upper right has to be drawn.
    drawn = wait_until(lambda: run.xs.x.picture(run.win).page().span(100, 180), 20, 0.1)
    assert drawn, "expected the figure's line to be drawn"
    run.xs.press("Escape")
    quiet_end(run, "ESC with a nearly full line buffer")


def case_window_close(run):
    run.open_window()
    run.xs.x.request_close(run.win)
    quiet_end(run, "closing the window")


def destroy_window(run, win):
    """True when this client destroyed the window; False when it was gone already."""
    try:
        run.xs.x.destroy(win)
        return True
    except XError as e:
        assert e.code == BAD_WINDOW, f"could not destroy the window: {e}"
        return False


def case_window_destroyed(run):
    # Another client destroys the window outright as soon as it has its title,
    # which may be before SDL has it on the screen (no window manager asks
    # first). The program ends as a close request ends it. SDL may replace its
    # first window by another one for the renderer: then that one is taken.
    run.session.send(b"\rabc")
    end = time.monotonic() + 30
    while True:
        wins = wait_until(run.xs.windows_named_prismel, max(end - time.monotonic(), 0), 0.001)
        assert wins, "expected a window named PRISMEL"
        run.win = wins[0]
        if destroy_window(run, run.win):
            break
    quiet_end(run, "the window destroyed as it opens")


def case_window_destroyed_still(run):
    # The same once the picture stands still: nothing is drawn any more, so no
    # request of the program's fails; only the window's loss can end it.
    run.open_window()
    assert wait_until(lambda: run.xs.x.picture(run.win).page().lit() > 1000, 20, 0.1), (
        "expected the first figure in the window")
    time.sleep(0.5)
    destroy_window(run, run.win)
    quiet_end(run, "the window destroyed while the picture stands still")


def case_sigint(run):
    run.open_window()
    run.session.send(b"\x03")  # Ctrl-C on the terminal
    quiet_end(run, "Ctrl-C in the terminal")


def case_sigterm(run):
    run.open_window()
    os.kill(run.session.program_pid(), signal.SIGTERM)
    quiet_end(run, "SIGTERM")


def case_second_signal(run):
    run.open_window()
    # With the X server stopped the program cannot finish its way out: the
    # first Ctrl-C asks it to end, the second must end it at once.
    run.xs.pause()
    try:
        run.session.send(b"\x03")
        time.sleep(1.5)
        if not run.session.running():
            raise Skipped("the program ended on the first signal; it cannot be made to hang")
        run.session.send(b"\x03")
        result = run.session.finish(10)
    finally:
        run.xs.resume()
    check_clean_end(result, 128 + signal.SIGINT, "a second Ctrl-C")


# A signal sent by another process; the status the shell sees afterwards.
ENDING_SIGNALS = {
    "sigquit": (signal.SIGQUIT, 128 + signal.SIGQUIT),
    "sigpipe": (signal.SIGPIPE, 128 + signal.SIGPIPE),
    "sigabrt": (signal.SIGABRT, 128 + signal.SIGABRT),
    "sigsegv": (signal.SIGSEGV, 128 + signal.SIGSEGV),
    "sigusr1": (signal.SIGUSR1, 128 + signal.SIGUSR1),
    "sigalrm": (signal.SIGALRM, 128 + signal.SIGALRM),
    "sighup": (signal.SIGHUP, 0),  # asks the program to end, as ESC does
}


def signal_case(name, in_window):
    sig, status = ENDING_SIGNALS[name]

    def body(run):
        if in_window:
            run.open_window()
        os.kill(run.session.program_pid(), sig)
        run.end(status, f"{signal.Signals(sig).name} {'in the window' if in_window else 'at the help page'}")
        if in_window:
            run.check_window_gone("after the signal")
    return body


def check_cooked(run, what):
    lflag = run.session.terminal_modes()
    assert lflag & termios.ICANON and lflag & termios.ECHO, (
        f"{what}: expected the terminal back in line mode with echo")


def stop_and_continue(run, stop_signal, what):
    """Stops the program, checks the terminal is handed back, brings it back as fg does and
    checks it is taken again."""
    pid = run.session.program_pid()
    os.kill(pid, stop_signal)
    assert wait_until(lambda: run.session.program_state(pid) == "T", 10), (
        f"{what}: expected the program to stop")
    check_cooked(run, f"{what}, while stopped")
    run.session.send(b"\n")  # the shell's fg
    assert wait_until(lambda: run.session.program_state(pid) not in ("T", None), 10), (
        f"{what}: expected the program to go on")
    assert wait_until(lambda: not run.session.terminal_modes() & (termios.ICANON | termios.ECHO),
                      10), f"{what}: expected the terminal raw again after the continue"


def sigpipe_from_print_screen():
    """prismel | head -c 10: the help page fills the pipe's reader, which is gone by the
    time Print Screen's message is written."""
    with XServer() as xs, tempfile.TemporaryDirectory() as tmp:
        wrapper = os.path.join(tmp, "piped")
        with open(wrapper, "w") as f:
            # The reader takes a little and leaves only when told, so that the help page
            # always fits in the pipe and only Print Screen's message meets no reader.
            f.write('#!/bin/sh\n{ "$PRISMEL_PIPED"; echo $? >"$PRISMEL_STATUS"; } | '
                    '{ head -c 10 >/dev/null; while [ ! -e "$PRISMEL_GO" ]; do sleep 0.05; done; '
                    ': >"$PRISMEL_GONE"; }\n')
        os.chmod(wrapper, 0o755)
        status_file = os.path.join(tmp, "status")
        go, gone = os.path.join(tmp, "go"), os.path.join(tmp, "gone")
        shots = os.path.join(tmp, "shots")
        shutil.copytree(FIGURES, shots)
        session = Session(wrapper, shots, dict(xs.env, PRISMEL_PIPED=PRISMEL,
                                                PRISMEL_STATUS=status_file,
                                                PRISMEL_GO=go, PRISMEL_GONE=gone))
        try:
            session.send(b"\r")  # the help page went into the pipe; its key comes from here
            win = xs.find_window()
            open(go, "w").close()
            deadline = time.monotonic() + 10
            while not os.path.exists(gone) and time.monotonic() < deadline:
                time.sleep(0.05)
            assert os.path.exists(gone), "the pipe's reader did not leave"
            time.sleep(0.2)  # the reader's process is gone, not only its last command
            xs.focus(win)
            xs.press("Print")
            result = session.finish()
        finally:
            if session.status is None:
                session.kill()
        check_clean_end(result, 0, "SIGPIPE from Print Screen's message")
        with open(status_file) as f:
            status = int(f.read())
        assert status == 128 + signal.SIGPIPE, (
            f"expected the viewer to end by SIGPIPE (status {128 + signal.SIGPIPE}), got {status}")
        assert any(n.startswith("lsphe04-") and n.endswith(".png") for n in os.listdir(shots)), (
            "expected the picture saved before the message failed")


def case_stop_at_help(run):
    stop_and_continue(run, signal.SIGTSTP, "SIGTSTP at the help page")
    run.session.send(b"\x1b")  # read at once, without Enter, and not echoed
    result = run.end(0, "ESC after a stop and continue")
    # Only the line end typed for fg, echoed while the terminal was the shell's.
    assert run.after_help(result) == "\n", (
        f"expected nothing after the help page, got {run.after_help(result)!r}")


def case_stop_in_window(run):
    run.open_window()
    for sig in (signal.SIGTSTP, signal.SIGTTOU):
        stop_and_continue(run, sig, f"{signal.Signals(sig).name} in the window")
    run.xs.press("Escape")
    result = run.end(0, "ESC after stops and continues")
    run.check_window_gone("ESC after stops and continues")
    assert run.after_help(result) == "\n\n", (
        f"expected only the two line ends typed for fg, got {run.after_help(result)!r}")


CASES = {
    "esc": (case_esc, True, None),
    "early_esc": (case_early_esc, True, None),
    "one_window": (case_one_window, True, None),
    "sigint_at_help": (case_sigint_at_help, True, None),
    "alt_key_at_help": (case_alt_key_at_help, True, None),
    "no_display": (case_no_display, False, None),
    "dead_display": (case_dead_display, False, None),
    "load_error": (case_load_error, True, "5\n5\n1 2"),
    "no_figures": (case_no_figures, True, ""),
    "figures_beside_program": (case_figures_beside_program, True, ""),
    "full_buffer": (case_full_buffer, True, two_point_figure(14999)),
    "nearly_full_buffer": (case_nearly_full_buffer, True, two_point_figure(14998)),
    "window_close": (case_window_close, True, None),
    "window_destroyed": (case_window_destroyed, True, None),
    "window_destroyed_still": (case_window_destroyed_still, True, None),
    "sigint": (case_sigint, True, None),
    "sigterm": (case_sigterm, True, None),
    "second_signal": (case_second_signal, True, None),
    "stop_at_help": (case_stop_at_help, False, None),
    "stop_in_window": (case_stop_in_window, True, None),
}
for _name in ENDING_SIGNALS:
    CASES[_name + "_at_help"] = (signal_case(_name, False), False, None)
    CASES[_name + "_in_window"] = (signal_case(_name, True), True, None)


def main():
    if CASE == "sigpipe_print_screen":
        return sigpipe_from_print_screen()
    body, needs_x, figure = CASES[CASE]
    figures = figure_dir(figure) if figure is not None else FIGURES
    # A program with no figures beside it, where it finds none anywhere.
    lone = tempfile.mkdtemp(prefix="prismel-e2e-lone-") if CASE == "no_figures" else None
    program = PRISMEL
    if lone:
        program = os.path.join(lone, "prismel")
        shutil.copy(PRISMEL, program)
    run = None
    try:
        run = Run(needs_x, figures, {"DISPLAY": dead_display()} if CASE == "dead_display" else None,
                  program)
        body(run)
    finally:
        if run:
            run.close()
        if figures != FIGURES:
            shutil.rmtree(figures, ignore_errors=True)
        if lone:
            shutil.rmtree(lone, ignore_errors=True)


if __name__ == "__main__":
    run_test(main)
