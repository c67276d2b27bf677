"""The auto-responder and forwarding to a phone through mornbellctl, against
Dovecot and aiosmtpd on 127.0.0.1."""
import email
import email.policy
import json
import os
import sys
import threading
import unittest

from aiosmtpd.controller import Controller

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
from dovecot_fixture import DovecotPop3  # noqa: E402
from make_filter_fixtures import flag, text  # noqa: E402
from make_reminder_fixtures import record  # noqa: E402
from mornbell_env import ROOT_KEY, Sandbox  # noqa: E402
from smtp_fixture import free_port  # noqa: E402

ACCOUNTS = ROOT_KEY + "\\EmailAccounts"
CONFIRM = ROOT_KEY + "\\Confirmations"
POLISH = "Zażółć gęślą jaźń, źdźbło łąki i żółw. "


class Keeper:
    """An SMTP peer that keeps what it gets, optionally delivers it into a
    Maildir with a Return-Path, or refuses every message with 554."""

    def __init__(self, deliver_to=None, refuse=False):
        self.messages = []
        self.attempts = 0
        self.lock = threading.Lock()
        self.deliver_to = deliver_to
        self.refuse = refuse
        self.port = free_port()
        self.controller = Controller(self, hostname="127.0.0.1", port=self.port)
        self.controller.start()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.attempts += 1
            if self.refuse:
                return "554 5.7.1 not today"
            self.messages.append(envelope)
        if self.deliver_to is not None:
            data = b"Return-Path: <%s>\r\n" % envelope.mail_from.encode() + envelope.original_content
            self.deliver_to.add_messages([data])
        return "250 OK"

    def parsed(self):
        with self.lock:
            return [email.message_from_bytes(m.original_content, policy=email.policy.default)
                    for m in self.messages]

    def stop(self):
        self.controller.stop()


def message(subject, sender="Anna <anna@x.org>", msgid="m1@x.org", extra="", body="Hi\r\n"):
    head = "From: %s\r\nTo: me@example.org\r\nSubject: %s\r\n" % (sender, subject)
    head += "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
    if msgid:
        head += "Message-ID: <%s>\r\n" % msgid
    return (head + extra + "\r\n" + body).encode()


class Case(unittest.TestCase):
    def setUp(self):
        self.boxes = []
        self.servers = []
        self.peers = []

    def tearDown(self):
        for p in self.peers:
            p.stop()
        for s in self.servers:
            s.cleanup()
        for b in self.boxes:
            b.cleanup()

    def sandbox(self):
        box = Sandbox()
        box.ctl("settings", "set", ROOT_KEY, "szLanguagePath",
                box.path("Languages", "English.lan"))
        os.makedirs(box.path("HTML_files"), exist_ok=True)
        self.boxes.append(box)
        return box

    def dovecot(self, messages):
        s = DovecotPop3(messages, tls=False).start()
        self.servers.append(s)
        return s

    def peer(self, **kwargs):
        p = Keeper(**kwargs)
        self.peers.append(p)
        return p

    def account(self, box, address, smtp, pop3=None, responder=True):
        port = str(pop3.port) if pop3 else "1"
        box.ctl("mail", "add-account", "--email", address, "--short-name", address[0],
                "--server", "127.0.0.1", "--port", port, "--security", "none",
                "--login", pop3.user if pop3 else "nobody", "--smtp", "127.0.0.1", "--enable",
                "--download-bodies", "--password-stdin",
                input_text=(pop3.password if pop3 else "x") + "\n")
        for name, value in (("iSMTPport", str(smtp.port)), ("iSMTPsecurity", "0"),
                            ("iSMTPtimeoutSeconds", "5"),
                            ("bEnableAutoResponder", "1" if responder else "0")):
            box.ctl("settings", "set", ACCOUNTS, "_Setup_Email_Konto0_" + name, value)

    def responder_on(self, box, reply_text="I am away until Monday.", ignore=""):
        box.ctl("settings", "set", ACCOUNTS, "_AUTO_RESPONDER_ENABLED", "1")
        box.ctl("settings", "set", ACCOUNTS, "AUTO_RESPONDER_IGONORE_LIST", ignore)
        with open(box.path("HTML_files", "auto_responder.txt"), "wb") as f:
            f.write(reply_text.encode())

    def check_all(self, box, *extra):
        r = box.ctl("--json", "mail", "check-all", "--data", box.program, *extra, check=False)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return json.loads(r.stdout)


