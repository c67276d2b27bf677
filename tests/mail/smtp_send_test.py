"""mornbellctl mail send against aiosmtpd and a scripted peer."""
import email
import email.policy
import json
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import ROOT_KEY, Sandbox  # noqa: E402
from smtp_fixture import Certificate, ScriptedPeer, SmtpServer  # noqa: E402

ACCOUNTS = ROOT_KEY + "\\EmailAccounts"
FROM = "me@example.org"
PROMO = "personal organiser for the Linux desktop"
BOUNDARY = "----=_NextPart_000_000C_01C24EDE.52272AC0"
DATE_RE = rb"Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d [A-Z][a-z][a-z] \d{4} \d\d:\d\d:\d\d [+-]\d{4}"
ID_RE = rb"Message-ID: <[0-9a-f]{16}\.\d+@example\.org>"


class SendCase(unittest.TestCase):
    certificate = None

    @classmethod
    def setUpClass(cls):
        cls.certificate = Certificate()

    def setUp(self):
        self.box = Sandbox()
        self.box.ctl("settings", "set", ROOT_KEY, "szLanguagePath",
                     self.box.path("Languages", "English.lan"))
        self.servers = []

    def tearDown(self):
        for s in self.servers:
            s.stop()
        self.box.cleanup()

    def server(self, *args, **kwargs):
        s = SmtpServer(*args, certificate=self.certificate, **kwargs)
        self.servers.append(s)
        return s

    def account(self, port, security=0, login="me", password="secret", extra=None):
        values = {"sEmail": FROM, "sLogin": login, "sPassword": password,
                  "sPOP3server": "127.0.0.1", "iCoIleSekund": "120",
                  "sSMTPserver": "127.0.0.1", "iSMTPport": str(port),
                  "iSMTPsecurity": str(security), "iSMTPtimeoutSeconds": "3"}
        values.update(extra or {})
        for name, text in values.items():
            self.box.ctl("settings", "set", ACCOUNTS, "_Setup_Email_Konto0_" + name, text)

    def trust(self):
        self.box.env["SSL_CERT_FILE"] = self.certificate.cert

    def send(self, *args, check=True):
        r = self.box.ctl("--json", "mail", "send", "--account", "0", *args, check=False)
        if check and r.returncode != 0:
            raise AssertionError("send failed: %s %s" % (r.stdout, r.stderr))
        return r

    def body_file(self, text, name="body.txt"):
        path = os.path.join(self.box.root, name)
        with open(path, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode())
        return path

    def only_message(self, server):
        self.assertEqual(len(server.messages), 1)
        return server.messages[0]


