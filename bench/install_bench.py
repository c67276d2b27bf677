"""setup --unattended against `cp -a` of the same files, and
mornbell_uninstall --unattended against `rm -r` of them, in a private home.
The installer also stages, hashes and lists every file, so it may take up to
three times as long.

usage: install_bench.py BUILD_DIR [ROUNDS]"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
setup = os.path.join(build, "bin", "setup")


def home():
    root = tempfile.mkdtemp(prefix="mornbell-install-bench-")
    h = os.path.join(root, "home")
    os.makedirs(os.path.join(root, "run"), mode=0o700)
    env = dict(os.environ, HOME=h, XDG_CONFIG_HOME=h + "/.config", XDG_DATA_HOME=h + "/.local/share",
               XDG_CACHE_HOME=h + "/.cache", XDG_RUNTIME_DIR=os.path.join(root, "run"))
    os.makedirs(h)
    return root, h, env


def timed(args, env=None):
    start = time.perf_counter()
    subprocess.run(args, env=env, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


results = {"install": [], "cp -a": [], "uninstall": [], "rm -r": []}
for _ in range(rounds):
    root, h, env = home()
    folder = os.path.join(h, "Mornbell")
    results["install"].append(timed([setup, "--unattended", "--target", folder], env))
    copy = os.path.join(h, "copy")
    shared = os.path.join(h, ".local", "share", "Kestrowan")
    results["cp -a"].append(timed(["cp", "-a", folder, copy]) +
                            timed(["cp", "-a", shared, copy + "-shared"]))
    results["uninstall"].append(timed([os.path.join(shared, "mornbell_uninstall"),
                                       "--unattended"], env))
    results["rm -r"].append(timed(["rm", "-r", copy, copy + "-shared"]))
    shutil.rmtree(root)

for name, values in results.items():
    print("%-10s median %.3f s  (min %.3f, max %.3f)" % (name, statistics.median(values),
                                                         min(values), max(values)))
print("install / cp -a: %.2f" % (statistics.median(results["install"]) /
                                 statistics.median(results["cp -a"])))
print("uninstall / rm -r: %.2f" % (statistics.median(results["uninstall"]) /
                                   statistics.median(results["rm -r"])))
