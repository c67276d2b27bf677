"""mornbellctl changes what the running tray program holds in memory and
tells it over the single-instance socket; the program uses the change at
once, without a restart."""
import os
import socket
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "mail"))
from mornbell_env import TrayDesktopCase, wait_for  # noqa: E402
from scripted_pop3_peer import ScriptedPop3  # noqa: E402


class RunningCopyEndToEnd(TrayDesktopCase):
    TRAY = False

    def setUp(self):
        super().setUp()
        self.peer = ScriptedPop3("normal")

    def tearDown(self):
        super().tearDown()
        self.peer.stop()

    def socket_path(self):
        return os.path.join(self.box.env["XDG_RUNTIME_DIR"], "mornbell", "Mornbell.sock")

    def add_account(self, short, login):
        return self.box.ctl("mail", "add-account", "--email", short + "@example.org",
                            "--short-name", short, "--server", "127.0.0.1", "--port",
                            str(self.peer.port), "--security", "none", "--login", login,
                            "--enable", "--interval", "3600", "--password-stdin",
                            input_text="secret\n")

    def logins(self):
        return [line for line in self.peer.received if line.startswith(b"USER ")]

    def test_an_account_added_from_outside_is_checked_without_a_restart(self):
        self.proc = self.box.start()
        self.assertTrue(wait_for(lambda: self.box.visible_windows("^Mornbell  "), timeout=30))
        self.assertTrue(wait_for(lambda: os.path.exists(self.socket_path()), timeout=10))
        # A client that connects and says nothing holds up nobody.
        silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        silent.connect(self.socket_path())
        time.sleep(3)
        self.assertEqual(self.logins(), [], "no account yet")

        t0 = time.monotonic()
        self.assertEqual(self.add_account("running", "first").returncode, 0)
        self.assertLess(time.monotonic() - t0, 10)
        self.assertTrue(wait_for(lambda: b"USER first" in self.logins(), timeout=30),
                        "the running copy checked the new account: %r" % self.peer.received)
        silent.close()
        self.assertEqual(self.box.stop(self.proc), 0)

        # Without a running copy the change is simply stored.
        r = self.add_account("stored", "second")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        accounts = self.box.ctl("mail", "accounts").stdout
        self.assertIn("running", accounts)
        self.assertIn("stored", accounts)


if __name__ == "__main__":
    unittest.main(verbosity=2)
