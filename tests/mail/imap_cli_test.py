"""mornbellctl mail with an IMAP account against Dovecot: the stored values,
check, fetch and check-all with the same JSON as POP3, announcing once
across runs, and deleting nothing that another client flagged."""
import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
from dovecot_fixture import DovecotPop3  # noqa: E402
from mornbell_env import BIN, Sandbox  # noqa: E402
from pop3_fixture_messages import messages  # noqa: E402

ACCOUNTS = "Software\\Kestrowan\\Mornbell\\EmailAccounts"


class ImapCli(unittest.TestCase):
    def setUp(self):
        self.msgs = messages()
        self.server = DovecotPop3(self.msgs, imap=True).start()
        self.box = Sandbox()

    def tearDown(self):
        self.box.cleanup()
        self.server.cleanup()

    def ctl(self, *args, password=None):
        env = dict(self.box.env, SSL_CERT_FILE=self.server.cert_file)
        return subprocess.run([os.path.join(BIN, "mornbellctl"), *args], env=env,
                              input=(password + "\n").encode() if password is not None else b"",
                              capture_output=True, timeout=120)

    def add(self, *extra):
        r = self.ctl("mail", "add-account", "--email", "alice@example.org", "--short-name",
                     "work", "--server", "127.0.0.1", "--login", self.server.user,
                     "--password-stdin", "--protocol", "imap", *extra,
                     password=self.server.password)
        self.assertEqual(r.returncode, 0, r.stderr)
        return int(r.stdout)

    def value(self, n, suffix):
        return self.box.setting("_Setup_Email_Konto%d_%s" % (n, suffix), key=ACCOUNTS)

    def test_stored_values_and_port_defaults(self):
        self.add()
        self.assertEqual(self.value(0, "iProtocol"), "1")
        self.assertEqual(self.value(0, "sImapFolder"), "INBOX")
        self.assertEqual(self.value(0, "iPort"), "993")
        r = self.ctl("mail", "add-account", "--email", "b@example.org", "--short-name", "b",
                     "--server", "localhost", "--password-stdin", "--protocol", "imap",
                     "--security", "stls", "--folder", "Lists/Work", password="pw")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.value(1, "iPort"), "143")
        self.assertEqual(self.value(1, "sImapFolder"), "Lists/Work")
        accounts = json.loads(self.ctl("--json", "mail", "accounts").stdout)["accounts"]
        self.assertEqual([a["protocol"] for a in accounts], ["imap", "imap"])
        self.assertEqual(accounts[1]["folder"], "Lists/Work")
        for bad in (["--protocol", "smtp"], ["--folder", "x"]):
            r = self.ctl("mail", "add-account", "--email", "c@x", "--short-name", "c",
                         "--server", "h", "--password-stdin", *bad, password="pw")
            self.assertEqual(r.returncode, 2, bad)

    def test_check_and_fetch_over_tls_and_starttls(self):
        self.add("--port", str(self.server.imaps_port))
        r = self.ctl("--json", "mail", "check", "work")
        self.assertEqual(r.returncode, 0, r.stderr)
        doc = json.loads(r.stdout)
        self.assertEqual(doc["count"], len(self.msgs))
        self.assertEqual([m["size"] for m in doc["messages"]], [len(m) for m in self.msgs])
        self.assertEqual(doc["messages"][0]["subject"], "Hello there")
        self.assertEqual(doc["messages"][2]["subject"], "Grüße")
        self.assertTrue(all(m["uidl"] for m in doc["messages"]))
        for n, want in enumerate(self.msgs, start=1):
            r = self.ctl("mail", "fetch", "0", str(n))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, want, n)
        self.assertEqual(self.ctl("mail", "fetch", "0", "99").returncode, 1)
        r = self.ctl("mail", "add-account", "--email", "s@example.org", "--short-name", "s",
                     "--server", "localhost", "--port", str(self.server.imap_port),
                     "--security", "stls", "--login", self.server.user, "--password-stdin",
                     "--protocol", "imap", password=self.server.password)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.ctl("--json", "mail", "check", "s")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(json.loads(r.stdout)["count"], len(self.msgs))

    def test_plain_connection_never_logs_in(self):
        self.add("--port", str(self.server.imap_port), "--security", "none")
        r = self.ctl("mail", "check", "0")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"encrypted", r.stderr)
        self.assertNotIn("Login: user=<alice>", self.server.log())

    def test_check_all_announces_once_across_runs(self):
        self.add("--port", str(self.server.imaps_port), "--enable")

        def announced():
            r = self.ctl("--json", "mail", "check-all", "--data", self.box.program)
            self.assertEqual(r.returncode, 0, r.stderr + r.stdout)
            return sorted(a["subject"] for a in json.loads(r.stdout)["announced"])

        self.assertEqual(len(announced()), len(self.msgs))
        self.assertEqual(announced(), [], "a new run announces nothing again")
        self.server.add_messages([b"Subject: later\r\n\r\nnew\r\n"])
        self.assertEqual(announced(), ["later"])
        self.assertEqual(announced(), [])

    def forget_uids(self):
        """Dovecot loses its UID list and index, as after a restore from a
        backup: the folder gets a new UIDVALIDITY and every message new UIDs."""
        base = self.server.maildir()
        for name in os.listdir(base):
            if name == "dovecot-uidlist" or name.startswith("dovecot.index"):
                os.remove(os.path.join(base, name))

    def test_a_new_uidvalidity_announces_nothing_old(self):
        self.add("--port", str(self.server.imaps_port), "--enable")

        def check_all():
            r = self.ctl("--json", "mail", "check-all", "--data", self.box.program)
            self.assertEqual(r.returncode, 0, r.stderr + r.stdout)
            return json.loads(r.stdout)

        def uids():
            r = self.ctl("--json", "mail", "check", "work")
            return sorted(m["uidl"] for m in json.loads(r.stdout)["messages"])

        self.assertEqual(len(check_all()["announced"]), len(self.msgs))
        before = uids()
        self.forget_uids()
        self.assertNotEqual(uids(), before, "the server named every message anew")
        self.assertEqual(check_all()["announced"], [], "old mail under new UIDs is not news")
        self.assertEqual(check_all()["announced"], [], "and not on the next run either")
        self.server.add_messages([b"Subject: after the rebuild\r\n\r\nnew\r\n"])
        self.assertEqual([a["subject"] for a in check_all()["announced"]], ["after the rebuild"])


if __name__ == "__main__":
    unittest.main()
