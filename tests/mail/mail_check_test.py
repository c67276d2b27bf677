"""mornbellctl mail check-all against two Dovecot mailboxes: announcing once,
across runs and a lost notified log, Delete filters with the spam copy, and
the pipelined check against the one that asks for one header at a time."""
import json
import os
import poplib
import shutil
import socket
import subprocess
import sys
import threading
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


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class CapaProxy:
    """Forwards connections to a server on a port of its own. With `strip`
    the server's PIPELINING capability is dropped, so the client asks for
    one header at a time; .batched counts the pieces from the client that
    held more than one TOP command."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.strip = False
        self.batched = 0
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self.sock.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target_port))
            threading.Thread(target=self._up, args=(client, server), daemon=True).start()
            threading.Thread(target=self._down, args=(server, client), daemon=True).start()

    def _up(self, client, server):
        with client, server:
            while data := client.recv(65536):
                if data.count(b"TOP ") > 1:
                    self.batched += 1
                server.sendall(data)

    def _down(self, server, client):
        rest = b""
        try:
            while data := server.recv(65536):
                lines = (rest + data).split(b"\r\n")
                rest = lines.pop()
                client.sendall(b"".join(line + b"\r\n" for line in lines
                                        if not (self.strip and line == b"PIPELINING")))
            client.sendall(rest)
            client.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def close(self):
        self.sock.close()


class PipelinedCheck(unittest.TestCase):
    """The same Dovecot mailbox, restored before each run, checked twice
    (mail arrives in between) with the headers pipelined and one at a time:
    what is announced, filtered, deleted and logged is the same."""
    FIRST = [message("first", msgid="a@x"), message("BUY NOW cheap", body="spam\r\n"),
             message("same"), message("same"), message("newsletter weekly"),
             message("dots", body=".leading dot\r\n..two dots\r\n.\r\nend\r\n"),
             message("BUY NOW again", msgid="b@x"), message("last", msgid="c@x")]
    LATER = [message("later", msgid="d@x"), message("BUY NOW later")]
    # Encoded words, a fold and a second Subject: the first one counts.
    ENCODED = (b"From: =?utf-8?q?J=C3=BCrgen?= <j@example.org>\r\n"
               b"Subject: =?utf-8?b?w7xiZXI=?=\r\n folded\r\nSubject: second\r\n"
               b"Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nbody\r\n")

    def setUp(self):
        self.server = DovecotPop3(tls=False)
        self.server.add_messages(self.FIRST + [self.ENCODED])
        self.server.start()
        # Dovecot gives the mailbox its UIDs now; the copy keeps them.
        p = poplib.POP3("127.0.0.1", self.server.port, timeout=30)
        p.user(self.server.user)
        p.pass_(self.server.password)
        p.uidl()
        p.quit()
        self.server.stop()
        self.saved = os.path.join(self.server.root, "saved-maildir")
        shutil.copytree(self.server.maildir(), self.saved)
        self.proxy = CapaProxy(self.server.port)

    def tearDown(self):
        self.proxy.close()
        self.server.cleanup()

    def run_checks(self, pipelined, bodies):
        shutil.rmtree(self.server.maildir())
        shutil.copytree(self.saved, self.server.maildir())
        self.server.start()
        self.proxy.strip = not pipelined
        self.proxy.batched = 0
        box = Sandbox()
        try:
            args = ["mail", "add-account", "--email", "one@example.org", "--short-name", "one",
                    "--server", "127.0.0.1", "--port", str(self.proxy.port), "--security",
                    "none", "--login", self.server.user, "--enable", "--password-stdin"]
            r = subprocess.run([os.path.join(BIN, "mornbellctl"), *args] +
                               (["--download-bodies"] if bodies else []),
                               env=box.env, input=(self.server.password + "\n").encode(),
                               capture_output=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            spam_log = os.path.join(box.root, "spam.log")
            for name, value in (("_Setup_Email_Filters_bEnable", "1"),
                                ("_Setup_Email_Filters_Keep_copy_of_spam", "1"),
                                ("_Setup_Email_Filters_Confirm_Deletions", "0"),
                                ("_Setup_Email_Filters_Enable_log", "1"),
                                ("_Setup_Email_Filters_log_path", spam_log)):
                box.ctl("settings", "set", ROOT, name, value)
            box.ctl("filters", "add", "--text", "buy now", "--action", "delete",
                    "--data", box.program)
            box.ctl("filters", "add", "--text", "newsletter", "--action", "ignore",
                    "--data", box.program)
            runs = []
            for arriving in ([], self.LATER):
                self.server.add_messages(arriving)
                r = subprocess.run([os.path.join(BIN, "mornbellctl"), "--json", "mail",
                                    "check-all", "--data", box.program], env=box.env,
                                   capture_output=True, timeout=120)
                self.assertEqual(r.returncode, 0, r.stderr)
                runs.append(json.loads(r.stdout))
            logs = os.path.join(box.program, "HTML_files")
            spam = os.path.join(box.program, "email_messages", "ZQ_spam")
            # A spam copy's bytes 8 to 11 hold the time it was stored.
            copies = [read_bytes(os.path.join(spam, n)) for n in os.listdir(spam)]
            outcome = {
                "runs": runs,
                "logs": {n: read_bytes(os.path.join(logs, n)) for n in os.listdir(logs)},
                "spam log": read_bytes(spam_log),
                "spam copies": sorted(c[:8] + c[12:] for c in copies),
                "left on the server": len(self.server.message_files()),
            }
        finally:
            self.server.stop()
            box.cleanup()
        return outcome, self.proxy.batched

    def test_pipelined_check_does_what_the_one_at_a_time_check_did(self):
        for bodies in (False, True):
            with self.subTest(bodies=bodies):
                one_at_a_time, batched = self.run_checks(pipelined=False, bodies=bodies)
                self.assertEqual(batched, 0)
                pipelined, batched = self.run_checks(pipelined=True, bodies=bodies)
                self.assertGreater(batched, 0, "the headers came pipelined")
                self.assertEqual(pipelined, one_at_a_time)
                first, second = one_at_a_time["runs"]
                self.assertEqual([(a["from"], a["subject"]) for a in first["announced"]],
                                 [("Sender <s@example.org>", s) for s in
                                  ("first", "same", "same", "dots", "last")] +
                                 [("J\u00fcrgen <j@example.org>", "\u00fcber folded")])
                self.assertEqual([a["subject"] for a in second["announced"]], ["later"])
                self.assertEqual(first["accounts"][0]["deleted"], 2)
                self.assertEqual(second["accounts"][0]["deleted"], 1)
                self.assertEqual(one_at_a_time["left on the server"], 8)
                self.assertEqual(len(one_at_a_time["spam copies"]), 3)
                self.assertIn("__notified_messages.log", one_at_a_time["logs"])


if __name__ == "__main__":
    unittest.main()
