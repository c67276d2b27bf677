"""Starts the real tray program with its own HOME on a private X server."""
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import ROOT_KEY, Sandbox, Xvfb, wait_for  # noqa: E402

STEPS = [
    "Initialization...",
    "Checking for other instances...",
    "Loading controls...",
    "Checking for registry and some files...",
    "Socket init...",
    "Creating tabs...",
    "Adding tabs...",
    "Seeking for plugins...",
    "Adding plugins to tabs...",
    "Starting backgrond activity of plugins...",
    "Starting main app...",
]


class StartupEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(window_manager=True)

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.box = Sandbox(self.x.display)
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.box.cleanup()

    def start(self):
        p = self.box.start()
        self.procs.append(p)
        return p

    def window_up(self, title="Mornbell  "):
        return wait_for(lambda: self.box.visible_windows("^" + title), timeout=30)

    def install_language_only(self):
        self.box.ctl("settings", "set", ROOT_KEY, "szLanguagePath",
                     self.box.path("Languages", "English.lan"))

    def test_first_run_then_boot_log(self):
        self.install_language_only()
        p = self.start()
        self.assertTrue(self.window_up(), "main window shown")
        for sub in ("Languages", "Plugins", "Anti_spam_filters", "HTML_files", "email_messages",
                    "Reminders", os.path.join("Reminders", "Old_Reminders")):
            self.assertTrue(os.path.isdir(self.box.path(sub)), sub)
        self.assertEqual(self.box.setting("PATH"), self.box.program)
        self.assertEqual(self.box.setting("_ENABLE_IE", ROOT_KEY + "\\WindowsToKill"), "1")
        self.assertIsNotNone(self.box.ctl("settings", "list", ROOT_KEY + "\\EmailAccounts"))
        self.assertIsNone(self.box.boot_log(), "no boot log before PATH is stored")
        self.assertEqual(self.box.stop(p), 0)

        # The second run knows PATH and logs every step, and "Exit..." at the end.
        p = self.start()
        self.assertTrue(self.window_up())
        self.assertEqual(wait_for(lambda: self.box.boot_log() == STEPS and STEPS),
                         STEPS, self.box.boot_log())
        self.assertEqual(self.box.stop(p), 0)
        self.assertEqual(self.box.boot_log(), STEPS + ["Exit..."])

    def test_without_a_tray_the_window_stays_and_says_why_once(self):
        # This X server has a window manager but no tray host.
        self.install_language_only()
        p = self.start()
        self.assertTrue(self.window_up(), "the window is shown instead of hidden")
        self.assertTrue(wait_for(lambda: self.box.visible_windows("^INFO$"), timeout=10),
                        "the user is told that there is no tray")
        time.sleep(3)
        self.assertTrue(self.box.visible_windows("^Mornbell  "), "it stays open")
        self.assertEqual(len(self.box.visible_windows("^INFO$")), 1, "said once")
        self.assertEqual(self.box.stop(p), 0)

    def test_second_copy_shows_the_first(self):
        self.install_language_only()
        first = self.start()
        windows = self.window_up()
        self.assertTrue(windows)
        self.box.xdotool("windowminimize", "--sync", windows[0])
        self.assertFalse(self.box.visible_windows("^Mornbell  "))
        second = self.start()
        self.assertEqual(second.wait(30), 0)
        self.assertTrue(self.window_up(), "the first copy showed its window again")
        self.assertIsNone(first.poll())
        self.assertEqual(self.box.stop(first), 0)

    def test_stale_lock_never_blocks(self):
        self.install_language_only()
        first = self.start()
        self.assertTrue(self.window_up())
        first.send_signal(signal.SIGKILL)
        first.wait()
        self.assertFalse(wait_for(lambda: not self.box.visible_windows("^Mornbell  ")) is False)
        again = self.start()
        self.assertTrue(self.window_up(), "a new copy starts after a crash")
        self.assertIsNone(again.poll())
        self.assertEqual(self.box.stop(again), 0)

    def test_other_title_starts_fully(self):
        self.install_language_only()
        first = self.start()
        self.assertTrue(self.window_up())
        self.box.ctl("settings", "set", ROOT_KEY, "CURRENT_VERSION", "9.9")
        other = self.start()
        self.assertTrue(self.window_up("Mornbell  9.9"))
        self.assertIsNone(other.poll())
        self.assertEqual(self.box.stop(other), 0)
        self.assertEqual(self.box.stop(first), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
