"""The running program (under Xvfb, its window hidden) with an IMAP account
on Dovecot whose scheduled check is an hour away: a message delivered into
the Maildir is announced at once through IDLE, again after the server
dropped every connection and came back, and the program still ends within
its shutdown wait."""
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from dovecot_fixture import DovecotPop3  # noqa: E402
from mornbell_env import ROOT_KEY, TrayDesktopCase, wait_for  # noqa: E402

TITLE = "^Mornbell  "


def message(subject):
    return ("From: Sender <s@example.org>\r\nSubject: %s\r\n"
            "Message-ID: <%s@example.org>\r\n\r\nbody\r\n" % (subject, subject)).encode()


class ImapIdle(TrayDesktopCase):
    def setUp(self):
        super().setUp()
        self.server = DovecotPop3([message("old-1"), message("old-2")], imap=True).start()
        self.box.env["SSL_CERT_FILE"] = self.server.cert_file
        self.box.ctl("settings", "set", ROOT_KEY, "PATH", self.box.program)
        r = self.box.ctl("mail", "add-account", "--email", "alice@example.org", "--short-name",
                         "work", "--server", "127.0.0.1", "--port", str(self.server.imaps_port),
                         "--login", self.server.user, "--protocol", "imap", "--interval",
                         "3600", "--enable", "--password-stdin",
                         input_text=self.server.password + "\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.delivered = 0

    def tearDown(self):
        super().tearDown()
        self.server.cleanup()

    def notified(self):
        try:
            with open(self.box.path("HTML_files", "__notified_messages.log")) as f:
                return len(f.read().splitlines())
        except FileNotFoundError:
            return 0

    def logins(self):
        return sum(1 for line in self.server.log().splitlines()
                   if "imap-login:" in line and "Login: user=<%s>" % self.server.user in line)

    def deliver(self, subject):
        """As a delivery agent does: written in tmp/, moved into new/."""
        base = self.server.maildir()
        self.delivered += 1
        name = "%d.idle%d.mornbell" % (1800000000 + self.delivered, self.delivered)
        with open(os.path.join(base, "tmp", name), "wb") as f:
            f.write(message(subject))
        uid, gid = os.stat(base).st_uid, os.stat(base).st_gid
        os.chown(os.path.join(base, "tmp", name), uid, gid)
        os.rename(os.path.join(base, "tmp", name), os.path.join(base, "new", name))
        return time.monotonic()

    def announced_after(self, delivered_at, want, limit):
        self.assertTrue(wait_for(lambda: self.notified() >= want, timeout=limit, step=0.02),
                        "not announced within %s s; status of the server:\n%s"
                        % (limit, self.server.log()[-3000:]))
        return time.monotonic() - delivered_at

    def test_delivered_mail_is_announced_at_once_and_after_a_dropped_connection(self):
        self.proc = self.box.start()
        # The start-up check announces the old mail; the IDLE connection is
        # the second login.
        self.assertTrue(wait_for(lambda: self.notified() == 2, timeout=60), self.server.log())
        self.assertTrue(wait_for(lambda: self.logins() >= 2, timeout=30), self.server.log())
        # Longer than the network time-out: a quiet IDLE is no failure.
        time.sleep(12)
        self.assertEqual(self.box.visible_windows(TITLE), [], "the window stays hidden")

        took = self.announced_after(self.deliver("new-1"), 3, 2.0)
        print("announced %.2f s after delivery" % took)

        before = self.logins()
        self.server.restart()
        # Back within the first retry wait, silently.
        self.assertTrue(wait_for(lambda: self.logins() > before, timeout=20), self.server.log())
        time.sleep(0.5)
        took = self.announced_after(self.deliver("new-2"), 4, 2.0)
        print("after the server came back: announced %.2f s after delivery" % took)
        self.assertEqual(self.box.visible_windows(TITLE), [], "no box about the lost connection")

        started = time.monotonic()
        self.box.stop(self.proc)
        self.assertLess(time.monotonic() - started, 15, "IDLE held up the end")


if __name__ == "__main__":
    unittest.main()
