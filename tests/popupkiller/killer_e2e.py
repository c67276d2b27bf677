"""The window killer in the running program on a private X server: test
windows of other programs (one process each) close when their titles are on
the kill list, and everything else stays."""
import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import (BINARY_DIR, ROOT_KEY, Sandbox, TrayDesktopCase, Xvfb,  # noqa: E402
                          embedded_icon, wait_for, window_tree)

KILL_KEY = ROOT_KEY + "\\WindowsToKill"
CONFIRM_KEY = ROOT_KEY + "\\Confirmations"
TRAY_KEY = ROOT_KEY + "\\TrayMenu"
WINDOW = os.path.join(BINARY_DIR, "tests", "killer_test_window")


class TestWindow:
    """One killer_test_window process; its output lines are collected."""

    def __init__(self, env, *args):
        self.proc = subprocess.Popen([WINDOW, *args], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        first = self.proc.stdout.readline().split()
        if len(first) != 2 or first[0] != "ready":
            raise AssertionError("test window did not start: %r" % first)
        self.id = int(first[1], 16)
        self.title = args[args.index("--title") + 1] if "--title" in args else "test window"
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def deleted(self):
        return any(line.startswith("delete ") for line in self.lines)

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(10)
        self.reader.join(5)
        self.proc.stdout.close()


def in_tree(env, window):
    """The window is in the server's tree (a gone program's id is handed to
    the next one, so the title must match too)."""
    head = '0x%x "%s"' % (window.id, window.title)
    return any(line.strip().startswith(head) for line in window_tree(env))


class KillerCase:
    """Shared steps; mixed into the cases with and without a window manager."""

    def configure(self, **values):
        defaults = {"ENABLED": "1", "HOW_OFTEN": "1", "_ENABLE_IE": "1",
                    "_ENABLE_Netscape": "1", "_ENABLE_user": "1", "_CLASS_user": "r"}
        defaults.update(values)
        for name, value in defaults.items():
            self.box.ctl("settings", "set", KILL_KEY, name, value)
        for text in ("casino", "Mornbell", "panel"):
            self.box.ctl("killer", "add", text)
        self.box.ctl("killer", "add", "Casino", "--exact")

    def open(self, *args):
        w = TestWindow(self.box.env, *args)
        self.windows.append(w)
        return w

    def browser(self, title, *more):
        return self.open("--instance", "chromium", "--class", "Chromium", "--title", title,
                         *more)

    def killed(self):
        return int(self.box.setting("NO_OF_KILLED", KILL_KEY) or "0")

    def assertKilled(self, n):
        # The count is stored after the close request, which the window may
        # see first; a busy disk widens that gap.
        wait_for(lambda: self.killed() >= n, timeout=10)
        self.assertEqual(self.killed(), n)

    def wait_started(self):
        # The engine runs once the program's window exists.
        self.assertTrue(wait_for(lambda: self.box.xdotool("search", "--class", "mornbell"),
                                 timeout=30), "the program started")
        time.sleep(1.5)

    def passes(self, n=3):
        time.sleep(n * 1.0 + 0.5)

    def exactly_listed_close(self):
        closing = [
            self.browser("Best casino bonus - Chromium"),
            self.browser("Casino - Chromium"),
            self.open("--instance", "Navigator", "--class", "firefox-esr", "--title",
                      "casino \u2014 Mozilla Firefox"),
            # Untyped, Latin-1 title only.
            self.browser("casino caf\u00e9", "--type", "none", "--latin1"),
        ]
        staying = [
            self.browser("Casino games - Chromium"),
            self.browser("casino", "--type", "dialog"),
            self.browser("casino", "--type", "splash"),
            self.browser("casino", "--size", "1000x700"),
            self.open("--instance", "xedit", "--class", "Xedit", "--title", "casino notes"),
        ]
        no_protocol = self.browser("casino without protocol", "--no-protocol")
        staying.append(no_protocol)
        self.assertTrue(wait_for(lambda: all(w.deleted() for w in closing), timeout=15),
                        [w.lines for w in closing])
        self.passes()
        for w in staying:
            self.assertFalse(w.deleted(), w.proc.args)
            self.assertTrue(w.alive(), w.proc.args)
            self.assertTrue(in_tree(self.box.env, w), w.proc.args)
        for w in closing:
            self.assertEqual(w.proc.wait(5), 0)
            self.assertTrue(wait_for(lambda: not in_tree(self.box.env, w), timeout=5), w.proc.args)
        self.assertKilled(len(closing))
        # The program's own windows and the tray stay though the user's
        # class and entries match them.
        self.assertEqual(self.proc.poll(), None)
        self.assertTrue(self.box.xdotool("search", "--class", "mornbell"))


class WithWindowManager(KillerCase, TrayDesktopCase):
    def setUp(self):
        super().setUp()
        self.windows = []

    def tearDown(self):
        for w in self.windows:
            w.stop()
        super().tearDown()

    def test_exactly_the_listed_windows_close(self):
        self.configure(Dont_kill_big_window_enable="1", Dont_kill_big_window_x="800",
                       Dont_kill_big_window_y="600")
        self.proc = self.box.start()
        self.wait_started()
        self.exactly_listed_close()
        self.assertTrue(self.x.tray_manager(), "trayer still runs")

    def test_held_shift_spares_and_a_retitled_window_closes(self):
        self.configure(TEMP_disable_key_enabled="1", TEMP_disable_key="2")
        self.proc = self.box.start()
        self.wait_started()
        self.box.xdotool("keydown", "shift")
        try:
            spared = self.browser("casino spared")
            self.passes()
        finally:
            self.box.xdotool("keyup", "shift")
        self.passes()
        self.assertFalse(spared.deleted(), "spared while it exists")
        later = self.browser("casino later")
        renamed = self.browser("Loading...", "--retitle", "2500", "casino renamed")
        self.assertTrue(wait_for(later.deleted, timeout=10))
        self.assertTrue(wait_for(renamed.deleted, timeout=15), renamed.lines)
        self.assertIn("retitled", renamed.lines)
        self.assertFalse(spared.deleted())
        self.assertKilled(2)

    def test_an_entry_added_from_outside_is_used_without_a_restart(self):
        self.configure()
        self.proc = self.box.start()
        self.wait_started()
        poker = self.browser("poker night - Chromium")
        self.passes(2)
        self.assertFalse(poker.deleted())
        self.box.ctl("killer", "add", "poker")
        self.assertTrue(wait_for(poker.deleted, timeout=10), "the running copy read the list")

    def test_kill_all_closes_only_browser_windows_opened_later(self):
        self.configure()
        self.box.ctl("settings", "set", CONFIRM_KEY, "_DONT_INFORM_about_popupkiller_killall_", "1")
        self.box.ctl("settings", "set", TRAY_KEY, "0_ID", "32771")  # only Exit below
        before = self.browser("News - Chromium")
        self.proc = self.box.start()
        icon = wait_for(lambda: embedded_icon(self.box.env), timeout=30)
        self.assertTrue(icon)
        self.wait_started()
        x, y, w, h = icon
        centre = (x + w // 2, y + h // 2)
        menus_before = set(self.box.xdotool("search", "--onlyvisible", "--class", "mornbell"))
        for _ in range(5):
            self.box.xdotool("mousemove", str(centre[0]), str(centre[1]), "click", "3")
            if wait_for(lambda: set(self.box.xdotool("search", "--onlyvisible", "--class",
                                                     "mornbell")) - menus_before, timeout=5):
                break
        # From below: Exit, the separator, the kill-all entry.
        self.box.xdotool("key", "--delay", "150", "Up", "Up", "Return")
        time.sleep(0.5)
        self.passes()
        new_browser = self.browser("Anything at all - Chromium")
        other = self.open("--instance", "xedit", "--class", "Xedit", "--title", "notes")
        dialog = self.browser("Save as", "--type", "dialog")
        self.assertTrue(wait_for(new_browser.deleted, timeout=10), "a new browser window closes")
        self.passes()
        self.assertFalse(before.deleted(), "the window open before stays")
        self.assertFalse(other.deleted())
        self.assertFalse(dialog.deleted())
        self.assertKilled(1)


class WithoutWindowManager(KillerCase, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(window_manager=False, tray=False)

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.box = Sandbox(self.x.display)
        self.box.ctl("settings", "set", ROOT_KEY, "szLanguagePath",
                     self.box.path("Languages", "English.lan"))
        self.proc = None
        self.windows = []

    def tearDown(self):
        for w in self.windows:
            w.stop()
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.box.cleanup()

    def test_exactly_the_listed_windows_close(self):
        self.configure(Dont_kill_big_window_enable="1", Dont_kill_big_window_x="800",
                       Dont_kill_big_window_y="600")
        self.proc = self.box.start()
        self.wait_started()
        self.exactly_listed_close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
