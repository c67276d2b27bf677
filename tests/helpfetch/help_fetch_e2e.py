"""The Polish help download through mornbellctl and manualfetch, against a
scripted HTTPS peer on 127.0.0.1: only a help that matches the configured
digest or signature replaces help.html; on every failure the English help
stays byte for byte and no temporary file is left."""
import hashlib
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import BIN, ROOT_KEY, Sandbox, wait_for  # noqa: E402
from https_peer import HttpsPeer, Route, make_certificate, trusting  # noqa: E402

ENGLISH = b"<html><body>English help</body></html>\n"
POLISH = "<html><body>Pomoc po polsku: zażółć gęślą jaźń</body></html>\n".encode()
# Large enough that much of it is on the disk before the last byte comes.
LARGE = b"<html>" + os.urandom(3 << 20) + b"</html>\n"


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, capture_output=True,
                          check=True).stdout


class HelpFetchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = Sandbox()
        cls.cert, key = make_certificate(cls.box.root)
        other_cert, other_key = make_certificate(cls.box.root, "untrusted")
        cls.peer = HttpsPeer(cls.cert, key)
        cls.untrusted = HttpsPeer(other_cert, other_key)
        trusting(cls.box.env, cls.cert)
        cls.box.ctl("settings", "set", ROOT_KEY, "PATH", cls.box.program)
        # A signing key made for the test; its raw public half configures
        # the program.
        cls.private = os.path.join(cls.box.root, "signer.pem")
        openssl("genpkey", "-algorithm", "ed25519", "-out", cls.private)
        der = openssl("pkey", "-in", cls.private, "-pubout", "-outform", "DER")
        cls.public_hex = der[-32:].hex()

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()
        cls.untrusted.stop()
        cls.box.cleanup()

    def setUp(self):
        self.peer.routes.clear()
        self.peer.log.clear()
        with open(self.help_path(), "wb") as f:
            f.write(ENGLISH)
        for name in ("HELP_PL_SHA256", "HELP_PL_ED25519_KEY"):
            self.box.ctl("settings", "delete", ROOT_KEY, name, check=False)
        self.configure(url=self.peer.url + "misc/help_pl.html")

    def help_path(self):
        return self.box.path("help.html")

    def configure(self, url=None, sha=None, key=None):
        if url:
            self.box.ctl("settings", "set", ROOT_KEY, "HELP_PL_URL", url)
        if sha:
            self.box.ctl("settings", "set", ROOT_KEY, "HELP_PL_SHA256", sha)
        if key:
            self.box.ctl("settings", "set", ROOT_KEY, "HELP_PL_ED25519_KEY", key)

    def sign(self, data):
        path = os.path.join(self.box.root, "body")
        with open(path, "wb") as f:
            f.write(data)
        return openssl("pkeyutl", "-sign", "-inkey", self.private, "-rawin", "-in", path)

    def fetch(self, *extra):
        r = self.box.ctl("--json", "helpfile", "fetch", "--timeout", "3", *extra, check=False)
        return r.returncode, json.loads(r.stdout) if r.stdout.strip() else None, r

    def assert_english_stays(self):
        with open(self.help_path(), "rb") as f:
            self.assertEqual(f.read(), ENGLISH, "the English help must stay")
        self.assertEqual([n for n in os.listdir(self.box.program) if n.startswith(".help-")],
                         [], "no temporary file left")

    def test_good_digest_installs_the_help(self):
        self.peer.routes["/misc/help_pl.html"] = Route(POLISH)
        self.configure(sha=hashlib.sha256(POLISH).hexdigest().upper())
        code, report, r = self.fetch()
        self.assertEqual(code, 0, r.stderr)
        self.assertEqual(report["status"], "installed")
        self.assertEqual(report["bytes"], len(POLISH))
        self.assertTrue(report["verified"])
        self.assertTrue(report["installed"])
        with open(self.help_path(), "rb") as f:
            self.assertEqual(f.read(), POLISH)
        self.assertEqual(oct(os.stat(self.help_path()).st_mode & 0o777), "0o644")

    def test_good_signature_installs_the_help(self):
        self.peer.routes["/misc/help_pl.html"] = Route(POLISH)
        self.peer.routes["/misc/help_pl.html.sig"] = Route(self.sign(POLISH))
        self.configure(key=self.public_hex)
        code, report, r = self.fetch()
        self.assertEqual((code, report["status"], report["verified"]), (0, "installed", True),
                         r.stdout)
        self.assertIn("/misc/help_pl.html.sig", self.peer.log)

    def test_refused_and_failed_downloads_keep_the_english_help(self):
        tampered = POLISH[:-2] + b"!\n"
        cases = [
            # name, routes, configuration, expected status, text in the message
            ("tampered body", {"/misc/help_pl.html": Route(tampered)},
             {"sha": hashlib.sha256(POLISH).hexdigest()}, "refused", "SHA-256"),
            ("signature of another body", {"/misc/help_pl.html": Route(tampered),
                                           "/misc/help_pl.html.sig": Route(self.sign(POLISH))},
             {"key": self.public_hex}, "refused", "signature"),
            ("signature missing", {"/misc/help_pl.html": Route(POLISH)},
             {"key": self.public_hex}, "refused", "404"),
            ("nothing to check against", {"/misc/help_pl.html": Route(POLISH)}, {},
             "unchecked", "digest or signature"),
            ("404", {}, {"sha": hashlib.sha256(POLISH).hexdigest()}, "failed", "404"),
            ("redirect to http", {"/misc/help_pl.html": Route(
                redirect="http://127.0.0.1:%d/misc/help_pl.html" % self.peer.port)},
             {"sha": hashlib.sha256(POLISH).hexdigest()}, "failed", "http"),
            ("oversized", {"/misc/help_pl.html": Route(b"x" * ((64 << 20) + 1))},
             {"sha": hashlib.sha256(POLISH).hexdigest()}, "failed", "larger than"),
            ("stall", {"/misc/help_pl.html": Route(POLISH, stall_after=10)},
             {"sha": hashlib.sha256(POLISH).hexdigest()}, "failed", ""),
            ("large tampered body", {"/misc/help_pl.html": Route(LARGE[:-2] + b"!\n")},
             {"sha": hashlib.sha256(LARGE).hexdigest()}, "refused", "SHA-256"),
            ("large body stalling half way", {"/misc/help_pl.html": Route(
                LARGE, stall_after=len(LARGE) // 2)},
             {"sha": hashlib.sha256(LARGE).hexdigest()}, "failed", ""),
            ("large body cut short", {"/misc/help_pl.html": Route(
                LARGE[:len(LARGE) // 2], length=len(LARGE))},
             {"sha": hashlib.sha256(LARGE).hexdigest()}, "failed", ""),
        ]
        for name, routes, config, status, says in cases:
            with self.subTest(name):
                self.setUp()
                self.peer.routes.update(routes)
                self.configure(**config)
                started = time.monotonic()
                code, report, r = self.fetch()
                self.assertEqual(code, 1, r.stdout)
                self.assertEqual(report["status"], status, report)
                self.assertFalse(report["installed"])
                self.assertIn(says, report["message"])
                self.assertLess(time.monotonic() - started, 20)
                self.assert_english_stays()

    def test_large_help_installs_whole(self):
        self.peer.routes["/misc/help_pl.html"] = Route(LARGE)
        self.configure(sha=hashlib.sha256(LARGE).hexdigest())
        code, report, r = self.fetch()
        self.assertEqual((code, report["status"], report["bytes"]), (0, "installed", len(LARGE)),
                         r.stdout)
        with open(self.help_path(), "rb") as f:
            self.assertEqual(f.read(), LARGE)
        self.assertEqual(sorted(os.listdir(self.box.program)), self.listing_without_temps())

    def listing_without_temps(self):
        return sorted(n for n in os.listdir(self.box.program) if not n.startswith("."))

    def test_a_download_killed_half_way_leaves_nothing(self):
        before = sorted(os.listdir(self.box.program))
        self.peer.routes["/misc/help_pl.html"] = Route(LARGE, stall_after=len(LARGE) // 2)
        self.configure(sha=hashlib.sha256(LARGE).hexdigest())
        p = subprocess.Popen([os.path.join(BIN, "mornbellctl"), "helpfile", "fetch", "--timeout",
                              "20"], env=self.box.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_for(lambda: self.peer.log == ["/misc/help_pl.html"], 10))
            # The half that is sent is on its way to the disk by now.
            time.sleep(1.0)
        finally:
            p.kill()
            p.wait()
        self.assertEqual(sorted(os.listdir(self.box.program)), before,
                         "nothing of the half download is left in the folder")
        self.assert_english_stays()

    def test_untrusted_server_is_refused(self):
        self.untrusted.routes["/misc/help_pl.html"] = Route(POLISH)
        self.configure(url=self.untrusted.url + "misc/help_pl.html",
                       sha=hashlib.sha256(POLISH).hexdigest())
        code, report, r = self.fetch()
        self.assertEqual((code, report["status"]), (1, "failed"), r.stdout)
        self.assertEqual(self.untrusted.log, [], "no request goes to an unverified server")
        self.assert_english_stays()

    def test_an_http_address_is_not_used(self):
        self.configure(url="http://127.0.0.1:%d/misc/help_pl.html" % self.peer.port)
        code, report, r = self.fetch()
        self.assertEqual(code, 1)
        self.assertEqual(self.peer.log, [])
        self.assert_english_stays()

    def test_manualfetch_shows_nothing_for_english(self):
        self.box.ctl("settings", "set", ROOT_KEY, "SELECTED_LAN", "1")
        self.box.ctl("settings", "set", ROOT_KEY, "szLanguagePath",
                     self.box.path("Languages", "English.lan"))
        started = time.monotonic()
        r = subprocess.run([os.path.join(BIN, "manualfetch")], env=self.box.env,
                           capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0)
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(self.peer.log, [])
        self.assert_english_stays()


if __name__ == "__main__":
    unittest.main()
