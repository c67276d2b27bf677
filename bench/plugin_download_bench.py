"""Downloads a 20 MB library from the HTTPS peer on loopback with
mornbellctl (verified, streamed to a temporary file) and the same file with
`curl -o`, and prints time and peak memory of both, with mornbellctl's idle
peak (a listing) for the streaming check.
Usage: plugin_download_bench.py [BUILD_DIR] [RUNS]"""
import hashlib
import os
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
from mornbell_env import Sandbox  # noqa: E402
from measured_run import timed  # noqa: E402
from https_peer import HttpsPeer, Route, make_certificate, trusting  # noqa: E402

SIZE = 20 * 1024 * 1024


def main():
    box = Sandbox()
    cert, key = make_certificate(box.root)
    peer = HttpsPeer(cert, key)
    try:
        body = os.urandom(SIZE)
        peer.routes["/plugins.dat"] = Route(
            ("Big\r\n%d\r\nBig.so\r\nsha256=%s\r\n\r\n"
             % (SIZE, hashlib.sha256(body).hexdigest())).encode())
        peer.routes["/Big.so"] = Route(body)
        env = trusting(dict(box.env), cert)
        plugins = box.path("Plugins")
        os.makedirs(plugins)
        ctl = os.path.join(BUILD, "bin", "mornbellctl")
        timed([ctl, "plugins", "list", "--data", box.program], env)
        starts = [timed([ctl, "plugins", "list", "--data", box.program], env)
                  for _ in range(RUNS)]
        idle = max(r for _, r in starts)
        start = statistics.median(s for s, _ in starts)
        ours, theirs = [], []
        out = os.path.join(box.root, "curl.so")
        for _ in range(RUNS):
            ours.append(timed([ctl, "plugins", "download", "Big.so", "--url", peer.url,
                               "--data", box.program], env))
            with open(os.path.join(plugins, "Big.so"), "rb") as f:
                assert f.read() == body
            os.unlink(os.path.join(plugins, "Big.so"))
            theirs.append(timed(["curl", "-s", "-f", "--cacert", cert, "-o", out,
                                 peer.url + "Big.so"], env))
            os.unlink(out)
        t_ours = statistics.median(s for s, _ in ours)
        t_curl = statistics.median(s for s, _ in theirs)
        rss_ours = max(r for _, r in ours)
        print("20 MB library over HTTPS on loopback, %d runs (median time, peak memory)" % RUNS)
        print("  mornbellctl plugins download: %.2f s, %d KB peak" % (t_ours, rss_ours))
        print("  curl -o:                      %.2f s, %d KB peak" %
              (t_curl, max(r for _, r in theirs)))
        print("  mornbellctl idle (list):      %.2f s, %d KB peak" % (start, idle))
        print("  time ratio %.2f (goal <= 1.5); without mornbellctl's own start %.2f" %
              (t_ours / t_curl if t_curl > 0 else 0.0,
               (t_ours - start) / t_curl if t_curl > 0 else 0.0))
        print("  memory above idle %.1f MB (goal <= 20)" % ((rss_ours - idle) / 1024.0))
    finally:
        peer.stop()
        box.cleanup()


if __name__ == "__main__":
    main()
