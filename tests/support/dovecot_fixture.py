"""A private Dovecot POP3 server on 127.0.0.1 for the tests and benchmarks.

    with DovecotPop3(messages=[b"Subject: a\\r\\n\\r\\nbody\\r\\n"]) as server:
        server.port        # plain POP3 (STLS offered)
        server.tls_port    # TLS on connect
        server.cert_file   # the self-signed certificate (CN localhost,
                           # SAN DNS:localhost and IP:127.0.0.1)

With imap=True it speaks IMAP as well: server.imap_port (plain, STARTTLS
offered) and server.imaps_port (TLS on connect).

With tls=False the server speaks only plain POP3: no STLS, no TLS port
(tls_port and cert_file are None).

Dovecot runs as the current user with its own base, state and log folders
in a temporary folder; one passwd-file user owns a Maildir filled with the
given messages in order. Nothing outside the temporary folder is touched.
"""
import grp
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

DOVECOT = "/usr/sbin/dovecot"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_certificate(folder, name="server"):
    """A self-signed certificate for localhost and 127.0.0.1; returns
    (certificate path, key path)."""
    cert = os.path.join(folder, name + "-cert.pem")
    key = os.path.join(folder, name + "-key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.chmod(key, 0o600)
    return cert, key


class DovecotPop3:
    def __init__(self, messages=(), user="alice", password="secret pass", root=None, tls=True,
                 imap=False):
        self.user = user
        self.password = password
        self.root = root or tempfile.mkdtemp(prefix="mornbell-dovecot-")
        self.tls = tls
        self.port = free_port()
        self.tls_port = free_port() if tls else None
        self.imap = imap
        self.imap_port = free_port() if imap else None
        self.imaps_port = free_port() if imap and tls else None
        self.cert_file = self.key_file = None
        self.proc = None
        self._messages = list(messages)

    # -- set-up ---------------------------------------------------------
    def _mail_owner(self):
        """Dovecot refuses to give mail access as root; when the tests run as
        root the mailbox belongs to nobody instead."""
        if os.geteuid() != 0:
            return os.getuid(), os.getgid(), pwd.getpwuid(os.getuid()).pw_name
        nobody = pwd.getpwnam("nobody")
        return nobody.pw_uid, nobody.pw_gid, "nobody"

    def maildir(self):
        return os.path.join(self.root, "home", self.user, "Maildir")

    def add_messages(self, messages):
        """Writes messages into the Maildir (before start, or between
        sessions); their order on the server is the order given."""
        uid, gid, _ = self._mail_owner()
        base = self.maildir()
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(base, sub), exist_ok=True)
        existing = len(os.listdir(os.path.join(base, "cur")))
        stamp = 1700000000
        for i, data in enumerate(messages, start=existing):
            name = "%d.M%06dP1.mornbell,S=%d:2,S" % (stamp + i, i, len(data))
            path = os.path.join(base, "cur", name)
            with open(path, "wb") as f:
                f.write(data)
        for dirpath, dirnames, filenames in os.walk(os.path.join(self.root, "home")):
            for n in dirnames + filenames:
                os.chown(os.path.join(dirpath, n), uid, gid)
        os.chown(os.path.join(self.root, "home"), uid, gid)

    def _write_config(self):
        uid, gid, run_user = self._mail_owner()
        group = grp.getgrgid(os.getgid()).gr_name
        if os.geteuid() == 0:
            # Its helper processes refuse to run as root; they run as nobody
            # and must reach the password file.
            group = grp.getgrgid(gid).gr_name
            os.chmod(self.root, 0o755)
        for sub in ("run", "state", "home"):
            os.makedirs(os.path.join(self.root, sub), exist_ok=True)
        if self.tls:
            self.cert_file, self.key_file = make_certificate(self.root)
            ssl = "ssl = yes\nssl_cert = <%s\nssl_key = <%s" % (self.cert_file, self.key_file)
            tls_listener = """
  inet_listener pop3s {
    address = 127.0.0.1
    port = %d
    ssl = yes
  }""" % self.tls_port
        else:
            ssl = "ssl = no"
            tls_listener = ""
        imap_service = ""
        if self.imap:
            imaps = """
  inet_listener imaps {
    address = 127.0.0.1
    port = %d
    ssl = yes
  }""" % self.imaps_port if self.tls else ""
            imap_service = """
service imap-login {
  chroot =
  user = %s
  inet_listener imap {
    address = 127.0.0.1
    port = %d
  }%s
}""" % (run_user, self.imap_port, imaps)
        home = os.path.join(self.root, "home", self.user)
        with open(os.path.join(self.root, "passwd"), "w") as f:
            f.write("%s:{PLAIN}%s:%d:%d::%s::\n" % (self.user, self.password, uid, gid, home))
        self.config = os.path.join(self.root, "dovecot.conf")
        with open(self.config, "w") as f:
            f.write("""
base_dir = {root}/run
state_dir = {root}/state
log_path = {root}/dovecot.log
info_log_path = {root}/dovecot.log
instance_name = mornbell-test-{port}
protocols = {protocols}
listen = 127.0.0.1
default_internal_user = {run_user}
default_internal_group = {group}
default_login_user = {run_user}
first_valid_uid = 0
first_valid_gid = 0
{ssl}
disable_plaintext_auth = no
auth_mechanisms = plain
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
passdb {{
  driver = passwd-file
  args = scheme=PLAIN {root}/passwd
}}
userdb {{
  driver = passwd-file
  args = {root}/passwd
}}
service pop3-login {{
  chroot =
  user = {run_user}
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {port}
  }}{tls_listener}
}}{imap_service}
service anvil {{
  chroot =
}}
service stats {{
  chroot =
}}
service auth {{
  user = {run_user}
}}
service auth-worker {{
  user = {run_user}
}}
service imap-urlauth-login {{
  chroot =
}}
service submission-login {{
  chroot =
}}
service lmtp {{
  inet_listener lmtp {{
    port = 0
  }}
}}
""".format(root=self.root, run_user=run_user, group=group, ssl=ssl,
           tls_listener=tls_listener, port=self.port,
           protocols="pop3 imap" if self.imap else "pop3", imap_service=imap_service))

    def start(self):
        self._write_config()
        self.add_messages(self._messages)
        return self._run()

    def restart(self):
        """Stops the server and every mail process it started (a stopped
        master lets them linger for a while), which drops every connection,
        and starts it again on the same ports with the mailbox as it is."""
        self.stop()
        for pid in sorted(set(int(p) for p in re.findall(r"mpid=(\d+)", self.log()))):
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    command = f.read()
                if b"imap" not in command and b"pop3" not in command:
                    continue
                os.kill(pid, signal.SIGTERM)
            except (OSError, ProcessLookupError):
                pass
        return self._run()

    def _run(self):
        self.proc = subprocess.Popen([DOVECOT, "-F", "-c", self.config],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("dovecot ended: %s\n%s" % (
                    self.proc.stderr.read().decode(errors="replace"), self.log()))
            if self._greets(self.port) and (not self.tls or self._listens(self.tls_port)) and (
                    not self.imap or self._listens(self.imap_port)):
                return self
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("dovecot did not start:\n" + self.log())

    @staticmethod
    def _listens(port):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            return False

    @staticmethod
    def _greets(port):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                return s.recv(100).startswith(b"+OK")
        except OSError:
            return False

    def log(self):
        try:
            with open(os.path.join(self.root, "dovecot.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def message_files(self):
        """Names in cur/ and new/, for checking deletions."""
        base = self.maildir()
        return sorted(os.listdir(os.path.join(base, "cur")) +
                      os.listdir(os.path.join(base, "new")))

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc is not None and self.proc.stderr:
            self.proc.stderr.close()
        self.proc = None

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()


if __name__ == "__main__":
    # Starts a server with two messages and waits; for trying things by hand.
    import sys
    with DovecotPop3([b"Subject: one\r\n\r\nfirst\r\n", b"Subject: two\r\n\r\n.dot\r\n"]) as s:
        print("port", s.port, "tls", s.tls_port, "cert", s.cert_file, "root", s.root)
        sys.stdout.flush()
        try:
            time.sleep(float(sys.argv[1]) if len(sys.argv) > 1 else 3600)
        except KeyboardInterrupt:
            pass
