"""mornbellctl mail: accounts written as the account dialog writes them,
then checks and fetches against Dovecot and against a scripted peer."""
import json
import os
import stat
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
from dovecot_fixture import DovecotPop3  # noqa: E402
from mornbell_env import BIN, Sandbox  # noqa: E402
from pop3_fixture_messages import messages  # noqa: E402
from scripted_pop3_peer import MESSAGES as PEER_MESSAGES, ScriptedPop3  # noqa: E402

ACCOUNTS = "Software\\Kestrowan\\Mornbell\\EmailAccounts"


class MailCli(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.msgs = messages()
        cls.server = DovecotPop3(cls.msgs).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()

    def setUp(self):
        self.box = Sandbox()

    def tearDown(self):
        self.box.cleanup()

    def ctl(self, *args, password=None, trust=True, binary=False):
        env = dict(self.box.env)
        if trust:
            env["SSL_CERT_FILE"] = self.server.cert_file
        return subprocess.run([os.path.join(BIN, "mornbellctl"), *args], env=env,
                              input=(password + "\n").encode() if password is not None else b"",
                              capture_output=True, timeout=120)

    def add(self, *extra, password=None, email="alice@example.org", short="work",
            server="127.0.0.1"):
        r = self.ctl("mail", "add-account", "--email", email, "--short-name", short,
                     "--server", server, "--password-stdin", *extra,
                     password=self.server.password if password is None else password)
        self.assertEqual(r.returncode, 0, r.stderr)
        return int(r.stdout)

    def value(self, n, suffix):
        return self.box.setting("_Setup_Email_Konto%d_%s" % (n, suffix), key=ACCOUNTS)

    def test_add_account_stores_the_dialog_values_and_a_protected_password(self):
        n = self.add("--port", str(self.server.tls_port), "--enable", "--login", "alice")
        self.assertEqual(n, 0)
        self.assertEqual(self.value(0, "sLogin"), "alice")
        self.assertEqual(self.value(0, "sEmail"), "alice@example.org")
        self.assertEqual(self.value(0, "iSecurity"), "2")
        self.assertEqual(self.value(0, "bEnable"), "1")
        self.assertEqual(self.value(0, "iCoIleSekund"), "120")
        self.assertEqual(self.value(0, "bUseCustomLogin"), "1")
        stored = self.value(0, "sPassword")
        self.assertTrue(stored.startswith("MBS1:"), stored)
        self.assertNotIn(self.server.password, stored)
        self.assertEqual(self.value(0, "sPassword2"), "")
        key_dir = os.path.join(self.box.env["XDG_CONFIG_HOME"], "Kestrowan", "private")
        self.assertEqual(stat.S_IMODE(os.stat(key_dir).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(key_dir, "secret.key")).st_mode),
                         0o600)
        r = self.ctl("--json", "mail", "accounts")
        self.assertEqual(r.returncode, 0)
        self.assertNotIn(self.server.password.encode(), r.stdout)
        accounts = json.loads(r.stdout)["accounts"]
        self.assertEqual(accounts[0]["security"], "tls")
        self.assertEqual(accounts[0]["port"], self.server.tls_port)
        # New accounts propose TLS on connect and its port.
        self.add(email="b@example.org", short="b")
        self.assertEqual(self.value(1, "iPort"), "995")

    def test_a_second_account_for_one_mailbox_is_refused(self):
        self.add("--port", str(self.server.tls_port))
        for extra, email in ((["--port", str(self.server.tls_port)], "alice@example.net"),
                             (["--port", str(self.server.tls_port), "--login", "alice"],
                              "other@example.org")):
            r = self.ctl("mail", "add-account", "--email", email, "--short-name", "again",
                         "--server", "127.0.0.1", "--password-stdin", *extra,
                         password=self.server.password)
            self.assertEqual(r.returncode, 1, extra)
            self.assertIn(b"account 0 (work, alice@example.org) already checks this mailbox",
                          r.stderr)
        self.assertIsNone(self.value(1, "bEnable"))

    def test_bad_arguments_write_nothing(self):
        cases = [
            ["mail", "add-account", "--email", "no-at-sign", "--short-name", "s", "--server",
             "h", "--password-stdin"],
            ["mail", "add-account", "--email", "a@b", "--short-name", "s", "--server", "h"],
            ["mail", "add-account", "--email", "a@b", "--short-name", "s", "--server", "h",
             "--password-stdin", "--security", "ssl3"],
            ["mail", "add-account", "--email", "a@b", "--server", "h", "--password-stdin"],
            ["mail", "check"],
            ["mail", "fetch", "0", "zero"],
            ["mail", "frobnicate"],
        ]
        for args in cases:
            r = self.ctl(*args, password="pw")
            self.assertEqual(r.returncode, 2, args)
            self.assertEqual(r.stdout, b"", args)
        self.assertIsNone(self.value(0, "bEnable"))

    def test_check_lists_the_headers_over_tls(self):
        self.add("--port", str(self.server.tls_port))
        r = self.ctl("--json", "mail", "check", "work")
        self.assertEqual(r.returncode, 0, r.stderr)
        doc = json.loads(r.stdout)
        self.assertEqual(doc["count"], len(self.msgs))
        first = doc["messages"][0]
        self.assertEqual(first["number"], 1)
        self.assertEqual(first["size"], len(self.msgs[0]))
        self.assertEqual(first["from"], "Alice Example <alice@example.org>")
        self.assertEqual(first["subject"], "Hello there")
        self.assertEqual(first["date"], "Mon, 2 Dec 2024 10:00:00 +0100")
        self.assertEqual(first["messageId"], "<m1@example.org>")
        self.assertTrue(first["uidl"])
        self.assertEqual([m["size"] for m in doc["messages"]], [len(m) for m in self.msgs])
        self.assertEqual(doc["messages"][2]["subject"], "Grüße", "encoded words are decoded")
        text = self.ctl("mail", "check", "0")
        self.assertEqual(text.returncode, 0)
        self.assertIn(b"Hello there", text.stdout)

    def test_fetch_is_byte_exact_with_stls(self):
        self.add("--port", str(self.server.port), "--security", "stls")
        for n, want in enumerate(self.msgs, start=1):
            r = self.ctl("mail", "fetch", "0", str(n))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, want, n)
        r = self.ctl("mail", "fetch", "0", "99")
        self.assertEqual(r.returncode, 1)

    def test_unverified_certificate_and_wrong_password_fail(self):
        self.add("--port", str(self.server.tls_port))
        r = self.ctl("mail", "check", "0", trust=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"certificate", r.stderr)
        # One mailbox is one account: the others name the server or the port
        # otherwise.
        self.add("--port", str(self.server.tls_port), "--no-verify", "--login", "alice",
                 email="c@x", short="lax", server="localhost")
        r = self.ctl("mail", "check", "lax", trust=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.add("--port", str(self.server.port), "--security", "stls", "--login", "alice",
                 password="wrong", email="d@x", short="bad")
        r = self.ctl("mail", "check", "bad")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"code 1326", r.stderr)
        self.assertIn(b"-ERR", r.stderr)


