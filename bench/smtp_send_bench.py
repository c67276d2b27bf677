"""Sends a 20 MB attachment to aiosmtpd on loopback with mornbellctl (with
and without keeping the sent copy), and the very same message with curl, and
prints time, throughput and peak memory of each and the peak memory ratio to
curl's. Usage: smtp_send_bench.py [BUILD_DIR] [RUNS] [MEGABYTES]"""
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(HERE, "..", "build",
                                                                           "release")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
os.environ["MORNBELL_BINARY_DIR"] = BUILD
os.environ.setdefault("MORNBELL_SOURCE_DIR", os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from mornbell_env import ROOT_KEY, Sandbox  # noqa: E402
from measured_run import timed  # noqa: E402
from smtp_fixture import SmtpServer  # noqa: E402

SIZE = int(sys.argv[3] if len(sys.argv) > 3 else 20) * 1024 * 1024


def main():
    box = Sandbox()
    server = SmtpServer("plain")
    try:
        accounts = ROOT_KEY + "\\EmailAccounts"
        for name, text in {"sEmail": "me@example.org", "sSMTPserver": "127.0.0.1",
                           "iSMTPport": str(server.port), "iSMTPsecurity": "0"}.items():
            box.ctl("settings", "set", accounts, "_Setup_Email_Konto0_" + name, text)
        attachment = os.path.join(box.root, "big.bin")
        with open(attachment, "wb") as f:
            f.write(os.urandom(SIZE))
        box.ctl("settings", "set", ROOT_KEY, "PATH", box.program)
        ours, kept, theirs = [], [], []
        message = os.path.join(box.root, "message.eml")
        ctl = os.path.join(BUILD, "bin", "mornbellctl")
        send = [ctl, "mail", "send", "--account", "0", "--to", "you@example.net", "--subject",
                "bench", "--attach", attachment]
        for _ in range(RUNS):
            kept.append(timed(send + ["--keep-copy"], box.env))
            ours.append(timed(send, box.env))
            with open(message, "wb") as f:
                f.write(server.messages[-1].data)
            theirs.append(timed(["curl", "-s", "--upload-file", message,
                                 "smtp://127.0.0.1:%d" % server.port, "--mail-from",
                                 "me@example.org", "--mail-rcpt", "you@example.net"], box.env))
        msg_mb = os.path.getsize(message) / 1e6
        curl_rss = max(k for _, k in theirs)
        for name, runs in (("mornbellctl", ours), ("  keep copy", kept), ("curl", theirs)):
            t = statistics.median(s for s, _ in runs)
            rss = max(k for _, k in runs)
            print("%-12s median %.3f s  %.1f MB/s of message  peak RSS %.1f MB (%.2fx the "
                  "attachment, %.2fx curl's)" % (name, t, msg_mb / t, rss / 1024,
                                                 rss * 1024 / SIZE, rss / curl_rss))
        ratio = statistics.median(s for s, _ in ours) / statistics.median(s for s, _ in theirs)
        print("time ratio mornbellctl/curl: %.2f (message %.1f MB, %d runs)" % (ratio, msg_mb, RUNS))
    finally:
        server.stop()
        box.cleanup()


if __name__ == "__main__":
    main()
