"""mornbellctl mail check-all against two Dovecot mailboxes: announcing once,
across runs and a lost notified log, and Delete filters with the spam copy."""
import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from dovecot_fixture import DovecotPop3  # noqa: E402
from mornbell_env import BIN, Sandbox  # noqa: E402

ROOT = "Software\\Kestrowan\\Mornbell"


def message(subject, body="hello\r\n", msgid=None):
    head = "From: Sender <s@example.org>\r\nSubject: %s\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n" % subject
    if msgid:
        head += "Message-ID: <%s>\r\n" % msgid
    return (head + "\r\n" + body).encode()


class MailCheck(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.servers = []

    def tearDown(self):
        for s in self.servers:
            s.cleanup()
        self.box.cleanup()

    def server(self, messages):
        s = DovecotPop3(messages).start()
        self.servers.append(s)
        return s

    def ctl(self, *args, password=None):
        return subprocess.run([os.path.join(BIN, "mornbellctl"), *args], env=self.box.env,
                              input=(password + "\n").encode() if password else b"",
                              capture_output=True, timeout=120)

    def add_account(self, server, email):
        r = self.ctl("mail", "add-account", "--email", email, "--short-name", email.split("@")[0],
                     "--server", "127.0.0.1", "--port", str(server.port), "--security", "none",
                     "--login", server.user, "--enable", "--password-stdin",
                     password=server.password)
        self.assertEqual(r.returncode, 0, r.stderr)

    def check_all(self):
        r = self.ctl("--json", "mail", "check-all", "--data", self.box.program)
        self.assertEqual(r.returncode, 0, r.stderr + r.stdout)
        return json.loads(r.stdout)

    def announced(self):
        return sorted((a["account"], a["subject"]) for a in self.check_all()["announced"])

    def test_new_mail_is_announced_once_across_runs_and_a_lost_log(self):
        one = self.server([message("a1", msgid="same@x"), message("a2")])
        two = self.server([message("b1", msgid="same@x")])
        self.add_account(one, "one@example.org")
        self.add_account(two, "two@example.org")
        self.assertEqual(self.announced(), [("one@example.org", "a1"), ("one@example.org", "a2"),
                                            ("two@example.org", "b1")],
                         "a Message-ID shared by two mailboxes hides nothing")
        self.assertEqual(self.announced(), [], "a new run announces nothing again")
        one.add_messages([message("a3")])
        self.assertEqual(self.announced(), [("one@example.org", "a3")])
        os.remove(os.path.join(self.box.program, "HTML_files", "__notified_messages.log"))
        self.assertEqual(self.announced(), [], "the UIDLs seen still know the old mail")
        log = open(os.path.join(self.box.program, "HTML_files",
                                "__notified_messages.log")).read().splitlines()
        self.assertEqual(len(log), 4)

    def test_delete_filter_keeps_a_whole_copy_and_deletes_after_quit(self):
        one = self.server([message("keep me"), message("BUY NOW", body="spam body line\r\n")])
        self.add_account(one, "one@example.org")
        self.box.ctl("settings", "set", ROOT, "_Setup_Email_Filters_bEnable", "1")
        self.box.ctl("settings", "set", ROOT, "_Setup_Email_Filters_Keep_copy_of_spam", "1")
        self.box.ctl("settings", "set", ROOT, "_Setup_Email_Filters_Confirm_Deletions", "0")
        log = os.path.join(self.box.root, "spam.log")
        self.box.ctl("settings", "set", ROOT, "_Setup_Email_Filters_Enable_log", "1")
        self.box.ctl("settings", "set", ROOT, "_Setup_Email_Filters_log_path", log)
        r = self.ctl("filters", "add", "--text", "buy now", "--action", "delete",
                     "--data", self.box.program)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(one.message_files()), 2)
        result = self.check_all()
        self.assertEqual([a["subject"] for a in result["announced"]], ["keep me"])
        self.assertEqual(result["accounts"][0]["deleted"], 1)
        self.assertEqual(len(one.message_files()), 1)
        spam = os.path.join(self.box.program, "email_messages", "ZQ_spam")
        files = os.listdir(spam)
        self.assertEqual(len(files), 1)
        data = open(os.path.join(spam, files[0]), "rb").read()
        self.assertIn(b"spam body line", data, "the copy holds the body")
        self.assertIn(b"BUY NOW", data)
        self.assertIn("BUY NOW", open(log, encoding="utf-8").read())

    def test_confirmation_unanswered_deletes_nothing(self):
        one = self.server([message("BUY NOW")])
        self.add_account(one, "one@example.org")
        self.box.ctl("settings", "set", ROOT, "_Setup_Email_Filters_bEnable", "1")
        self.box.ctl("settings", "set", ROOT, "_Setup_Email_Filters_Confirm_Deletions", "1")
        self.ctl("filters", "add", "--text", "BUY", "--action", "delete", "--case",
                 "--data", self.box.program)
        result = self.check_all()
        self.assertEqual(result["accounts"][0]["deleted"], 0)
        self.assertEqual(len(one.message_files()), 1)
        self.assertEqual([a["subject"] for a in result["announced"]], ["BUY NOW"])


if __name__ == "__main__":
    unittest.main()