class PlainServer(unittest.TestCase):
    """Dovecot without TLS, and an account stored before the security choice
    existed (no iSecurity value) on the plain port."""

    @classmethod
    def setUpClass(cls):
        cls.msgs = messages()
        cls.server = DovecotPop3(cls.msgs, tls=False).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()

    def setUp(self):
        self.box = Sandbox()
        values = {"bEnable": "1", "iCoIleSekund": "120", "iPort": str(self.server.port),
                  "sLogin": self.server.user, "sEmail": "alice@example.org",
                  "sShortName": "old", "sPassword": self.server.password,
                  "sPOP3server": "127.0.0.1"}
        for suffix, text in values.items():
            self.box.ctl("settings", "set", ACCOUNTS, "_Setup_Email_Konto0_" + suffix, text)

    def tearDown(self):
        self.box.cleanup()

    def test_no_stls_keeps_the_password_and_says_how_to_allow_plain(self):
        accounts = json.loads(self.box.ctl("--json", "mail", "accounts").stdout)["accounts"]
        self.assertEqual(accounts[0]["security"], "stls")
        r = self.box.ctl("mail", "check", "0", check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("The server does not offer STLS", r.stderr)
        self.assertIn('To allow an unencrypted connection for this account, choose '
                      '"None (not encrypted)" under "Security:"', r.stderr)
        self.assertNotIn("user=<%s>" % self.server.user, self.server.log(),
                         "the password was never sent")
        self.box.ctl("settings", "set", ACCOUNTS, "_Setup_Email_Konto0_iSecurity", "0")
        r = self.box.ctl("--json", "mail", "check", "0")
        self.assertEqual(json.loads(r.stdout)["count"], len(self.msgs))
        self.assertIn("user=<%s>" % self.server.user, self.server.log())


class ScriptedPeer(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.peer = None

    def tearDown(self):
        if self.peer:
            self.peer.stop()
        self.box.cleanup()

    def start(self, mode, password="pw"):
        self.peer = ScriptedPop3(mode)
        r = subprocess.run([os.path.join(BIN, "mornbellctl"), "mail", "add-account", "--email",
                            "u@example.org", "--short-name", "s", "--server", "127.0.0.1",
                            "--port", str(self.peer.port), "--security", "none",
                            "--password-stdin"], env=self.box.env, input=(password + "\n").encode(),
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)

    def run_ctl(self, *args):
        t0 = time.monotonic()
        r = subprocess.run([os.path.join(BIN, "mornbellctl"), *args], env=self.box.env,
                           capture_output=True, timeout=120)
        return r, time.monotonic() - t0

    def test_silence_times_out(self):
        self.start("silent")
        r, took = self.run_ctl("mail", "check", "0", "--timeout", "1")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"code 10060", r.stderr)
        self.assertLess(took, 8)

    def test_one_byte_at_a_time(self):
        self.start("bytewise")
        r, _ = self.run_ctl("mail", "fetch", "0", "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, PEER_MESSAGES[0])

    def test_err_to_retr_is_seen_at_once(self):
        self.start("err-retr")
        r, took = self.run_ctl("mail", "fetch", "0", "1", "--timeout", "30")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"-ERR message is locked", r.stderr)
        self.assertLess(took, 10, "no waiting for a time-out")

    def test_absurd_counts_and_sizes_are_not_trusted(self):
        self.start("absurd")
        r, _ = self.run_ctl("--json", "mail", "check", "0")
        self.assertEqual(r.returncode, 0, r.stderr)
        doc = json.loads(r.stdout)
        self.assertEqual(doc["count"], 2147483647)
        self.assertEqual([m["number"] for m in doc["messages"]], [1, 2])
        self.assertEqual(doc["messages"][0]["size"], 4294967295)
        r, _ = self.run_ctl("mail", "fetch", "0", "2")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, PEER_MESSAGES[1])

    def test_dropped_connection_mid_message(self):
        self.start("drop")
        r, _ = self.run_ctl("mail", "fetch", "0", "2", "--timeout", "30")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"code 10054", r.stderr)
        self.assertEqual(r.stdout, b"", "nothing half-written")

    def test_long_password_keeps_its_line_end(self):
        password = "p" * 290
        self.start("normal", password=password)
        r, _ = self.run_ctl("mail", "check", "0")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"PASS " + password.encode(), self.peer.received)
        self.assertIn(b"STAT", self.peer.received, "the next command was understood")


if __name__ == "__main__":
    unittest.main(verbosity=2)
