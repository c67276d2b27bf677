"""mornbellctl security: the status never shows a secret, set refuses what
the security page refuses and stores nothing then, reset is the way back
when the stored password is lost. The older pairs come from the
independent encoder in tests/fixtures."""
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
from mornbell_env import ROOT_KEY, Sandbox  # noqa: E402
from make_security_fixtures import scramble  # noqa: E402

PASSWORD = "_Setup_Security_Password"


class SecurityCli(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()

    def tearDown(self):
        self.box.cleanup()

    def status(self):
        r = self.box.ctl("security", "status")
        return json.loads(r.stdout)

    def set(self, *args, stdin="secret\nŁódź\n"):
        return self.box.ctl("security", "set", *args, check=False, input_text=stdin)

    def test_set_stores_protected_and_status_shows_no_secret(self):
        self.assertEqual(self.status(), {"mode": 0, "minutes": 10, "question": "",
                                         "password": "none", "answer": "none"})
        r = self.set("--mode", "3", "--minutes", "5", "--question", "Where?")
        self.assertEqual(r.returncode, 0, r.stderr)
        status = self.status()
        self.assertEqual(status, {"mode": 3, "minutes": 5, "question": "Where?",
                                  "password": "protected", "answer": "protected"})
        stored = self.box.setting(PASSWORD)
        self.assertTrue(stored.startswith("MBS1:"))
        self.assertNotIn("secret", stored)
        for text in (self.box.ctl("settings", "export").stdout,
                     self.box.ctl("security", "status").stdout):
            self.assertNotIn("secret", text)
            self.assertNotIn("Łódź", text)

    def test_refused_settings_store_nothing(self):
        self.assertEqual(self.set("--mode", "1", "--question", "q").returncode, 0)
        before = self.box.ctl("settings", "export").stdout
        cases = [
            (["--mode", "2", "--question", "q"], "x" * 301 + "\na\n", "300 characters"),
            (["--mode", "1", "--question", "q"], "\na\n", "empty"),
            (["--mode", "2", "--question", "q"], "pw\n\n", "answer is empty"),
            (["--mode", "2", "--question", ""], "pw\na\n", "question or the answer"),
            (["--mode", "2"], "pw\na\n", "question or the answer"),
            (["--mode", "5", "--question", "q"], "pw\na\n", "0, 1, 2 or 3"),
            (["--mode", "3", "--minutes", "ten", "--question", "q"], "pw\na\n", "--minutes"),
            (["--question", "q"], "pw\na\n", "--mode"),
            (["--mode", "2", "--question", "q", "extra"], "pw\na\n", "extra"),
            (["--mode", "2", "--question", "q", "--answer-too"], "pw\na\n", "unknown"),
        ]
        for args, stdin, why in cases:
            with self.subTest(args=args, why=why):
                r = self.set(*args, stdin=stdin)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(why.split()[0], r.stderr)
                self.assertEqual(self.box.ctl("settings", "export").stdout, before)
        # 300 characters of two bytes each are within the limit.
        self.assertEqual(self.set("--mode", "2", "--question", "q",
                                  stdin="ł" * 300 + "\na\n").returncode, 0)

    def test_older_forms_and_a_lost_key(self):
        # ASCII, so that the scrambled bytes pass the command line unchanged.
        value, key = scramble(b"Tr0ub4dor", [3, 0, 9, 1])
        self.box.ctl("settings", "set", ROOT_KEY, PASSWORD, value.decode())
        self.box.ctl("settings", "set", ROOT_KEY, PASSWORD + "2", key.decode())
        self.box.ctl("settings", "set", ROOT_KEY, "_Setup_Security_Odpowiedz", "by hand")
        status = self.status()
        self.assertEqual(status["password"], "scrambled")
        self.assertEqual(status["answer"], "plain")

        self.assertEqual(self.set("--mode", "2", "--question", "q").returncode, 0)
        os.remove(os.path.join(self.box.env["XDG_CONFIG_HOME"], "Kestrowan", "private",
                               "secret.key"))
        status = self.status()
        self.assertEqual(status["password"], "unrecoverable")
        self.assertEqual(status["answer"], "unrecoverable")
        self.assertEqual(status["mode"], 2)

        r = self.box.ctl("security", "reset")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.status()["password"], "none")
        self.assertEqual(self.status()["mode"], 0)

    def test_an_unreadable_value_is_an_error_not_mode_0(self):
        self.assertEqual(self.set("--mode", "2", "--question", "q").returncode, 0)
        self.box.ctl("settings", "set", ROOT_KEY, PASSWORD, "x" * 9000)
        r = self.box.ctl("security", "status", check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn(PASSWORD, r.stderr)
        self.assertIn("stays locked", r.stderr)

    def test_lock_needs_a_running_copy(self):
        r = self.box.ctl("security", "lock", check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("not running", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
