"""The help download, BackUp and the plug-in update check against the tools a
user would otherwise take: `mornbellctl helpfile fetch` of a 20 MB help
(checked in memory) against `curl -o`, `mornbellctl backup run` of 10,000
reminders and 5,000 mail messages against `cp -a`, and `mornbellctl plugins
updates` over 40 installed libraries of 4 MB against `curl` of the catalogue
and `sha256sum` of the libraries. Prints median time and peak memory.
Usage: companions_bench.py [BUILD_DIR] [RUNS]"""
import hashlib
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(HERE, "..", "build",
                                                                           "release")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
os.environ["MORNBELL_BINARY_DIR"] = BUILD
os.environ.setdefault("MORNBELL_SOURCE_DIR", os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from mornbell_env import ROOT_KEY, Sandbox  # noqa: E402
from measured_run import timed  # noqa: E402
from https_peer import HttpsPeer, Route, make_certificate, trusting  # noqa: E402

SIZE = 20 * 1024 * 1024


def report(title, ours, theirs, goal):
    t_ours = statistics.median(s for s, _ in ours)
    t_them = statistics.median(s for s, _ in theirs)
    print(title)
    print("  mornbellctl: %.2f s, %d KB peak" % (t_ours, max(r for _, r in ours)))
    print("  reference:   %.2f s, %d KB peak" % (t_them, max(r for _, r in theirs)))
    print("  time ratio %.2f (goal <= %.1f)" % (t_ours / t_them if t_them else 0.0, goal))


def main():
    box = Sandbox()
    cert, key = make_certificate(box.root)
    peer = HttpsPeer(cert, key)
    ctl = os.path.join(BUILD, "bin", "mornbellctl")
    env = trusting(dict(box.env), cert)
    try:
        body = b"<html>" + os.urandom(SIZE - 6)
        peer.routes["/help_pl.html"] = Route(body)
        for name, value in (("PATH", box.program), ("HELP_PL_URL", peer.url + "help_pl.html"),
                            ("HELP_PL_SHA256", hashlib.sha256(body).hexdigest())):
            box.ctl("settings", "set", ROOT_KEY, name, value)
        idle = timed([ctl, "backup", "path", "/x"], env)[1]
        ours, theirs = [], []
        out = os.path.join(box.root, "curl.html")
        for _ in range(RUNS):
            ours.append(timed([ctl, "helpfile", "fetch"], env))
            theirs.append(timed(["curl", "-s", "-f", "--cacert", cert, "-o", out,
                                 peer.url + "help_pl.html"], env))
        report("20 MB help over HTTPS on loopback, %d runs" % RUNS, ours, theirs, 1.5)
        print("  memory above idle %.1f MB (goal < 40, twice the help)" %
              ((max(r for _, r in ours) - idle) / 1024.0))

        reminders = box.path("Reminders")
        mail = box.path("email_messages", "Inbox")
        os.makedirs(reminders)
        os.makedirs(mail)
        for i in range(10000):
            with open(os.path.join(reminders, "r%05d.rem" % i), "wb") as f:
                f.write(os.urandom(300))
        for i in range(5000):
            with open(os.path.join(mail, "m%05d.zq_mail" % i), "wb") as f:
                f.write(os.urandom(4000))
        ours, theirs = [], []
        for n in range(RUNS):
            target = os.path.join(box.root, "backup%d" % n)
            ours.append(timed([ctl, "backup", "run", "--to", target], env))
            copy = os.path.join(box.root, "copy%d" % n)
            os.makedirs(copy)
            theirs.append(timed(["cp", "-a", reminders, box.path("email_messages"), copy], env))
            shutil.rmtree(target)
            shutil.rmtree(copy)
        report("BackUp of 10,000 reminders and 5,000 messages, %d runs" % RUNS, ours, theirs,
               2.0)

        plugins = box.path("Plugins")
        os.makedirs(plugins)
        catalogue = b""
        for i in range(40):
            data = os.urandom(4 * 1024 * 1024)
            with open(os.path.join(plugins, "P%02d.so" % i), "wb") as f:
                f.write(data)
            # Every other record is another build.
            digest = hashlib.sha256(data if i % 2 else data[::-1]).hexdigest()
            catalogue += b"P%02d\r\n%d\r\nP%02d.so\r\nsha256=%s\r\n\r\n" % (
                i, len(data), i, digest.encode())
        peer.routes["/plugins.dat"] = Route(catalogue)
        libraries = sorted(os.path.join(plugins, n) for n in os.listdir(plugins))
        ours, theirs = [], []
        for _ in range(RUNS):
            ours.append(timed([ctl, "plugins", "updates", "--url", peer.url], env))
            fetch = timed(["curl", "-s", "-f", "--cacert", cert, "-o", out,
                           peer.url + "plugins.dat"], env)
            hashed = timed(["sha256sum", *libraries], env)
            theirs.append((fetch[0] + hashed[0], max(fetch[1], hashed[1])))
        report("Plug-in updates over 40 libraries of 4 MB, %d runs" % RUNS, ours, theirs, 1.5)
        print("  memory above idle %.1f MB (goal < 5: the files are streamed)" %
              ((max(r for _, r in ours) - idle) / 1024.0))
    finally:
        peer.stop()
        box.cleanup()


if __name__ == "__main__":
    main()