class PlainLayout(SendCase):
    def test_plain_message_has_the_fixed_layout_and_stuffed_dots_survive(self):
        srv = self.server("plain")
        self.account(srv.port)
        body = "first line\r\n.\r\n..two dots\r\n.\r\nlast"
        self.send("--to", "you@example.net", "--cc", "other@example.net",
                  "--subject", "Hello there", "--body-file", self.body_file(body))
        msg = self.only_message(srv)
        self.assertEqual(msg.mail_from, FROM)
        self.assertEqual(msg.rcpt_tos, ["you@example.net", "other@example.net"])
        pattern = (DATE_RE + rb"\r\nSubject: Hello there\r\nTo: you@example.net\r\n"
                   rb"Cc: other@example.net\r\nFrom: me@example.org\r\n"
                   rb"X-mailer: Mornbell \(" + PROMO.encode() + rb"\)\r\n" + ID_RE +
                   rb"\r\n\r\n" + re.escape(body.encode()) + rb"\r\n\r\n")
        self.assertRegex(msg.data, b"^" + pattern + b"$")

    def test_no_cc_means_one_recipient_and_no_cc_header(self):
        srv = self.server("plain")
        self.account(srv.port)
        self.send("--to", "you@example.net", "--subject", "s")
        msg = self.only_message(srv)
        self.assertEqual(msg.rcpt_tos, ["you@example.net"])
        self.assertNotIn(b"\r\nCc:", msg.data)

    def test_kept_copy_lands_in_the_sent_folder(self):
        srv = self.server("plain")
        self.account(srv.port, extra={"sShortName": "Work"})
        self.box.ctl("settings", "set", ROOT_KEY, "PATH", self.box.program)
        r = self.send("--to", "you@example.net", "--subject", "Kept", "--body-file",
                      self.body_file("kept body"), "--keep-copy")
        copy = json.loads(r.stdout)["sentCopy"]
        self.assertEqual(os.path.dirname(copy),
                         os.path.join(self.box.program, "email_messages", "ZQ_sent"))
        decoded = json.loads(self.box.ctl("--json", "mail", "decode", copy).stdout)
        self.assertEqual(decoded["headers"]["subject"], "Kept")
        self.assertIn("kept body", decoded["text"])
        listed = json.loads(self.box.ctl("--json", "mail", "folders", "ZQ_sent").stdout)
        self.assertEqual([(m["account"], m["address"]) for m in listed["messages"]],
                         [("Work", FROM)])
        self.only_message(srv)

    def test_large_plain_message_is_not_cut(self):
        srv = self.server("plain")
        self.account(srv.port)
        body = "".join("line %05d %s\r\n" % (i, "x" * 60) for i in range(2000))
        self.send("--to", "you@example.net", "--subject", "big",
                  "--body-file", self.body_file(body))
        self.assertTrue(self.only_message(srv).data.endswith(body.encode() + b"\r\n\r\n"))

    def test_text_that_is_not_ascii_declares_its_charset_and_encoding(self):
        srv = self.server("plain")
        self.account(srv.port)
        body = "Zażółć gęślą jaźń\r\n.dot = sign\r\n" + "long " * 300
        subject = "Pozdrowienia z Łodzi"
        self.send("--to", "you@example.net", "--subject", subject,
                  "--body-file", self.body_file(body))
        data = self.only_message(srv).data
        self.assertIn(b"MIME-Version: 1.0\r\n", data)
        self.assertIn(b"Content-Transfer-Encoding: quoted-printable\r\n", data)
        self.assertTrue(all(len(line) <= 78 for line in data.split(b"\r\n")))
        parsed = email.message_from_bytes(data, policy=email.policy.default)
        self.assertEqual(parsed["Subject"], subject)
        self.assertEqual(parsed.get_content_charset(), "utf-8")
        self.assertEqual(parsed.get_content().replace("\r\n", "\n"),
                         (body + "\r\n\r\n").replace("\r\n", "\n"))

    def test_line_breaks_in_headers_are_refused_before_connecting(self):
        srv = self.server("plain")
        self.account(srv.port)
        for args in (["--to", "you@example.net", "--subject", "a\r\nBcc: evil@example.com"],
                     ["--to", "you@example.net\r\nRCPT TO:<evil@example.com>", "--subject", "s"],
                     ["--to", "you@example.net", "--cc", "x@example.net\n", "--subject", "s"]):
            r = self.send(*args, check=False)
            self.assertEqual(r.returncode, 1, args)
            self.assertIn("line break", json.loads(r.stdout)["error"])
        self.assertEqual(srv.messages, [])

    def test_what_is_not_one_address_is_refused_before_connecting(self):
        srv = self.server("plain")
        self.account(srv.port)
        for args, problem in ((["--to", "not an address"], "recipient"),
                              (["--to", "you.example.net"], "recipient"),
                              (["--to", "you@example.net", "--cc", "a b@example.net"], "Cc")):
            r = self.send(*args, "--subject", "s", check=False)
            self.assertEqual(r.returncode, 1, args)
            self.assertIn(problem + " address is not an e-mail address",
                          json.loads(r.stdout)["error"])
        self.assertEqual(srv.messages, [])

    def test_bad_arguments_exit_2_and_missing_files_exit_1(self):
        for args in (["mail"], ["mail", "frob"], ["mail", "send"],
                     ["mail", "send", "--account", "x", "--to", "a@b", "--subject", "s"],
                     ["mail", "send", "--account", "0", "--to", "a@b"],
                     ["mail", "send", "--account", "0", "--to", "a@b", "--subject", "s",
                      "--attach"]):
            r = self.box.ctl(*args, check=False)
            self.assertEqual(r.returncode, 2, args)
            self.assertEqual(len(r.stderr.strip().splitlines()), 1, (args, r.stderr))
        self.account(free_port_never_listening())
        r = self.send("--to", "a@b", "--subject", "s", "--attach", "/nonexistent/file",
                      check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("attachment", r.stderr)

    def test_refused_connection_is_a_clear_error(self):
        self.account(free_port_never_listening())
        r = self.send("--to", "a@example.net", "--subject", "s", check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Error connecting to: 127.0.0.1", json.loads(r.stdout)["error"])


def free_port_never_listening():
    from smtp_fixture import free_port
    return free_port()


class Attachments(SendCase):
    def attachments(self):
        files = {"photo.png": os.urandom(100000), "README": b"no extension\n",
                 "notes.txt": b".starts with a dot\r\n" * 50, "exact57.bin": os.urandom(57),
                 'we"ird \\name.dat': b"quoted", "łódź.txt": b"utf-8 name"}
        paths = []
        for name, data in files.items():
            path = os.path.join(self.box.root, name)
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        return files, paths

    def check_multipart(self, msg, files, body, cc=None):
        data = msg.data
        head = (rb"MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"" +
                re.escape(BOUNDARY.encode()) + rb"\"\r\n" + DATE_RE +
                rb"\r\nSubject: With files\r\nTo: you@example.net\r\n" +
                (b"Cc: " + cc.encode() + b"\r\n" if cc else b"") +
                rb"From: me@example.org\r\nX-mailer: Mornbell \(" + PROMO.encode() + rb"\)\r\n" +
                ID_RE + rb"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--" +
                re.escape(BOUNDARY.encode()) + rb"\r\nContent-Type: text/plain;\r\n"
                rb"\tcharset=\"windows-1250\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
                re.escape(body.encode()) + rb"\r\n\r\n--" + re.escape(BOUNDARY.encode()) + rb"\r\n")
        self.assertRegex(data, b"^" + head)
        self.assertTrue(data.endswith(b"--" + BOUNDARY.encode() + b"--\r\n\r\n"), data[-80:])
        parsed = email.message_from_bytes(data, policy=email.policy.default)
        parts = list(parsed.iter_attachments())
        self.assertEqual([p.get_filename() for p in parts], list(files))
        for part in parts:
            self.assertEqual(part.get_payload(decode=True), files[part.get_filename()])
        types = {p.get_filename(): p.get_content_type() for p in parts}
        self.assertEqual(types["README"], "application/unknown")
        self.assertEqual(types["photo.png"], "image/png")
        self.assertEqual(types["notes.txt"], "text/plain")
        exact = [p for p in parts if p.get_filename() == "exact57.bin"][0]
        self.assertEqual(len(exact.get_payload().rstrip("\r\n")), 76)

    def test_attachments_over_starttls_with_auth_and_verified_certificate(self):
        srv = self.server("starttls", users={"me": "secret"})
        self.account(srv.port, security=1)
        self.trust()
        files, paths = self.attachments()
        body = "See the files.\r\n.\r\nBye"
        args = ["--to", "you@example.net", "--cc", "c@example.net", "--subject", "With files",
                "--body-file", self.body_file(body)]
        for p in paths:
            args += ["--attach", p]
        out = json.loads(self.send(*args).stdout)
        self.assertTrue(out["sent"])
        self.check_multipart(self.only_message(srv), files, body, cc="c@example.net")

    def test_tls_from_the_first_byte(self):
        srv = self.server("tls", users={"me": "secret"})
        self.account(srv.port, security=2)
        self.trust()
        files, paths = self.attachments()
        args = ["--to", "you@example.net", "--subject", "With files",
                "--body-file", self.body_file("x")]
        for p in paths:
            args += ["--attach", p]
        self.send(*args)
        self.check_multipart(self.only_message(srv), files, "x")

    def test_large_attachments_arrive_whole_and_equal_the_kept_copy(self):
        srv = self.server("plain")
        self.account(srv.port)
        self.box.ctl("settings", "set", ROOT_KEY, "PATH", self.box.program)
        # Around a base64 line (57 bytes), a read (57 KiB) and a piece on the
        # wire (64 KiB of encoded text), and several pieces.
        sizes = [0, 56, 57, 58, 58367, 58368, 58369, 49665, 1000003]
        files, args = {}, []
        for i, size in enumerate(sizes):
            name = "part%d.bin" % i
            files[name] = os.urandom(size)
            args += ["--attach", self.body_file(files[name], name)]
        body = ".first\r\n" + "".join(".%d\r\n" % i for i in range(20000))
        out = json.loads(self.send("--to", "you@example.net", "--subject", "With files",
                                   "--body-file", self.body_file(body), "--keep-copy",
                                   *args).stdout)
        data = self.only_message(srv).data
        self.assertEqual(data, kept_message(out["sentCopy"]) + b"\r\n\r\n")
        parsed = email.message_from_bytes(data, policy=email.policy.default)
        parts = list(parsed.iter_attachments())
        self.assertEqual([p.get_filename() for p in parts], list(files))
        for part in parts:
            self.assertEqual(part.get_payload(decode=True), files[part.get_filename()])
            lines = part.get_payload().split("\r\n")
            self.assertTrue(all(len(line) == 76 for line in lines[:-2]))
        self.assertIn(body.replace("\r\n", "\n"),
                      parsed.get_body(("plain",)).get_content().replace("\r\n", "\n"))


def kept_message(path):
    """The message text of a record in a local folder."""
    with open(path, "rb") as f:
        record = f.read()
    at = 12  # version, spam flag, time stored
    size = record[at]
    at += 1
    if size == 0xFF:
        size = int.from_bytes(record[at:at + 2], "little")
        at += 2
        if size == 0xFFFF:
            size = int.from_bytes(record[at:at + 4], "little")
            at += 4
    return record[at:at + size]


class Security(SendCase):
    def test_untrusted_certificate_is_refused_unless_the_account_allows_it(self):
        srv = self.server("starttls", users={"me": "secret"})
        self.account(srv.port, security=1)
        r = self.send("--to", "a@example.net", "--subject", "s", check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("certificate", json.loads(r.stdout)["error"])
        self.assertEqual(srv.messages, [])
        self.account(srv.port, security=1, extra={"bSMTPdontVerifyCertificate": "1"})
        self.send("--to", "a@example.net", "--subject", "s")
        self.assertEqual(len(srv.messages), 1)

    def test_wrong_password_is_reported_and_never_shown(self):
        srv = self.server("starttls", users={"me": "secret"})
        self.account(srv.port, security=1, password="wrong-pass")
        self.trust()
        r = self.send("--to", "a@example.net", "--subject", "s", check=False)
        self.assertEqual(r.returncode, 1)
        error = json.loads(r.stdout)["error"]
        self.assertIn("Authentication failed: 535", error)
        self.assertNotIn("wrong-pass", r.stdout + r.stderr)
        self.assertEqual(srv.messages, [])

    def test_starttls_wanted_but_not_offered_sends_nothing(self):
        srv = self.server("plain")
        self.account(srv.port, security=1)
        r = self.send("--to", "a@example.net", "--subject", "s", check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("does not offer STARTTLS", json.loads(r.stdout)["error"])
        self.assertEqual(srv.messages, [])

    def test_no_password_in_the_clear(self):
        peer = ScriptedPeer([
            ("send", b"220 hi\r\n"), ("expect", b"EHLO"),
            ("send", b"250-hi\r\n250 AUTH PLAIN LOGIN\r\n"),
            ("expect", b"MAIL FROM:<me@example.org>"), ("send", b"530 auth first\r\n")])
        self.account(peer.port, security=0)
        r = self.send("--to", "a@example.net", "--subject", "s", check=False)
        peer.join()
        self.assertEqual(r.returncode, 1)
        self.assertIn("530 auth first", json.loads(r.stdout)["error"])
        self.assertIsNone(peer.error)


ENVELOPE = [("expect", b"MAIL FROM:<me@example.org>"), ("send", b"250 ok\r\n"),
            ("expect", b"RCPT TO:<a@example.net>"), ("send", b"250 ok\r\n")]


class ScriptedReplies(SendCase):
    def run_peer(self, steps, security=0, implicit=False, args=()):
        peer = ScriptedPeer(steps, certificate=self.certificate, implicit_tls=implicit)
        self.account(peer.port, security=security,
                     extra={"bSMTPdontVerifyCertificate": "1"})
        t0 = time.monotonic()
        r = self.send("--to", "a@example.net", "--subject", "s", *args, check=False)
        elapsed = time.monotonic() - t0
        peer.join()
        return peer, r, elapsed

    def test_multi_line_replies_one_byte_at_a_time(self):
        peer, r, _ = self.run_peer([
            ("slow", b"220-first line\r\n220-second line\r\n220 ready\r\n"),
            ("expect", b"EHLO 127.0.0.1"),
            ("slow", b"250-hello\r\n250-SIZE 1000000\r\n250-8BITMIME\r\n250 HELP\r\n"),
            ("expect", b"MAIL FROM:<me@example.org>"), ("slow", b"250-ok\r\n250 sender ok\r\n"),
            ("expect", b"RCPT TO:<a@example.net>"), ("slow", b"250 ok\r\n"),
            ("expect", b"DATA"), ("slow", b"354 go ahead\r\n"), ("data",),
            ("slow", b"250-queued\r\n250 as 12345\r\n"), ("expect", b"QUIT")])
        self.assertIsNone(peer.error)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn(b"Subject: s\r\n", peer.data)

    def test_ehlo_refused_falls_back_to_helo(self):
        peer, r, _ = self.run_peer([
            ("send", b"220 old server\r\n"), ("expect", b"EHLO"),
            ("send", b"502 what\r\n"), ("expect", b"HELO 127.0.0.1"),
            ("send", b"250 hi\r\n")] + ENVELOPE + [
            ("expect", b"DATA"), ("send", b"354 go\r\n"), ("data",), ("send", b"250 ok\r\n")])
        self.assertIsNone(peer.error)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_refused_data_sends_no_body(self):
        peer, r, _ = self.run_peer([
            ("send", b"220 hi\r\n"), ("expect", b"EHLO"), ("send", b"250 hi\r\n")] + ENVELOPE + [
            ("expect", b"DATA"), ("send", b"554 no thanks\r\n")])
        self.assertIsNone(peer.error)
        self.assertEqual(r.returncode, 1)
        self.assertIn("554 no thanks", json.loads(r.stdout)["error"])
        self.assertNotIn(b"Subject", peer.after)

    def test_refused_auth_over_tls(self):
        peer, r, _ = self.run_peer([
            ("send", b"220 hi\r\n"), ("expect", b"EHLO"),
            ("send", b"250-hi\r\n250 AUTH LOGIN\r\n"), ("expect", b"AUTH LOGIN"),
            ("send", b"334 VXNlcm5hbWU6\r\n"), ("expect", b"bWU="),
            ("send", b"334 UGFzc3dvcmQ6\r\n"), ("expect", b"c2VjcmV0"),
            ("send", b"535 5.7.8 bad credentials\r\n")], security=2, implicit=True)
        self.assertIsNone(peer.error)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Authentication failed: 535 5.7.8 bad credentials",
                      json.loads(r.stdout)["error"])
        self.assertNotIn(b"MAIL FROM", peer.after)

    def test_silent_server_times_out_with_a_clear_error(self):
        for steps, waiting in (([("silence",)], "the greeting"),
                               ([("send", b"220 hi\r\n"), ("expect", b"EHLO"),
                                 ("send", b"250 hi\r\n")] + ENVELOPE + [
                                   ("expect", b"DATA"), ("send", b"354 go\r\n"), ("data",),
                                   ("silence",)], "the end of the message data")):
            peer, r, elapsed = self.run_peer(steps)
            self.assertEqual(r.returncode, 1)
            error = json.loads(r.stdout)["error"]
            self.assertIn("did not answer within 3 seconds", error)
            self.assertIn(waiting, error)
            self.assertLess(elapsed, 15)

    def test_garbage_reply_is_an_error(self):
        peer, r, _ = self.run_peer([("send", b"hello, I am not SMTP\r\n")])
        self.assertEqual(r.returncode, 1)
        self.assertIn("Wrong response from server", json.loads(r.stdout)["error"])


if __name__ == "__main__":
    unittest.main()
