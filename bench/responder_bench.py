"""One mail check of a 10,000-message Dovecot mailbox whose every message is
already in a 100,000-entry auto_responder.log, with the auto-responder on
and off: `mornbellctl mail check-all` under /usr/bin/time -v, headers only.
Prints both checks and the ratio of their CPU times (goal: at most 1.5).

Usage: responder_bench.py BINARY_DIR [--messages 10000] [--log-entries 100000]"""
import argparse
import json
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("binary_dir")
ap.add_argument("--messages", type=int, default=10000)
ap.add_argument("--log-entries", type=int, default=100000)
args = ap.parse_args()
os.environ["MORNBELL_BINARY_DIR"] = os.path.abspath(args.binary_dir)
os.environ.setdefault("MORNBELL_SOURCE_DIR", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from dovecot_fixture import DovecotPop3  # noqa: E402
from mornbell_env import BIN, ROOT_KEY, Sandbox  # noqa: E402
from measured_run import measure  # noqa: E402

ACCOUNTS = ROOT_KEY + "\\EmailAccounts"


def message(i):
    return (b"From: Sender %d <sender%d@example.org>\r\nTo: bench@example.org\r\n"
            b"Subject: Benchmark message number %d\r\nDate: Mon, 2 Dec 2024 10:00:00 +0100\r\n"
            b"Message-ID: <bench-%d@example.org>\r\n\r\n" % (i, i, i, i)
            + b"Body line of the benchmark message.\r\n" * 20)


def timed(box):
    m = measure([os.path.join(BIN, "mornbellctl"), "--json", "mail", "check-all", "--data",
                 box.program], box.env, timeout=1800)
    return json.loads(m.stdout), m.seconds, m.cpu, m.rss


def sandbox(server, responder):
    box = Sandbox()
    r = subprocess.run([os.path.join(BIN, "mornbellctl"), "mail", "add-account", "--email",
                        "bench@example.org", "--short-name", "bench", "--server", "127.0.0.1",
                        "--port", str(server.port), "--security", "none", "--login", server.user,
                        "--smtp", "127.0.0.1", "--enable", "--password-stdin"],
                       env=box.env, input=(server.password + "\n").encode(), capture_output=True,
                       timeout=60)
    assert r.returncode == 0, r.stderr
    box.ctl("settings", "set", ROOT_KEY, "szLanguagePath", box.path("Languages", "English.lan"))
    box.ctl("settings", "set", ACCOUNTS, "_Setup_Email_Konto0_bEnableAutoResponder", "1")
    box.ctl("settings", "set", ACCOUNTS, "_AUTO_RESPONDER_ENABLED", "1" if responder else "0")
    # The interval stays as it is: both checks are first checks.
    box.ctl("settings", "set", ACCOUNTS, "AUTO_RESPONDER_DONT_DECREASE_FREQUENCY_OF_MAIL_CHECK", "1")
    html = box.path("HTML_files")
    os.makedirs(html, exist_ok=True)
    keys = [b"message-id: <bench-%d@example.org>\r\n" % i for i in range(args.messages)]
    keys += [b"message-id: <older-%d@example.net>\r\n" % i
             for i in range(args.log_entries - args.messages)]
    random.Random(7).shuffle(keys)
    with open(os.path.join(html, "auto_responder.log"), "wb") as f:
        f.write(b"".join(keys))
    return box


def main():
    server = DovecotPop3([message(i) for i in range(args.messages)], tls=False).start()
    results = {}
    try:
        for name, responder in (("off", False), ("on", True)):
            box = sandbox(server, responder)
            try:
                out, wall, cpu, rss = timed(box)
                acc = out["accounts"][0]
                answered = sum(1 for r in out["replies"] if r["sent"])
                print("responder %s: %d messages, %d replies, %.2f s wall, %.2f s CPU, "
                      "peak RSS %d KiB" % (name, acc["messages"], answered, wall, cpu, rss))
                assert acc["messages"] == args.messages and answered == 0
                results[name] = (wall, cpu)
            finally:
                box.cleanup()
    finally:
        server.cleanup()
    print("ratio on/off: %.2f CPU, %.2f wall (goal: at most 1.5)"
          % (results["on"][1] / results["off"][1], results["on"][0] / results["off"][0]))


if __name__ == "__main__":
    main()