class AutoResponder(Case):
    def test_one_reply_per_message_with_threading_fields_and_none_again(self):
        smtp = self.peer()
        pop3 = self.dovecot([
            message("hello", msgid="m1@x.org", extra="References: <m0@x.org>\r\n"),
            message("via return path", sender="bob@y.org", msgid="m2@x.org",
                    extra="Return-Path: <bounce@y.org>\r\n"),
            message("list", sender="l@x.org", msgid="m3@x.org", extra="List-Id: <l.x.org>\r\n"),
            message("bulk", sender="b@x.org", msgid="m4@x.org", extra="Precedence: bulk\r\n"),
            message("auto", sender="a@x.org", msgid="m5@x.org",
                    extra="Auto-Submitted: auto-replied\r\n"),
            message("bounce", sender="c@x.org", msgid="m6@x.org", extra="Return-Path: <>\r\n"),
            message("own", sender="Me <ME@example.org>", msgid="m7@x.org"),
            message("ignored", sender="Ign <Ignored@X.org>", msgid="m8@x.org"),
            message("no id", sender="d@x.org", msgid=None),
            message("daemon", sender="MAILER-DAEMON@x.org", msgid="m9@x.org"),
        ])
        box = self.sandbox()
        self.account(box, "me@example.org", smtp, pop3)
        self.responder_on(box, ignore="someone@z.org; ignored@x.org")
        result = self.check_all(box, "--answer", "yes")

        sent = sorted((r["to"], r["subject"]) for r in result["replies"] if r["sent"])
        self.assertEqual(sent, [("anna@x.org", "RE:hello"), ("bounce@y.org", "RE:via return path")])
        reasons = {r["subject"]: r["reason"] for r in result["replies"] if not r["sent"]}
        for subject in ("list", "bulk", "auto", "bounce", "own", "ignored", "no id", "daemon"):
            self.assertIn("RE:" + subject, reasons)
        self.assertEqual({r["account"] for r in result["replies"] if r["sent"]},
                         {"me@example.org"})

        replies = {m["To"]: m for m in smtp.parsed()}
        self.assertEqual(sorted(replies), ["anna@x.org", "bounce@y.org"])
        first = replies["anna@x.org"]
        self.assertEqual(first["From"], "me@example.org")
        self.assertEqual(first["Subject"], "RE:hello")
        self.assertEqual(first["In-Reply-To"], "<m1@x.org>")
        self.assertEqual(first["References"], "<m0@x.org> <m1@x.org>")
        self.assertEqual(first["Auto-Submitted"], "auto-replied")
        raw = smtp.messages[[m.rcpt_tos[0] for m in smtp.messages].index("anna@x.org")]
        self.assertIn(b"\r\n\r\n\r\nI am away until Monday.\r\n", raw.original_content)
        with open(box.path("HTML_files", "auto_responder.log"), "rb") as f:
            log = f.read()
        self.assertIn(b"message-id: <m1@x.org>\r\n", log)
        self.assertNotIn(b"m3@x.org", log)

        # The next check, as after a restart: nothing is answered again.
        again = self.check_all(box, "--answer", "yes")
        self.assertFalse(any(r["sent"] for r in again["replies"]))
        self.assertEqual(len(smtp.messages), 2)

    def test_answer_no_sends_nothing_and_the_message_stays_answered(self):
        smtp = self.peer()
        pop3 = self.dovecot([message("hello")])
        box = self.sandbox()
        self.account(box, "me@example.org", smtp, pop3)
        self.responder_on(box)
        result = self.check_all(box, "--answer", "no")
        self.assertEqual([(r["sent"], r["reason"]) for r in result["replies"]],
                         [(False, "not sent")])
        self.check_all(box, "--answer", "yes")
        self.assertEqual(smtp.messages, [])

    def test_off_switch_answers_nothing(self):
        smtp = self.peer()
        pop3 = self.dovecot([message("hello")])
        box = self.sandbox()
        self.account(box, "me@example.org", smtp, pop3)
        result = self.check_all(box)
        self.assertEqual(result["replies"], [])
        self.assertEqual(smtp.messages, [])

    def test_two_copies_exchange_one_reply_each(self):
        box_a, box_b = self.sandbox(), self.sandbox()
        pop_a = self.dovecot([message("from b", sender="B <b@example.net>", msgid="b1@x")])
        pop_b = self.dovecot([message("from a", sender="A <a@example.net>", msgid="a1@x")])
        smtp_a = self.peer(deliver_to=pop_b)  # A's replies land in B's mailbox
        smtp_b = self.peer(deliver_to=pop_a)
        self.account(box_a, "a@example.net", smtp_a, pop_a)
        self.account(box_b, "b@example.net", smtp_b, pop_b)
        for box in (box_a, box_b):
            self.responder_on(box)
        for _ in range(3):
            self.check_all(box_a, "--answer", "yes")
            self.check_all(box_b, "--answer", "yes")
        self.assertEqual(len(smtp_a.messages), 1)
        self.assertEqual(len(smtp_b.messages), 1)
        self.assertEqual(smtp_a.parsed()[0]["To"], "b@example.net")
        self.assertEqual(smtp_b.parsed()[0]["To"], "a@example.net")
        self.assertEqual(smtp_a.parsed()[0]["Auto-Submitted"], "auto-replied")

    def test_responder_test_decides_without_sending_or_logging(self):
        box = self.sandbox()
        path = os.path.join(box.root, "m.eml")
        with open(path, "wb") as f:
            f.write(message("hello", sender="Anna <ANNA@x.org>"))
        r = json.loads(box.ctl("--json", "responder", "test", path, "--data", box.program).stdout)
        self.assertEqual(r, {"answer": False, "reason": "auto-responder off",
                             "to": "ANNA@x.org", "subject": "RE:hello"})
        self.responder_on(box, ignore="anna@x.org")
        r = json.loads(box.ctl("--json", "responder", "test", path, "--data", box.program).stdout)
        self.assertEqual((r["answer"], r["reason"]), (False, "ignore list"))
        self.responder_on(box)
        r = json.loads(box.ctl("--json", "responder", "test", path, "--data", box.program).stdout)
        self.assertTrue(r["answer"])
        self.assertFalse(os.path.exists(box.path("HTML_files", "auto_responder.log")))


