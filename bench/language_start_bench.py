"""The running program under Xvfb (openbox and trayer) in Hebrew against
English, in one run: time from start to the embedded tray icon, the best of
some starts each. Hebrew is the shipped Hebrew.lan, or the pseudo-language
with the tag "he" while none is shipped. Prints both and their ratio.

Usage: language_start_bench.py BINARY_DIR [--starts 5]"""
import argparse
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("binary_dir")
ap.add_argument("--starts", type=int, default=5)
args = ap.parse_args()
os.environ["MORNBELL_BINARY_DIR"] = os.path.abspath(args.binary_dir)
os.environ.setdefault("MORNBELL_SOURCE_DIR", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))
from mornbell_env import ROOT_KEY, SOURCE_DIR, Sandbox, Xvfb, embedded_icon  # noqa: E402
import make_pseudo_language  # noqa: E402


def start_once(x, language):
    box = Sandbox(x.display)
    proc = None
    try:
        target = box.path("Languages", os.path.basename(language))
        if not os.path.exists(target):
            shutil.copy(language, target)
        box.ctl("settings", "set", ROOT_KEY, "szLanguagePath", target)
        t0 = time.monotonic()
        proc = box.start()
        while not embedded_icon(box.env):
            if proc.poll() is not None or time.monotonic() - t0 > 120:
                raise SystemExit("the program did not reach the tray")
            time.sleep(0.02)
        return time.monotonic() - t0
    finally:
        if proc is not None:
            box.stop(proc)
        box.cleanup()


def main():
    english = os.path.join(SOURCE_DIR, "data", "English.lan")
    hebrew = os.path.join(SOURCE_DIR, "data", "Hebrew.lan")
    scratch = None
    if not os.path.exists(hebrew):
        scratch = os.path.join(os.environ.get("TMPDIR", "/tmp"), "mornbell-bench-Hebrew.lan")
        make_pseudo_language.main(english, scratch, "he")
        hebrew = scratch
    x = Xvfb(window_manager=True, tray=True)
    try:
        times = {"English": [], "Hebrew": []}
        for _ in range(args.starts):  # alternately, so that load drifts alike
            times["English"].append(start_once(x, english))
            times["Hebrew"].append(start_once(x, hebrew))
    finally:
        x.stop()
        if scratch:
            os.remove(scratch)
    best = {k: min(v) for k, v in times.items()}
    for k, v in best.items():
        print("%s: %.3f s to the tray icon (best of %d)" % (k, v, args.starts))
    print("Hebrew / English: %.3f" % (best["Hebrew"] / best["English"]))


main()
