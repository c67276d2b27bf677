"""Runs a test program beside a scripted HTTPS peer on 127.0.0.1 that
sends half of a large help and then goes silent. The program finds the peer
through PEER_URL and trusts its certificate through SSL_CERT_FILE."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from https_peer import Route, run_beside  # noqa: E402


def serve(peer):
    body = b"<html>" + os.urandom(4 << 20)
    peer.routes["/half.html"] = Route(body, stall_after=len(body) // 2)


if __name__ == "__main__":
    sys.exit(run_beside(serve, sys.argv[1:]))
