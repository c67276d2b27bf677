"""Runs the mail page's Qt test against a private Dovecot, with a canary web
server on 127.0.0.1 that records every connection. The HTML mail of the test
points its pictures, style sheets, scripts and frames at the canary; showing
it must leave the canary untouched.

    email_page_test.py TEST_PROGRAM [--screenshots DIR]

With --screenshots the test runs on its own Xvfb with openbox and saves
pictures of the list, the reader and the attachments window in DIR."""
import base64
import os
import socket
import subprocess
import sys
import threading
import zlib
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from dovecot_fixture import DovecotPop3  # noqa: E402
from mornbell_env import Xvfb  # noqa: E402


class Canary:
    """Accepts connections and records each one with its first bytes."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.requests = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            conn.settimeout(2)
            try:
                data = conn.recv(200)
            except OSError:
                data = b""
            self.requests.append(data)
            try:
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n")
            except OSError:
                pass
            conn.close()

    def close(self):
        self.sock.close()


def png(width=24, height=24, rgb=(0, 120, 215)):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def head(subject, msgid, extra=""):
    return ("From: Sender Name <sender@example.org>\r\nTo: alice@example.org\r\n"
            "Subject: %s\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <%s>\r\n%s"
            % (subject, msgid, extra))


def b64(data):
    return base64.encodebytes(data).decode().replace("\n", "\r\n")


def messages(port):
    canary = "http://127.0.0.1:%d" % port
    plain = head("Plain hello", "plain@x") + "\r\n" + (
        "Hello <b>not bold</b> & <script>alert(1)</script>\r\n"
        "Our page is at http://example.org/page for you.\r\n\r\nRegards,\r\nSender\r\n")
    html_part = """<html><head>
<link rel="stylesheet" href="{c}/style.css">
<style>@import url({c}/import.css); body {{ background: url({c}/bg.png); }}</style>
<script src="{c}/script.js"></script>
<script>document.write('<img src="{c}/written.png">');</script>
</head><body background="{c}/body.png">
<h2>Newsletter</h2>
<p>A picture we carry: <img src="cid:pic1@example.org" alt="carried"></p>
<p>A picture from the web: <img src="{c}/remote.png" alt="remote"></p>
<img srcset="{c}/srcset.png 2x"><iframe src="{c}/frame.html"></iframe>
<object data="{c}/object.swf"></object><video poster="{c}/poster.png"></video>
<table background="{c}/table.png"><tr><td>Cell</td></tr></table>
<p><a href="{c}/clicked">Read more</a> or <a href="javascript:alert(1)">this</a>.</p>
</body></html>""".format(c=canary)
    html = head("HTML news", "html@x",
                "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"R\"\r\n") + (
        "\r\n--R\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html_part.replace("\n", "\r\n") +
        "\r\n--R\r\nContent-Type: image/png\r\nContent-ID: <pic1@example.org>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" + b64(png()) + "--R--\r\n")

    def attachment(disposition, data, ctype="application/octet-stream"):
        return ("--M\r\nContent-Type: %s\r\nContent-Disposition: attachment; %s\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\n%s" % (ctype, disposition, b64(data)))
    files = head("Files for you", "files@x",
                 "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"M\"\r\n") + (
        "\r\n--M\r\nContent-Type: text/plain\r\n\r\nSee the files.\r\n" +
        attachment('filename="../../x"', b"climbs up\n") +
        attachment('filename="/tmp/mornbell-absolute"', b"absolute\n") +
        attachment("filename*=utf-8''ctl%01%0A%1Bname.txt", b"control\n") +
        attachment('filename="setup.exe"', b"MZ\x90\x00program") +
        attachment('filename="report.txt"', b"just text\n", "text/plain") + "--M--\r\n")
    return [m.encode() for m in (
        plain, html, files,
        head("Gone elsewhere", "gone@x") + "\r\nread by another client\r\n",
        head("Delete keep", "keep@x") + "\r\nkeep a copy\r\n",
        head("Delete drop", "drop@x") + "\r\nno copy\r\n")]


def main():
    program = sys.argv[1]
    shots = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--screenshots" else None
    canary = Canary()
    # The canary must see a connection when one is made, or its silence
    # would prove nothing.
    with socket.create_connection(("127.0.0.1", canary.port), timeout=5) as probe:
        probe.sendall(b"GET /probe HTTP/1.0\r\n\r\n")
        probe.recv(100)
    if canary.requests != [b"GET /probe HTTP/1.0\r\n\r\n"]:
        print("canary does not record: %r" % canary.requests)
        return 1
    canary.requests.clear()
    xvfb = Xvfb(window_manager=True) if shots else None
    try:
        with DovecotPop3(messages(canary.port), imap=True) as server:
            env = dict(os.environ, POP3_PORT=str(server.port), POP3_USER=server.user,
                       POP3_PASSWORD=server.password, CANARY_PORT=str(canary.port),
                       IMAPS_PORT=str(server.imaps_port), SSL_CERT_FILE=server.cert_file)
            if xvfb:
                os.makedirs(shots, exist_ok=True)
                env.update(DISPLAY=xvfb.display, QT_QPA_PLATFORM="xcb", SCREENSHOT_DIR=shots)
            else:
                env.pop("DISPLAY", None)
                env["QT_QPA_PLATFORM"] = "offscreen"
            r = subprocess.run([program], env=env, timeout=240)
            if r.returncode != 0:
                sys.stderr.write(server.log()[-3000:])
                return r.returncode
    finally:
        if xvfb:
            xvfb.stop()
        canary.close()
    print("canary: %d request(s)" % len(canary.requests))
    for req in canary.requests:
        print("  ", req[:80])
    return 0 if not canary.requests else 1


if __name__ == "__main__":
    sys.exit(main())
