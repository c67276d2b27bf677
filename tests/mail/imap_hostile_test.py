"""mornbellctl against hostile IMAP servers: a literal of 4 GB announced, a
line that never ends, untagged replies without end, a literal that is far
larger than any message, the answer of a command never sent. Each run is a
child whose peak memory comes from getrusage."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
from dovecot_fixture import make_certificate  # noqa: E402
from mornbell_env import BIN, Sandbox  # noqa: E402
from pop3_hostile_test import MEMORY_BOUND_MB, run_measured  # noqa: E402
from scripted_imap_peer import ScriptedImap  # noqa: E402

DEADLINE_BOUND_SECONDS = 30


class HostileImap(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = tempfile.mkdtemp(prefix="mornbell-imap-peer-")
        cls.cert, cls.key = make_certificate(cls.certs)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certs, ignore_errors=True)

    def against(self, mode):
        box = Sandbox()
        self.addCleanup(box.cleanup)
        peer = ScriptedImap(mode, self.cert, self.key)
        self.addCleanup(peer.stop)
        env = dict(box.env, SSL_CERT_FILE=self.cert)
        r = subprocess.run([os.path.join(BIN, "mornbellctl"), "mail", "add-account", "--email",
                            "u@example.org", "--short-name", "s", "--server", "127.0.0.1",
                            "--port", str(peer.port), "--protocol", "imap", "--password-stdin"],
                           env=env, input=b"pw\n", capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return run_measured(["mail", "check", "0", "--timeout", "1"], env), peer

    def test_a_well_behaved_peer_is_checked(self):
        (code, _, _, out, err), peer = self.against("normal")
        self.assertEqual(code, 0, err)
        self.assertIn(b"First", out)
        tags = [line.split(b" ")[0] for line in peer.received]
        self.assertEqual(len(tags), len(set(tags)), "every command has its own tag")

    def test_hostile_replies_end_in_an_error_within_bounds(self):
        for mode, code in (("huge-literal", b"code 10040"), ("endless-line", b"code 10040"),
                           ("flood", b"code 10040"), ("endless-literal", b"code 10040"),
                           ("other-tag", b"code 10043")):
            with self.subTest(mode=mode):
                (exit_code, took, peak, _, err), _ = self.against(mode)
                self.assertEqual(exit_code, 1, err)
                self.assertLess(peak, MEMORY_BOUND_MB)
                self.assertLess(took, DEADLINE_BOUND_SECONDS)
                self.assertIn(code, err)


if __name__ == "__main__":
    unittest.main()
