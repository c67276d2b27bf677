"""Runs a test program beside a scripted HTTPS peer on 127.0.0.1 that
serves a catalogue of the fixture libraries. The program finds the peer
through PEER_URL and trusts its certificate through SSL_CERT_FILE."""
import hashlib
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from https_peer import Route, run_beside  # noqa: E402

BINARY_DIR = os.environ["MORNBELL_BINARY_DIR"]


def serve(peer):
    with open(os.path.join(BINARY_DIR, "tests", "plugin_fixtures", "every.so"), "rb") as f:
        lib = f.read()
    digest = hashlib.sha256(lib).hexdigest()
    catalogue = ("Every plug-in\r\n%d\r\nEvery.so\r\nsha256=%s\r\n\r\n"
                 "Tampered\r\n%d\r\nTampered.so\r\nsha256=%s\r\n\r\n"
                 "Without a checksum\r\n%d\r\nBare.so\r\nv1\r\n\r\n"
                 % (len(lib), digest, len(lib), digest, len(lib))).encode()
    peer.routes["/plugins.dat"] = Route(catalogue)
    peer.routes["/Every.so"] = Route(lib)
    peer.routes["/Tampered.so"] = Route(lib[:-1] + bytes([lib[-1] ^ 1]))


if __name__ == "__main__":
    sys.exit(run_beside(serve, sys.argv[1:]))
