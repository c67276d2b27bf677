"""Delivery-to-announcement latency of the running program (under Xvfb,
window hidden) with an IMAP account on Dovecot that waits in IDLE; the
scheduled check is an hour away. Each delivery is written into the
Maildir's tmp/ and moved into new/; it counts as announced when its line
reaches the notified log. Prints each latency, the median and the worst.

Usage: imap_idle_latency_bench.py BINARY_DIR [--deliveries 20]"""
import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("binary_dir")
ap.add_argument("--deliveries", type=int, default=20)
args = ap.parse_args()
os.environ["MORNBELL_BINARY_DIR"] = os.path.abspath(args.binary_dir)
os.environ.setdefault("MORNBELL_SOURCE_DIR", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from dovecot_fixture import DovecotPop3  # noqa: E402
from mornbell_env import ROOT_KEY, Sandbox, Xvfb, wait_for  # noqa: E402


def message(subject):
    return ("From: Sender <s@example.org>\r\nSubject: %s\r\n"
            "Message-ID: <%s@example.org>\r\n\r\nbody\r\n" % (subject, subject)).encode()


def main():
    x = Xvfb(window_manager=True, tray=True)
    box = Sandbox(x.display)
    server = DovecotPop3([message("old")], imap=True).start()
    box.env["SSL_CERT_FILE"] = server.cert_file
    proc = None
    notified = box.path("HTML_files", "__notified_messages.log")

    def count():
        try:
            with open(notified) as f:
                return len(f.read().splitlines())
        except FileNotFoundError:
            return 0

    try:
        box.ctl("settings", "set", ROOT_KEY, "szLanguagePath",
                box.path("Languages", "English.lan"))
        box.ctl("settings", "set", ROOT_KEY, "PATH", box.program)
        box.ctl("settings", "set", ROOT_KEY, "_Setup_Email_DONOT_ShowNewMailBalloon", "1")
        box.ctl("mail", "add-account", "--email", "bench@example.org", "--short-name", "bench",
                "--server", "127.0.0.1", "--port", str(server.imaps_port), "--login",
                server.user, "--protocol", "imap", "--interval", "3600", "--enable",
                "--password-stdin", input_text=server.password + "\n")
        proc = box.start()
        if not wait_for(lambda: count() == 1, timeout=60):
            raise RuntimeError("the start-up check did not end")
        time.sleep(2)  # the IDLE connection settles in
        base = server.maildir()
        owner = os.stat(base)
        latencies = []
        for i in range(args.deliveries):
            name = "%d.bench%d.mornbell" % (1800000000 + i, i)
            tmp = os.path.join(base, "tmp", name)
            with open(tmp, "wb") as f:
                f.write(message("new-%d" % i))
            os.chown(tmp, owner.st_uid, owner.st_gid)
            t0 = time.monotonic()
            os.rename(tmp, os.path.join(base, "new", name))
            if not wait_for(lambda: count() >= i + 2, timeout=60, step=0.005):
                raise RuntimeError("delivery %d was not announced" % i)
            latencies.append(time.monotonic() - t0)
            time.sleep(0.5)
        print("latencies (s): " + ", ".join("%.3f" % t for t in latencies))
        print("%d deliveries: median %.3f s, worst %.3f s (goal: under 2 s)"
              % (len(latencies), statistics.median(latencies), max(latencies)))
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        server.cleanup()
        box.cleanup()
        x.stop()


if __name__ == "__main__":
    main()
