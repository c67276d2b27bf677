"""Runs a test program beside a scripted HTTPS peer on 127.0.0.1 that
sends half of a large help and then goes silent. The program finds the peer
through PEER_URL and trusts its certificate through SSL_CERT_FILE."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from https_peer import HttpsPeer, Route, make_certificate  # noqa: E402


def main():
    with tempfile.TemporaryDirectory(prefix="mornbell-peer-") as folder:
        cert, key = make_certificate(folder)
        peer = HttpsPeer(cert, key)
        body = b"<html>" + os.urandom(4 << 20)
        peer.routes["/half.html"] = Route(body, stall_after=len(body) // 2)
        env = dict(os.environ, PEER_URL=peer.url, SSL_CERT_FILE=cert)
        for v in ("http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"):
            env.pop(v, None)
        try:
            return subprocess.run(sys.argv[1:], env=env).returncode
        finally:
            peer.stop()


if __name__ == "__main__":
    sys.exit(main())
