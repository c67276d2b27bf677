"""Time and peak memory of `mornbellctl mail check` against each hostile
mode of the scripted POP3 peer (never-ending listings, drips, 10 MB lines).
A run is stopped from outside after 60 s or at 1 GB, so the figures of a
client without bounds stay readable.

Usage: pop3_hostile_bench.py BINARY_DIR [--timeout SECONDS]"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("binary_dir")
ap.add_argument("--timeout", type=int, default=1, help="inactivity time-out of the checks")
args = ap.parse_args()
os.environ["MORNBELL_BINARY_DIR"] = os.path.abspath(args.binary_dir)
os.environ.setdefault("MORNBELL_SOURCE_DIR", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "mail"))
from mornbell_env import Sandbox  # noqa: E402
from pop3_hostile_test import add_account, run_measured  # noqa: E402
from scripted_pop3_peer import ScriptedPop3  # noqa: E402

CASES = [("endless-capa", None), ("endless-list", None), ("endless-uidl", None),
         ("endless-list", 2147483647), ("endless-uidl", 2147483647), ("drip", None),
         ("drip-top", None), ("long-greeting", None), ("long-list", None), ("long-top", None)]

print("%-32s %8s %9s %8s" % ("peer", "exit", "seconds", "peak MB"))
for mode, claim in CASES:
    box = Sandbox()
    peer = ScriptedPop3(mode, stat_count=claim)
    try:
        add_account(box, "u@example.org", "s", peer.port, "pw")
        code, took, peak, _, _ = run_measured(
            ["mail", "check", "0", "--timeout", str(args.timeout)], box.env)
    finally:
        peer.stop()
        box.cleanup()
    name = mode + ("" if claim is None else " (STAT %d)" % claim)
    print("%-32s %8s %9.1f %8d" % (name, "stopped" if code is None else code, took, peak))
