"""mornbellctl against hostile POP3 servers: listings that never end, replies
dripped one byte at a time, lines of 10 MB. Each run is a child whose peak
memory comes from getrusage; the bounds are generous, the point is that they
hold at all (without them the client grows by gigabytes or never ends)."""
import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
from dovecot_fixture import DovecotPop3  # noqa: E402
from mornbell_env import BIN, Sandbox, wait_for  # noqa: E402
from scripted_pop3_peer import ScriptedPop3  # noqa: E402

# A run is stopped from outside once it passes either of these; a passing
# run stays far below both.
WALL_SECONDS = 60
RSS_CAP_MB = 1024
# What a check may use at its peak, sanitizer overhead included.
MEMORY_BOUND_MB = 200
# The inactivity time-out given to the checks; each reply has an overall
# deadline of a few time-outs.
TIMEOUT = 1
DEADLINE_BOUND_SECONDS = 20

ROOT = "Software\\Kestrowan\\Mornbell"


def rss_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) // 1024
    except OSError:
        pass
    return 0


def run_measured(args, env):
    """Runs mornbellctl; returns (exit code or None when stopped from
    outside, seconds, peak MB from getrusage, stdout, stderr)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        t0 = time.monotonic()
        proc = subprocess.Popen([os.path.join(BIN, "mornbellctl"), *args], env=env,
                                stdout=out, stderr=err)
        stopped = False
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid == proc.pid:
                break
            if not stopped and (time.monotonic() - t0 > WALL_SECONDS or
                                rss_mb(proc.pid) > RSS_CAP_MB):
                os.kill(proc.pid, signal.SIGKILL)
                stopped = True
            time.sleep(0.02)
        took = time.monotonic() - t0
        proc.returncode = os.waitstatus_to_exitcode(status)
        peak = usage.ru_maxrss // 1024
        sys.stderr.write("  %s: exit %s, %.1f s, %d MB\n" % (
            " ".join(args), "stopped" if stopped else proc.returncode, took, peak))
        out.seek(0)
        err.seek(0)
        return (None if stopped else proc.returncode), took, peak, out.read(), err.read()


def add_account(box, email, short, port, password, login=None):
    extra = ["--login", login] if login else []
    r = subprocess.run([os.path.join(BIN, "mornbellctl"), "mail", "add-account", "--email",
                        email, "--short-name", short, "--server", "127.0.0.1", "--port",
                        str(port), "--security", "none", "--enable", "--password-stdin",
                        *extra], env=box.env, input=(password + "\n").encode(),
                       capture_output=True, timeout=60)
    if r.returncode != 0:
        raise AssertionError(r.stderr)


class HostilePeer(unittest.TestCase):
    def against(self, mode, *args, **peer_options):
        """One run of mornbellctl against a fresh peer in a fresh sandbox."""
        box = Sandbox()
        self.addCleanup(box.cleanup)
        peer = ScriptedPop3(mode, **peer_options)
        self.addCleanup(peer.stop)
        add_account(box, "u@example.org", "s", peer.port, "pw")
        args = args or ("mail", "check", "0", "--timeout", str(TIMEOUT))
        return run_measured([a.replace("@DATA@", box.program) for a in args], box.env)

    def test_endless_listings_end_in_an_error_within_bounded_memory(self):
        # The listings also after a STAT that claims the largest count.
        for mode, claim in (("endless-capa", None), ("endless-list", None),
                            ("endless-uidl", None), ("endless-list", 2147483647),
                            ("endless-uidl", 2147483647)):
            with self.subTest(mode=mode, claim=claim):
                code, took, peak, _, err = self.against(mode, stat_count=claim)
                self.assertEqual(code, 1, err)
                self.assertLess(peak, MEMORY_BOUND_MB)
                self.assertLess(took, DEADLINE_BOUND_SECONDS)
                self.assertIn(b"code 10040", err)

    def test_ten_megabyte_lines_are_refused(self):
        for mode in ("long-greeting", "long-list", "long-top"):
            with self.subTest(mode=mode):
                code, took, peak, _, err = self.against(mode)
                self.assertEqual(code, 1, err)
                self.assertLess(peak, MEMORY_BOUND_MB)
                self.assertIn(b"code 10040", err)
                # The report quotes a few hundred characters of the line.
                self.assertLess(len(err), 1000)
                self.assertTrue(err.endswith(b"[...]\n"), err[-50:])

    def test_a_reply_in_an_error_report_is_cut_and_has_no_controls(self):
        code, _, _, _, err = self.against("err-retr-long", "mail", "fetch", "0", "1")
        self.assertEqual(code, 1, err)
        report = err.decode("utf-8")
        self.assertIn("-ERR locked", report)
        self.assertLess(len(report), 700)
        self.assertNotIn("\x1b", report)
        self.assertNotIn("\r", report)
        self.assertEqual(report.count("\n"), 1)
        self.assertIn("caf\u00e9", report, "Latin-1 shown as its characters")

    def test_a_dripping_reply_is_given_up_at_its_deadline(self):
        for mode in ("drip", "drip-top"):
            with self.subTest(mode=mode):
                code, took, peak, _, err = self.against(mode)
                self.assertEqual(code, 1, err)
                self.assertLess(took, DEADLINE_BOUND_SECONDS)
                self.assertGreater(took, TIMEOUT, "the drip outlasts the inactivity time-out")
                self.assertIn(b"code 10904", err)

    def test_pipelined_check_against_slow_and_greedy_peers(self):
        """The program's check with the headers pipelined: a peer that sends
        each byte on its own, one whose header blocks are far above the
        listed sizes (it writes each whole before it reads the next command,
        more in all than the client reads ahead), and a large mailbox."""
        many = [b"From: n%d@example.org\r\nSubject: number %d\r\n\r\nbody\r\n" % (i, i)
                for i in range(1, 31)]
        filler = b"".join(b"X-Filler-%d: %s\r\n" % (k, b"f" * 200) for k in range(300))
        greedy = [b"Subject: big %d\r\n" % i + filler + b"\r\nbody\r\n" for i in range(1, 101)]
        # More than the replies in flight may hold: the pipeline refills.
        plenty = [b"Subject: plenty %d\r\n\r\n" % i + b"body line\r\n" * 150
                  for i in range(1, 3001)]
        for mode, messages, subject in (("bytewise", many, "number %d"),
                                        ("lying-sizes", greedy, "big %d"),
                                        ("normal", plenty, "plenty %d")):
            with self.subTest(mode=mode):
                box = Sandbox()
                self.addCleanup(box.cleanup)
                peer = ScriptedPop3(mode, messages=messages, pipelining=True)
                self.addCleanup(peer.stop)
                add_account(box, "u@example.org", "s", peer.port, "pw")
                code, _, peak, out, err = run_measured(
                    ["--json", "mail", "check-all", "--data", box.program], box.env)
                self.assertEqual(code, 0, err)
                self.assertLess(peak, MEMORY_BOUND_MB)
                self.assertEqual([a["subject"] for a in json.loads(out)["announced"]],
                                 [subject % i for i in range(1, len(messages) + 1)])
                self.assertGreater(peer.most_waiting, 1, "the TOP commands were pipelined")

    def test_a_dripping_pipelined_header_is_given_up_at_its_deadline(self):
        code, took, _, _, err = self.against("drip-top", pipelining=True)
        self.assertEqual(code, 1, err)
        self.assertLess(took, DEADLINE_BOUND_SECONDS)
        self.assertIn(b"code 10904", err)

    def test_check_all_names_why_a_top_failed(self):
        # STAT counts far more messages than the listing holds.
        code, _, _, out, err = self.against("absurd", "--json", "mail", "check-all", "--data",
                                            "@DATA@")
        self.assertEqual(code, 1, err)
        error = json.loads(out)["accounts"][0]["error"]
        self.assertTrue(error.startswith("TOP: "), error)
        self.assertNotIn("No error", error)
        self.assertIn("message 3/2147483647", error, "the number the listing lacks")


class SlowNeighbour(unittest.TestCase):
    """check-all with a dripping server and a healthy Dovecot: the healthy
    account is checked and announced while the other one still drips."""

    def setUp(self):
        self.box = Sandbox()
        self.dovecot = DovecotPop3([
            b"From: s@example.org\r\nSubject: healthy\r\n\r\nbody\r\n"]).start()
        self.peer = ScriptedPop3("drip-top", drip=0.5)

    def tearDown(self):
        self.peer.stop()
        self.dovecot.cleanup()
        self.box.cleanup()

    def test_a_dripping_account_does_not_hold_up_the_next(self):
        add_account(self.box, "slow@example.org", "slow", self.peer.port, "pw")
        add_account(self.box, "fine@example.org", "fine", self.dovecot.port,
                    self.dovecot.password, login=self.dovecot.user)
        self.box.ctl("settings", "set", ROOT, "_Setup_Email_Network_TimeOut", "30")
        log = os.path.join(self.box.program, "HTML_files", "__notified_messages.log")
        proc = subprocess.Popen([os.path.join(BIN, "mornbellctl"), "--json", "mail", "check-all",
                                 "--data", self.box.program], env=self.box.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # Only the healthy account has a message to announce.
            def announced():
                try:
                    return os.path.getsize(log) > 0
                except OSError:
                    return False
            self.assertTrue(wait_for(announced, timeout=20),
                            "the healthy account was not checked in time")
            self.assertEqual(self.peer.active, 1, "the slow server still drips")
            self.assertIsNone(proc.poll())
            # The slow server goes away; the check of it fails at once.
            self.peer.stopping = True
            out, err = proc.communicate(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        accounts = json.loads(out)["accounts"]
        self.assertEqual(proc.returncode, 1, err)
        self.assertFalse(accounts[0]["complete"])
        self.assertTrue(accounts[1]["complete"], accounts[1]["error"])
        self.assertEqual(accounts[1]["announced"], 1)


if __name__ == "__main__":
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    unittest.main(verbosity=2)
