"""Starts Dovecot with the fixture messages and runs a test program with the
server's ports in its environment: POP3_PORT, POP3_TLS_PORT, POP3_CERT,
POP3_CERT_SHA256 (hex of the SHA-256 over the certificate's DER), POP3_USER, POP3_PASSWORD, POP3_MAILDIR and POP3_MESSAGES (a folder with
N.eml, the messages as stored); IMAP_PORT (STARTTLS offered) and IMAPS_PORT
(TLS on connect) reach the same mailbox over IMAP."""
import hashlib
import os
import ssl
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dovecot_fixture import DovecotPop3  # noqa: E402
from pop3_fixture_messages import messages  # noqa: E402


def sha256_of(pem_file):
    with open(pem_file) as f:
        return hashlib.sha256(ssl.PEM_cert_to_DER_cert(f.read())).hexdigest()


def main():
    msgs = messages()
    with DovecotPop3(msgs, imap=True) as server:
        folder = os.path.join(server.root, "expected")
        os.makedirs(folder)
        for i, m in enumerate(msgs, start=1):
            with open(os.path.join(folder, "%d.eml" % i), "wb") as f:
                f.write(m)
        env = dict(os.environ,
                   POP3_PORT=str(server.port), POP3_TLS_PORT=str(server.tls_port),
                   POP3_CERT=server.cert_file, POP3_CERT_SHA256=sha256_of(server.cert_file),
                   POP3_USER=server.user,
                   POP3_PASSWORD=server.password, POP3_MAILDIR=server.maildir(),
                   POP3_MESSAGES=folder, IMAP_PORT=str(server.imap_port),
                   IMAPS_PORT=str(server.imaps_port))
        r = subprocess.run(sys.argv[1:], env=env)
        if r.returncode != 0:
            sys.stderr.write(server.log()[-4000:])
        return r.returncode


if __name__ == "__main__":
    sys.exit(main())
