"""The window killer against a desktop of 300 test windows (Xvfb, openbox,
trayer) with 100 kill-list entries that match none of them:

1. one pass (list + verdicts, killer_pass_bench) against one run of
   `wmctrl -l -x` listing the same windows;
2. the CPU of mornbell and of Xvfb over a window of seconds with a pass
   every second, against the same with the killer disabled.

Usage: killer_bench.py BINARY_DIR [--windows 300] [--entries 100]
                                  [--seconds 60] [--settle 8] [--no-cpu]"""
import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("binary_dir")
ap.add_argument("--windows", type=int, default=300)
ap.add_argument("--entries", type=int, default=100)
ap.add_argument("--seconds", type=float, default=60)
ap.add_argument("--settle", type=float, default=8)
ap.add_argument("--no-cpu", action="store_true")
args = ap.parse_args()
os.environ["MORNBELL_BINARY_DIR"] = os.path.abspath(args.binary_dir)
os.environ.setdefault("MORNBELL_SOURCE_DIR", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from mornbell_env import ROOT_KEY, Sandbox, Xvfb, wait_for  # noqa: E402

KILL_KEY = ROOT_KEY + "\\WindowsToKill"
BINARY_DIR = os.path.abspath(args.binary_dir)
WINDOW = os.path.join(BINARY_DIR, "tests", "killer_test_window")
PASS = os.path.join(BINARY_DIR, "bench", "killer_pass_bench")
TICKS = os.sysconf("SC_CLK_TCK")
CLASSES = [("chromium", "Chromium", " - Chromium"), ("Navigator", "firefox-esr",
                                                      " \u2014 Mozilla Firefox"),
           ("xedit", "Xedit", "")]


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def measure(box, x, enabled):
    box.ctl("settings", "set", KILL_KEY, "ENABLED", "1" if enabled else "0")
    proc = box.start()
    try:
        wait_for(lambda: box.xdotool("search", "--class", "mornbell"), timeout=30)
        time.sleep(args.settle)
        m0, x0, t0 = cpu_ticks(proc.pid), cpu_ticks(x.proc.pid), time.monotonic()
        time.sleep(args.seconds)
        m1, x1, t1 = cpu_ticks(proc.pid), cpu_ticks(x.proc.pid), time.monotonic()
    finally:
        box.stop(proc)
    wall = t1 - t0
    return (100.0 * (m1 - m0) / TICKS / wall, 100.0 * (x1 - x0) / TICKS / wall)


def main():
    x = Xvfb(window_manager=True, tray=True, max_clients=1024)
    box = Sandbox(x.display)
    windows = []
    try:
        box.ctl("settings", "set", ROOT_KEY, "szLanguagePath",
                box.path("Languages", "English.lan"))
        for name, value in (("HOW_OFTEN", "1"), ("_ENABLE_IE", "1"), ("_ENABLE_Netscape", "1")):
            box.ctl("settings", "set", KILL_KEY, name, value)
        for i in range(args.entries):
            box.ctl("killer", "add", "no such pop-up %d" % i, *(["--exact"] if i % 2 else []))
        for i in range(args.windows):
            instance, cls, suffix = CLASSES[i % len(CLASSES)]
            p = subprocess.Popen([WINDOW, "--instance", instance, "--class", cls, "--title",
                                  "Page %d of the test%s" % (i, suffix), "--size", "200x150"],
                                 env=box.env, stdout=subprocess.PIPE, text=True)
            p.stdout.readline()
            windows.append(p)
        # Every window managed (in the manager's client list) before a pass.
        wait_for(lambda: len(subprocess.run(["wmctrl", "-l"], env=box.env, capture_output=True,
                                            text=True).stdout.splitlines()) > args.windows,
                 timeout=60, step=0.5)

        out = subprocess.run([PASS, "50"], env=box.env, capture_output=True, text=True,
                             check=True).stdout
        print(out.strip())
        runs = []
        listed = 0
        for _ in range(10):
            t = time.perf_counter()
            r = subprocess.run(["wmctrl", "-l", "-x"], env=box.env, capture_output=True,
                               text=True, check=True)
            runs.append((time.perf_counter() - t) * 1000)
            listed = len(r.stdout.splitlines())
        print("wmctrl -l -x: windows %d median_ms %.3f min_ms %.3f" %
              (listed, statistics.median(runs), min(runs)))

        if not args.no_cpu:
            on = measure(box, x, True)
            off = measure(box, x, False)
            print("cpu over %.0f s, %%: mornbell %.2f (killer on) %.2f (off); "
                  "Xvfb %.2f (on) %.2f (off)" % (args.seconds, on[0], off[0], on[1], off[1]))
            print("difference, %% of one core: mornbell %+.2f, Xvfb %+.2f" %
                  (on[0] - off[0], on[1] - off[1]))
    finally:
        for p in windows:
            p.terminate()
        for p in windows:
            p.wait(10)
            p.stdout.close()
        x.stop()
        box.cleanup()


main()
