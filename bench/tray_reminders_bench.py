"""The running program under Xvfb (openbox and trayer) with 10,000 reminder
files against the same program with none, in one run: time from start to
the embedded tray icon, and the UI thread's busy time after one
`mornbellctl reminders add`. Prints both figures for both and their ratios.

Usage: tray_reminders_bench.py BINARY_DIR [--reminders 10000]"""
import argparse
import datetime
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("binary_dir")
ap.add_argument("--reminders", type=int, default=10000)
args = ap.parse_args()
os.environ["MORNBELL_BINARY_DIR"] = os.path.abspath(args.binary_dir)
os.environ.setdefault("MORNBELL_SOURCE_DIR", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)
from mornbell_env import BIN, ROOT_KEY, Sandbox, Xvfb, embedded_icon  # noqa: E402
from ui_thread import ui_cpu, wait_idle  # noqa: E402


def measure(x, count):
    box = Sandbox(x.display)
    proc = None
    try:
        box.ctl("settings", "set", ROOT_KEY, "szLanguagePath",
                box.path("Languages", "English.lan"))
        box.ctl("settings", "set", ROOT_KEY, "PATH", box.program)
        if count:
            subprocess.run([os.path.join(args.binary_dir, "bench", "write_reminders"),
                            box.path("Reminders"), str(count)], check=True)
        t0 = time.monotonic()
        proc = box.start()
        while not embedded_icon(box.env):
            if proc.poll() is not None or time.monotonic() - t0 > 120:
                raise RuntimeError("no tray icon")
            time.sleep(0.005)
        to_icon = time.monotonic() - t0
        wait_idle(proc.pid, quiet=2.0)
        start_cpu = ui_cpu(proc.pid)
        day = (datetime.date.today() + datetime.timedelta(days=3)).isoformat()
        box.ctl("reminders", "add", "--date", day, "--time", "10:30", "--title", "bench added")
        wait_idle(proc.pid, quiet=2.0)
        busy = ui_cpu(proc.pid) - start_cpu
        return to_icon, busy, start_cpu
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        box.cleanup()


def main():
    x = Xvfb(window_manager=True, tray=True)
    try:
        empty = measure(x, 0)
        full = measure(x, args.reminders)
    finally:
        x.stop()
    for name, (icon, busy, cpu) in (("empty", empty), ("%d reminders" % args.reminders, full)):
        print("%-16s start to tray icon %.3f s (UI-thread CPU until idle %.3f s); "
              "busy after one reminders add %.3f s" % (name, icon, cpu, busy))
    print("full/empty: start to icon %.2fx; busy after add %.3f s against %.3f s "
          "(goals: under 0.6 s and under 0.1 s)" % (full[0] / empty[0], full[1], empty[1]))


if __name__ == "__main__":
    main()
