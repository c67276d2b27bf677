"""Starts aiosmtpd and a server that accepts connections and never answers,
then runs a test program with SMTP_PORT, SMTP_SILENT_PORT and SMTP_SPOOL in
its environment. Each message aiosmtpd takes is written to SMTP_SPOOL as
N.eml (the data as received) with N.rcpt beside it (one recipient a line)."""
import os
import socket
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from smtp_fixture import SmtpServer  # noqa: E402


class Spooler(SmtpServer):
    def __init__(self, spool):
        super().__init__()
        self.spool = spool
        self.written = 0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped.wait(0.05):
            with self.lock:
                fresh = self.messages[self.written:]
            for m in fresh:
                self.written += 1
                base = os.path.join(self.spool, str(self.written))
                with open(base + ".rcpt.tmp", "w") as f:
                    f.write("\n".join(m.rcpt_tos) + "\n")
                with open(base + ".eml.tmp", "wb") as f:
                    f.write(m.data)
                os.rename(base + ".rcpt.tmp", base + ".rcpt")
                os.rename(base + ".eml.tmp", base + ".eml")


def main():
    spool = tempfile.mkdtemp(prefix="mornbell-spool-")
    server = Spooler(spool)
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(4)
    try:
        env = dict(os.environ, SMTP_PORT=str(server.port),
                   SMTP_SILENT_PORT=str(silent.getsockname()[1]), SMTP_SPOOL=spool)
        return subprocess.run(sys.argv[1:], env=env).returncode
    finally:
        server.stopped.set()
        server.stop()
        silent.close()


if __name__ == "__main__":
    sys.exit(main())
