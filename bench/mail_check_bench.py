"""One mail check of a 10,000-message Dovecot mailbox with 100 filters
against the same check with none: `mornbellctl mail check-all` under
/usr/bin/time -v, headers only, then a second check (nothing new, nothing
announced). Prints the ratio of the first checks' CPU times.

Usage: mail_check_bench.py BINARY_DIR [--messages 10000] [--filters 100]"""
import argparse
import json
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("binary_dir")
ap.add_argument("--messages", type=int, default=10000)
ap.add_argument("--filters", type=int, default=100)
args = ap.parse_args()
os.environ["MORNBELL_BINARY_DIR"] = os.path.abspath(args.binary_dir)
os.environ.setdefault("MORNBELL_SOURCE_DIR", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from dovecot_fixture import DovecotPop3  # noqa: E402
from mornbell_env import BIN, ROOT_KEY, Sandbox  # noqa: E402
from measured_run import measure  # noqa: E402

FIELDS = ["sender", "subject", "either", "headers"]


def message(i):
    return (b"From: Sender %d <sender%d@example.org>\r\nTo: bench@example.org\r\n"
            b"Subject: Benchmark message number %d\r\nDate: Mon, 2 Dec 2024 10:00:00 +0100\r\n"
            b"Message-ID: <bench-%d@example.org>\r\n\r\n" % (i, i, i, i)
            + b"Body line of the benchmark message.\r\n" * 20)


def timed(box, *argv):
    m = measure([os.path.join(BIN, "mornbellctl"), *argv], box.env, timeout=1800)
    return json.loads(m.stdout), m.seconds, m.cpu, m.rss


def add_account(box, server):
    r = subprocess.run([os.path.join(BIN, "mornbellctl"), "mail", "add-account", "--email",
                        "bench@example.org", "--short-name", "bench", "--server",
                        "127.0.0.1", "--port", str(server.port), "--security", "none",
                        "--login", server.user, "--enable", "--password-stdin"],
                       env=box.env, input=(server.password + "\n").encode(),
                       capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr


def check_twice(box):
    first, s1, c1, m1 = timed(box, "--json", "mail", "check-all", "--data", box.program)
    second, s2, c2, m2 = timed(box, "--json", "mail", "check-all", "--data", box.program)
    acc = first["accounts"][0]
    print("  first check: %d messages listed, %d announced, %.2f s wall, %.2f s CPU, "
          "peak RSS %d KiB" % (acc["messages"], len(first["announced"]), s1, c1, m1))
    print("  second check: %d announced, %.2f s wall, %.2f s CPU, peak RSS %d KiB"
          % (len(second["announced"]), s2, c2, m2))
    return c1


def count_stats(box):
    """The stat calls of one more check (every message listed again)."""
    if not os.path.exists("/usr/bin/strace"):
        return
    r = subprocess.run(["/usr/bin/strace", "-f", "-c", "-e", "trace=stat,newfstatat,statx,lstat",
                        os.path.join(BIN, "mornbellctl"), "--json", "mail", "check-all",
                        "--data", box.program], env=box.env, capture_output=True, text=True,
                       timeout=1800)
    calls = sum(int(m.group(1)) for m in re.finditer(
        r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?\w*stat\w*$", r.stderr, re.M))
    print("  stat calls during a third check of %d messages: %d" % (args.messages, calls))


def main():
    t0 = time.monotonic()
    server = DovecotPop3([message(i) for i in range(1, args.messages + 1)]).start()
    print("mailbox of %d messages ready in %.1f s" % (args.messages, time.monotonic() - t0))
    plain = Sandbox()
    filtered = Sandbox()
    try:
        # The same mailbox, first without filters: the anchor of the ratio.
        add_account(plain, server)
        print("no filters:")
        bare = check_twice(plain)
        count_stats(plain)

        add_account(filtered, server)
        box = filtered
        box.ctl("settings", "set", ROOT_KEY, "_Setup_Email_Filters_bEnable", "1")
        box.ctl("settings", "set", ROOT_KEY, "_Setup_Email_Filters_Confirm_Deletions", "0")
        # 99 filters that match nothing, one Ignore filter that matches a
        # tenth of the mailbox ("number 7...").
        for i in range(args.filters - 1):
            box.ctl("filters", "add", "--text", "no such text %d" % i, "--action",
                    "delete" if i % 2 else "ignore", "--field", FIELDS[i % len(FIELDS)],
                    "--data", box.program)
        box.ctl("filters", "add", "--text", "message number 7", "--action", "ignore",
                "--data", box.program)
        print("%d filters:" % args.filters)
        with_filters = check_twice(box)
        print("first check CPU with %d filters / without: %.2f (goal at most 1.5)"
              % (args.filters, with_filters / bare if bare > 0 else float("inf")))
    finally:
        server.cleanup()
        plain.cleanup()
        filtered.cleanup()


if __name__ == "__main__":
    main()