def forward_filter(device, split=True, limit=3):
    """A Forward filter of version 1.4 on the subject, written with struct."""
    import struct
    out = struct.pack("<f", 1.4) + text("ZQTRIGGER") + struct.pack("<ii", 3, 2) + flag(False)
    out += flag(split) + struct.pack("<i", limit)
    out += flag(False) + flag(False) + struct.pack("<ii", 100, 100) + text("") + flag(False)
    out += flag(True)
    out += flag(True) + struct.pack("<ii", 0, 0) + flag(False) + flag(False) + text("")
    out += text(device)
    out += flag(True) + struct.pack("<I", 0)
    return out


class Forwarding(Case):
    def setUp(self):
        super().setUp()
        self.smtp = self.peer()
        self.box = self.sandbox()

    def forwarding_settings(self, to="default@sms.example.org"):
        for name, value in (("_FORWARD_TO_MOBILE_SMTPserver", "127.0.0.1"),
                            ("_FORWARD_TO_MOBILE_from", "me@example.org"),
                            ("_FORWARD_TO_MOBILE_to", to),
                            ("_Setup_Email_Filters_bEnable", "1")):
            self.box.ctl("settings", "set", ROOT_KEY, name, value)
        self.box.ctl("settings", "set", CONFIRM, "DONT_SHOW_reminders_forwarding_succes_message",
                     "1")

    def test_split_parts_of_160_characters_with_polish_letters_once(self):
        body = (POLISH * 40)[:1000]
        mail = message("ZQTRIGGER news", msgid="f1@x.org",
                       extra="Content-Type: text/plain; charset=utf-8\r\n"
                             "Content-Transfer-Encoding: 8bit\r\n").replace(b"Hi\r\n", b"")
        pop3 = self.dovecot([mail + body.encode()])
        self.account(self.box, "me@example.org", self.smtp, pop3, responder=False)
        self.forwarding_settings()
        self.box.ctl("mobile", "devices", "add", "--name", "Phone", "--email",
                     "123@sms.example.org", "--max", "160")
        os.makedirs(self.box.path("Anti_spam_filters"), exist_ok=True)
        with open(self.box.path("Anti_spam_filters", "Filter_001.dat"), "wb") as f:
            f.write(forward_filter("Phone"))

        result = self.check_all(self.box, "--answer", "yes")
        self.assertEqual(result["forwards"], [{
            "device": "Phone", "log": "mobile_device_(Phone)_forwarding.log", "reason": "",
            "parts": [{"subject": "ZQ mail. (%d/3)" % k, "sent": True} for k in (1, 2, 3)]}])
        parts = self.smtp.parsed()
        self.assertEqual([p["Subject"] for p in parts],
                         ["ZQ mail. (1/3)", "ZQ mail. (2/3)", "ZQ mail. (3/3)"])
        self.assertEqual({p["To"] for p in parts}, {"123@sms.example.org"})
        # Without the line ends behind the body: its own last line's and the
        # layout's.
        texts = [p.get_payload(decode=True).decode("utf-8")[:-4] for p in parts]
        self.assertEqual([len(t) for t in texts], [160, 160, 160])
        joined = "".join(texts)
        self.assertTrue(joined.startswith("\r\nDate and time: "))
        start = joined.index("Zażółć")
        self.assertEqual(joined[start:], body[:480 - start])
        with open(self.box.path("HTML_files", "mobile_device_(Phone)_forwarding.log"), "rb") as f:
            self.assertEqual(f.read(), b"message-id: <f1@x.org>\r\n")

        again = self.check_all(self.box, "--answer", "yes")
        self.assertEqual([f["reason"] for f in again["forwards"]], ["forwarded before"])
        self.assertEqual(len(self.smtp.messages), 3)

    def test_shape_shows_the_parts_and_the_unknown_device_uses_the_default(self):
        self.forwarding_settings()
        path = os.path.join(self.box.root, "m.eml")
        with open(path, "wb") as f:
            f.write(message("ZQTRIGGER", body="x" * 400))
        filt = os.path.join(self.box.root, "Filter_001.dat")
        with open(filt, "wb") as f:
            f.write(forward_filter("../../escape", split=False))
        self.box.ctl("settings", "set", ROOT_KEY, "_FORWARD_TO_MOBILE_max_message_lenght", "100")
        r = json.loads(self.box.ctl("--json", "mobile", "shape", path, "--filter", filt).stdout)
        self.assertEqual(r["to"], "default@sms.example.org")
        self.assertEqual(r["log"], "mobile_device_(default)_forwarding.log")
        self.assertEqual(len(r["parts"]), 1)
        self.assertEqual(len(r["parts"][0]["text"]), 100)
        self.assertEqual(r["parts"][0]["subject"], "ZQ mail.")

    def test_devices_dialog_rules_in_the_command(self):
        ok = self.box.ctl("--json", "mobile", "devices", "add", "--name", "A", "--email", "a@x")
        self.assertEqual(json.loads(ok.stdout)["devices"], [{"name": "A", "email": "a@x",
                                                             "maxChars": 0}])
        for args in (("--name", "A", "--email", "b@x"), ("--name", "", "--email", "b@x"),
                     ("--name", "B", "--email", "nowhere")):
            r = self.box.ctl("mobile", "devices", "add", *args, check=False)
            self.assertNotEqual(r.returncode, 0, args)
        r = json.loads(self.box.ctl("--json", "mobile", "devices", "remove", "A").stdout)
        self.assertEqual(r["devices"], [])


