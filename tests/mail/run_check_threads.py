"""Starts two Dovecot mailboxes for mail_check_threads_test: one the check
cycle shares with readers and deleters (POP3_PORT), one for the boxes of a
single check (POP3_PORT2), and a scripted server that drips the headers of
TOP one byte at a time (POP3_DRIP_PORT). The second also listens for TLS
(POP3_TLS_PORT2) with a certificate nothing trusts; POP3_CERT2_SHA256 is the
hex SHA-256 over its DER. Runs the program given with the
ports in its environment."""
import hashlib
import os
import ssl
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dovecot_fixture import DovecotPop3  # noqa: E402
from scripted_pop3_peer import ScriptedPop3  # noqa: E402


def message(i, subject):
    return ("From: Sender %d <s%d@example.org>\r\nSubject: %s\r\n"
            "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <m%d@example.org>\r\n\r\n"
            "body of message %d\r\n%s\r\n" % (i, i, subject, i, i, "line of text\r\n" * 40)).encode()


def sha256_of(pem_file):
    with open(pem_file) as f:
        return hashlib.sha256(ssl.PEM_cert_to_DER_cert(f.read())).hexdigest()


def main():
    shared = [message(i, ("delete-me %d" if i % 5 == 0 else "ordinary %d") % i)
              for i in range(1, 61)]
    single = [message(100, "hello"), message(101, "BUY NOW")]
    drip = ScriptedPop3("drip-top", drip=0.5)
    with DovecotPop3(shared) as one, DovecotPop3(single) as two:
        env = dict(os.environ, POP3_PORT=str(one.port), POP3_PORT2=str(two.port),
                   POP3_DRIP_PORT=str(drip.port), POP3_TLS_PORT2=str(two.tls_port),
                   POP3_CERT2_SHA256=sha256_of(two.cert_file),
                   POP3_USER=one.user, POP3_PASSWORD=one.password,
                   POP3_MAILDIR=one.maildir(), POP3_MAILDIR2=two.maildir())
        try:
            r = subprocess.run(sys.argv[1:], env=env, timeout=110)
        finally:
            drip.stop()
        if r.returncode != 0:
            sys.stderr.write(one.log()[-3000:])
        return r.returncode


if __name__ == "__main__":
    sys.exit(main())
