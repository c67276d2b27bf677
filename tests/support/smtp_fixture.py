"""SMTP peers for the tests, all on 127.0.0.1 with free ports.

SmtpServer runs aiosmtpd: in the clear, with STARTTLS, with TLS from the
first byte, optionally with AUTH. It keeps every message exactly as received.
ScriptedPeer is a hand-written server for what aiosmtpd will not do: odd
multi-line replies, one byte at a time, refusals at chosen steps, silence.
"""
import logging
import os
import socket
import ssl
import subprocess
import tempfile
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

# aiosmtpd logs every refused handshake with a traceback; the tests check the
# outcome themselves.
logging.getLogger("mail.log").setLevel(logging.CRITICAL)
warnings.filterwarnings("ignore", module="aiosmtpd")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Certificate:
    """A self-signed certificate for 127.0.0.1 and localhost, made now."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="mornbell-cert-")
        self.cert = os.path.join(self.folder, "cert.pem")
        self.key = os.path.join(self.folder, "key.pem")
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-keyout", self.key, "-out", self.cert, "-subj", "/CN=localhost",
             "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
            check=True, capture_output=True)

    def server_context(self):
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(self.cert, self.key)
        return ctx


class Message:
    def __init__(self, envelope):
        self.mail_from = envelope.mail_from
        self.rcpt_tos = list(envelope.rcpt_tos)
        self.data = envelope.original_content  # bytes, as received


class _Keeper:
    def __init__(self, server):
        self.server = server

    async def handle_DATA(self, server, session, envelope):
        with self.server.lock:
            self.server.messages.append(Message(envelope))
        return "250 OK"


class SmtpServer:
    """aiosmtpd on a free port. security: "plain", "starttls" or "tls"."""

    def __init__(self, security="plain", users=None, certificate=None):
        self.messages = []
        self.lock = threading.Lock()
        self.port = free_port()
        self.certificate = certificate
        kwargs = {}
        if security != "plain":
            self.certificate = certificate or Certificate()
        if security == "starttls":
            kwargs["tls_context"] = self.certificate.server_context()
            kwargs["require_starttls"] = True
        elif security == "tls":
            kwargs["ssl_context"] = self.certificate.server_context()
        if users is not None:
            def authenticator(server, session, envelope, mechanism, auth_data):
                ok = (isinstance(auth_data, LoginPassword) and
                      users.get(auth_data.login.decode()) == auth_data.password.decode())
                return AuthResult(success=ok, handled=False)
            kwargs["authenticator"] = authenticator
            kwargs["auth_required"] = True
            # With TLS from the first byte aiosmtpd does not know that the
            # connection is encrypted; it is, so AUTH may be offered.
            kwargs["auth_require_tls"] = security != "tls"
        self.controller = Controller(_Keeper(self), hostname="127.0.0.1", port=self.port,
                                     **kwargs)
        self.controller.start()

    def stop(self):
        self.controller.stop()


class ScriptedPeer:
    """One connection, driven by a list of steps:
      ("send", bytes)        write the bytes
      ("slow", bytes)        write them one byte at a time
      ("expect", prefix)     read one line; it must begin with prefix
      ("data",)              read message data up to the end-of-data line
      ("tls",)               switch the connection to TLS (server side)
      ("silence",)           say nothing until the client goes away
      ("close",)
    Each line read is kept in `lines`, message data in `data`; `after` holds
    whatever the client sent once the script had ended."""

    def __init__(self, steps, certificate=None, implicit_tls=False):
        self.steps = steps
        self.certificate = certificate
        self.implicit_tls = implicit_tls
        self.lines = []
        self.data = b""
        self.after = b""
        self.error = None
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _readline(self, conn, buf):
        while b"\n" not in buf[0]:
            chunk = conn.recv(65536)
            if not chunk:
                raise EOFError("client closed")
            buf[0] += chunk
        line, buf[0] = buf[0].split(b"\n", 1)
        return line + b"\n"

    def _run(self):
        conn = None
        try:
            self.listener.settimeout(30)
            conn, _ = self.listener.accept()
            conn.settimeout(30)
            if self.implicit_tls:
                conn = self.certificate.server_context().wrap_socket(conn, server_side=True)
            buf = [b""]
            for step in self.steps:
                kind = step[0]
                if kind == "send":
                    conn.sendall(step[1])
                elif kind == "slow":
                    for b in step[1]:
                        conn.sendall(bytes([b]))
                elif kind == "expect":
                    line = self._readline(conn, buf)
                    self.lines.append(line)
                    if not line.upper().startswith(step[1].upper()):
                        raise AssertionError("expected %r, got %r" % (step[1], line))
                elif kind == "data":
                    while True:
                        line = self._readline(conn, buf)
                        if line == b".\r\n":
                            break
                        self.data += line
                elif kind == "tls":
                    conn = self.certificate.server_context().wrap_socket(conn, server_side=True)
                elif kind == "silence":
                    conn.settimeout(60)
                    while conn.recv(65536):
                        pass
                elif kind == "close":
                    break
            conn.settimeout(2)
            try:
                self.after = buf[0]
                while True:
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    self.after += chunk
            except (socket.timeout, OSError):
                pass
        except Exception as e:  # reported by the test through .error
            self.error = e
        finally:
            if conn is not None:
                conn.close()
            self.listener.close()

    def join(self, timeout=30):
        self.thread.join(timeout)
