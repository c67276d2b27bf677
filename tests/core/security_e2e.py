"""The security lock on a private X server with openbox and a tray host:
with mode 2 set by mornbellctl, a tray click, a second start and a
new-mail restore each bring the password window, never the tabs; the
right password shows them, and mornbellctl security lock hides them."""
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "mail"))
from mornbell_env import ROOT_KEY, TrayDesktopCase, embedded_icon, wait_for  # noqa: E402
from scripted_pop3_peer import ScriptedPop3  # noqa: E402

MAIN = "^Mornbell  "
PASSWORD_WINDOW = "^Mornbell$"


class SecurityLockEndToEnd(TrayDesktopCase):
    def setUp(self):
        super().setUp()
        self.peer = ScriptedPop3("normal")
        self.shots = os.environ.get("MORNBELL_SCREENSHOT_DIR")

    def tearDown(self):
        super().tearDown()
        self.peer.stop()

    def main_shown(self):
        return self.box.visible_windows(MAIN)

    def password_window(self):
        return self.box.visible_windows(PASSWORD_WINDOW)

    def shot(self, name):
        if self.shots:
            time.sleep(0.5)
            self.x.screenshot(os.path.join(self.shots, name))

    def cancel_password_window(self):
        window = wait_for(self.password_window, timeout=20)
        self.assertTrue(window, "the password window came")
        self.assertFalse(self.main_shown(), "the tabs stay hidden behind it")
        # Real key events to the focused window: a synthetic one sent to the
        # window can reach the next dialog as well.
        self.box.xdotool("windowactivate", "--sync", window[0], "key", "Escape")
        self.assertTrue(wait_for(lambda: not self.password_window(), timeout=10))
        time.sleep(0.5)
        self.assertFalse(self.main_shown(), "cancelled: still hidden")

    def click_icon(self, done):
        x, y, w, h = wait_for(lambda: embedded_icon(self.box.env), timeout=30)
        for _ in range(5):
            self.box.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
            if wait_for(done, timeout=8):
                return True
        return False

    def test_every_way_in_asks_for_the_password(self):
        r = self.box.ctl("security", "set", "--mode", "2", "--question", "Where?",
                         input_text="secret\nŁódź\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.box.ctl("settings", "set", ROOT_KEY, "_Setup_Email_More_RestoreWindowOnNewMail",
                     "1")
        self.proc = self.box.start()
        self.assertTrue(wait_for(lambda: embedded_icon(self.box.env), timeout=30))
        time.sleep(1)
        self.assertFalse(self.main_shown())

        # A tray click.
        self.assertTrue(self.click_icon(self.password_window), "a tray click asks")
        self.shot("password_window.png")
        self.cancel_password_window()

        # A second start asks the first copy to show itself.
        second = self.box.start()
        self.assertEqual(second.wait(30), 0)
        self.cancel_password_window()

        # New mail with "restore the window on new mail".
        r = self.box.ctl("mail", "add-account", "--email", "lock@example.org", "--short-name",
                         "lock", "--server", "127.0.0.1", "--port", str(self.peer.port),
                         "--security", "none", "--login", "lock", "--enable", "--interval",
                         "3600", "--password-stdin", input_text="pw\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        window = wait_for(self.password_window, timeout=40)
        self.assertTrue(window, "the new-mail restore asks: %r" % self.peer.received)
        self.assertFalse(self.main_shown())

        # The right password brings the window up on the e-mail tab.
        self.box.xdotool("windowactivate", "--sync", window[0], "type", "--delay", "50",
                         "secret")
        self.box.xdotool("key", "Return")
        self.assertTrue(wait_for(self.main_shown, timeout=15), "the right password lets in")
        self.shot("unlocked.png")

        # Locked from outside: the window goes.
        r = self.box.ctl("security", "lock")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(wait_for(lambda: not self.main_shown(), timeout=10))
        self.assertEqual(self.box.stop(self.proc), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
