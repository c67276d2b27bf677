"""CPU time and memory of the tray program while a character plays the
48-second test script, against the same program 48 s with characters off,
in one run under Xvfb with openbox and a tray. Also checks that with no
character shown the program's wake-ups do not grow (no timer of the
characters runs).

Usage: assistant_bench.py BINARY_DIR [--seconds 48]"""
import argparse
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("binary_dir")
ap.add_argument("--seconds", type=float, default=48)
args = ap.parse_args()
os.environ["MORNBELL_BINARY_DIR"] = os.path.abspath(args.binary_dir)
os.environ.setdefault("MORNBELL_SOURCE_DIR", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from mornbell_env import BIN, ROOT_KEY, Sandbox, Xvfb, embedded_icon, wait_for  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def status(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def wakeups(pid):
    """Context switches by thread."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                out[tid] = sum(int(line.split()[1]) for line in f if line.startswith(
                    ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except FileNotFoundError:
            pass
    return out


def woken(before, after):
    # Threads that ended in between (the script's) count with what they did
    # before they went only when they were there at both ends.
    return sum(after[t] - before.get(t, 0) for t in after)


def window(pid, seconds):
    t0, w0, rss0 = cpu_ticks(pid), wakeups(pid), status(pid, "VmRSS")
    time.sleep(seconds)
    return ((cpu_ticks(pid) - t0) / TICKS, woken(w0, wakeups(pid)), rss0, status(pid, "VmRSS"),
            status(pid, "VmHWM"))


def main():
    x = Xvfb(window_manager=True, tray=True)
    box = Sandbox(x.display)
    proc = None
    try:
        box.ctl("settings", "set", ROOT_KEY, "szLanguagePath",
                box.path("Languages", "English.lan"))
        box.ctl("settings", "set", ROOT_KEY,
                "_MICROSOFT_AGENT_CHARACTERS_USE_NOTIFY_ABOUT_NEW_MAIL", "0")
        # Speech plays to no sound server here; the bubble and frames remain.
        shutil.copytree(os.path.join(BIN, "Characters"), box.path("Characters"))
        proc = box.start()
        wait_for(lambda: embedded_icon(box.env), timeout=30)
        time.sleep(10)
        off = window(proc.pid, args.seconds)
        box.ctl("assistant", "run", "test")
        on = window(proc.pid, args.seconds)
        time.sleep(8)
        after = window(proc.pid, args.seconds)
        for name, (cpu, wake, rss0, rss1, hwm) in (("characters off", off),
                                                   ("test script", on),
                                                   ("after the script", after)):
            print("%-17s cpu %6.2f s (%5.2f%% of a core)  wake-ups %6d  RSS %6d -> %6d kB"
                  "  peak %6d kB" % (name, cpu, 100 * cpu / args.seconds, wake, rss0, rss1,
                                     hwm))
        print("script: +%.2f%% of a core, +%d kB peak"
              % (100 * (on[0] - off[0]) / args.seconds, on[4] - off[4]))
    finally:
        if proc and proc.poll() is None:
            box.stop(proc)
        box.cleanup()
        x.stop()


if __name__ == "__main__":
    main()
