"""The running program under Xvfb (openbox and trayer) checking a Dovecot
mailbox of 10,000 new messages at start: how long after the end of the
check (Dovecot logs the logout) the UI thread stays busy, and how long a
second start takes to bring the window up, tried again and again while the
check runs and once after it.

Usage: tray_mail_check_bench.py BINARY_DIR [--messages 10000]"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("binary_dir")
ap.add_argument("--messages", type=int, default=10000)
args = ap.parse_args()
os.environ["MORNBELL_BINARY_DIR"] = os.path.abspath(args.binary_dir)
os.environ.setdefault("MORNBELL_SOURCE_DIR", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)
from dovecot_fixture import DovecotPop3  # noqa: E402
from mornbell_env import BIN, ROOT_KEY, Sandbox, Xvfb, embedded_icon  # noqa: E402
from ui_thread import ui_cpu, wait_idle  # noqa: E402

TITLE = "^Mornbell  "


def message(i):
    return (b"From: Sender %d <sender%d@example.org>\r\nTo: bench@example.org\r\n"
            b"Subject: Benchmark message number %d\r\nDate: Mon, 2 Dec 2024 10:00:00 +0100\r\n"
            b"Message-ID: <bench-%d@example.org>\r\n\r\n" % (i, i, i, i)
            + b"Body line of the benchmark message.\r\n" * 20)


def logouts(server):
    return server.log().count("Disconnected: Logged out")


def window_up(box):
    """Seconds a second start takes until the main window is visible; the
    window is minimised again afterwards."""
    t0 = time.monotonic()
    second = box.start()
    while not box.visible_windows(TITLE):
        if time.monotonic() - t0 > 60:
            raise RuntimeError("no window after a second start")
        time.sleep(0.01)
    took = time.monotonic() - t0
    second.wait(30)
    for w in box.visible_windows(TITLE):
        box.xdotool("windowminimize", w)
    deadline = time.monotonic() + 10
    while box.visible_windows(TITLE) and time.monotonic() < deadline:
        time.sleep(0.02)
    return took


def main():
    x = Xvfb(window_manager=True, tray=True)
    box = Sandbox(x.display)
    server = DovecotPop3([message(i) for i in range(args.messages)]).start()
    proc = None
    try:
        box.ctl("settings", "set", ROOT_KEY, "szLanguagePath",
                box.path("Languages", "English.lan"))
        box.ctl("settings", "set", ROOT_KEY, "PATH", box.program)
        box.ctl("settings", "set", ROOT_KEY, "_Setup_Email_DONOT_ShowNewMailBalloon", "1")
        r = subprocess.run([os.path.join(BIN, "mornbellctl"), "mail", "add-account", "--email",
                            "bench@example.org", "--short-name", "bench", "--server",
                            "127.0.0.1", "--port", str(server.port), "--security", "none",
                            "--login", server.user, "--interval", "3600", "--enable",
                            "--password-stdin"],
                           env=box.env, input=(server.password + "\n").encode(),
                           capture_output=True, timeout=60)
        assert r.returncode == 0, r.stderr
        t0 = time.monotonic()
        proc = box.start()
        if not wait_for_icon(box, proc):
            raise RuntimeError("no tray icon")
        during = []
        while logouts(server) == 0:
            if proc.poll() is not None or time.monotonic() - t0 > 1800:
                raise RuntimeError("the check did not end")
            during.append(window_up(box))
            time.sleep(0.3)
        check_end = time.monotonic()
        cpu_at_end = ui_cpu(proc.pid)
        last_busy = wait_idle(proc.pid, quiet=2.0, timeout=3600)
        after = ui_cpu(proc.pid) - cpu_at_end
        print("check of %d messages: %.1f s from start (UI thread %.2f s of CPU); %d second "
              "starts during it: window in %s s"
              % (args.messages, check_end - t0, cpu_at_end, len(during),
                 ", ".join("%.2f" % d for d in during) or "-"))
        print("UI thread busy until %.2f s after the end of the check (%.2f s of CPU); "
              "a second start then: window in %.2f s" % (max(0.0, last_busy - check_end), after,
                                                        window_up(box)))
        print("goals: idle within 2 s after the check (%.2f s); window within 0.5 s "
              "(slowest %.2f s)" % (max(0.0, last_busy - check_end), max(during or [0])))
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        server.cleanup()
        box.cleanup()
        x.stop()


def wait_for_icon(box, proc):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and proc.poll() is None:
        if embedded_icon(box.env):
            return True
        time.sleep(0.01)
    return False


if __name__ == "__main__":
    main()
