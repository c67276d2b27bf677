"""Idle CPU of the running tray program: five mail accounts (five Dovecot
mailboxes) with a long interval, so that after the checks at start nothing
is due. The program runs under Xvfb; its utime + stime from /proc/PID/stat
are read before and after the measuring window.

Usage: idle_cpu_bench.py BINARY_DIR [--seconds 60] [--settle 15]"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("binary_dir")
ap.add_argument("--seconds", type=float, default=60)
ap.add_argument("--settle", type=float, default=15)
args = ap.parse_args()
os.environ["MORNBELL_BINARY_DIR"] = os.path.abspath(args.binary_dir)
os.environ.setdefault("MORNBELL_SOURCE_DIR", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from dovecot_fixture import DovecotPop3  # noqa: E402
from mornbell_env import BIN, ROOT_KEY, Sandbox, Xvfb  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15; fields[0] here is field 3.
    return int(fields[11]) + int(fields[12])


def wakeups(pid):
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def message(i):
    return (b"From: s%d@example.org\r\nSubject: idle %d\r\nMessage-ID: <idle-%d@x>\r\n\r\n"
            b"body\r\n" % (i, i, i))


def main():
    x = Xvfb(window_manager=True, tray=True)
    box = Sandbox(x.display)
    servers = []
    proc = None
    try:
        box.ctl("settings", "set", ROOT_KEY, "szLanguagePath",
                box.path("Languages", "English.lan"))
        for n in range(5):
            s = DovecotPop3([message(n * 10 + i) for i in range(3)]).start()
            servers.append(s)
            r = subprocess.run([os.path.join(BIN, "mornbellctl"), "mail", "add-account",
                                "--email", "idle%d@example.org" % n, "--short-name", "idle%d" % n,
                                "--server", "127.0.0.1", "--port", str(s.port), "--security",
                                "none", "--login", s.user, "--interval", "3600", "--enable",
                                "--password-stdin"],
                               env=box.env, input=(s.password + "\n").encode(),
                               capture_output=True, timeout=60)
            assert r.returncode == 0, r.stderr
        # No boxes or balloons waiting for a click during the window.
        for name in ("_Setup_Email_DONOT_ShowNewMailBalloon",):
            box.ctl("settings", "set", ROOT_KEY, name, "1")
        proc = box.start()
        time.sleep(args.settle)
        assert proc.poll() is None, "the program ended"
        logins = sum(s.log().count("Login: user=") for s in servers)
        before, woke = cpu_ticks(proc.pid), wakeups(proc.pid)
        t0 = time.monotonic()
        time.sleep(args.seconds)
        after, woke_after = cpu_ticks(proc.pid), wakeups(proc.pid)
        wall = time.monotonic() - t0
        logins_after = sum(s.log().count("Login: user=") for s in servers)
        cpu = (after - before) / TICKS
        print("checks at start: %d sessions; during the window: %d sessions"
              % (logins, logins_after - logins))
        print("idle CPU over %.1f s: %.3f s = %.3f%% of one core; %.1f context switches/s"
              % (wall, cpu, 100.0 * cpu / wall, (woke_after - woke) / wall))
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        for s in servers:
            s.cleanup()
        box.cleanup()
        x.stop()


if __name__ == "__main__":
    main()