class ReminderForwarding(Case):
    def setUp(self):
        super().setUp()
        self.box = self.sandbox()

    def setup_reminder(self, smtp):
        self.account(self.box, "me@example.org", smtp, responder=False)
        for name, value in (("_FORWARD_TO_MOBILE_SMTPserver", "127.0.0.1"),
                            ("_FORWARD_TO_MOBILE_from", "me@example.org"),
                            ("_FORWARD_TO_MOBILE_to", "123@sms.example.org")):
            self.box.ctl("settings", "set", ROOT_KEY, name, value)
        path = os.path.join(self.box.root, "2026_12_24_1.reminder")
        with open(path, "wb") as f:
            f.write(record(1.6, forward=1, fwd1=0, fwd2=0, remind=1))
        return path

    def forward(self, path, moment="1", answer="yes"):
        r = self.box.ctl("--json", "mobile", "forward-reminder", path, moment, "--answer", answer,
                         "--pause-ms", "5", check=False)
        return json.loads(r.stdout)

    def file(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_a_due_reminder_is_sent_once_and_marked(self):
        smtp = self.peer()
        path = self.setup_reminder(smtp)
        r = self.forward(path)
        self.assertEqual((r["sent"], r["attempts"], r["marked"]), (True, 1, True))
        self.assertEqual(self.file(path), record(1.6, forward=1, fwd1=1, fwd2=0, remind=1))
        msg = smtp.parsed()[0]
        self.assertEqual(msg["Subject"], "ZQ reminder.")
        self.assertIn("Dentist", msg.get_content())
        self.assertEqual(self.forward(path)["sent"], False)
        self.assertEqual(len(smtp.messages), 1)
        # The second moment has its own mark.
        self.assertTrue(self.forward(path, "2")["marked"])
        self.assertEqual(self.file(path), record(1.6, forward=1, fwd1=1, fwd2=1, remind=1))

    def test_a_refused_send_is_tried_ten_times_and_not_marked(self):
        smtp = self.peer(refuse=True)
        path = self.setup_reminder(smtp)
        before = self.file(path)
        r = self.forward(path)
        self.assertEqual((r["sent"], r["attempts"], r["marked"]), (False, 10, False))
        self.assertEqual(smtp.attempts, 10)
        self.assertEqual(self.file(path), before)

    def test_no_marks_and_sends_nothing(self):
        smtp = self.peer()
        path = self.setup_reminder(smtp)
        r = self.forward(path, answer="no")
        self.assertEqual((r["sent"], r["attempts"], r["marked"]), (False, 0, True))
        self.assertEqual(smtp.attempts, 0)
        self.assertEqual(self.file(path), record(1.6, forward=1, fwd1=1, fwd2=0, remind=1))


if __name__ == "__main__":
    unittest.main()
