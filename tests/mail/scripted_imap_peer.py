"""A scripted IMAP peer over TLS on connect for what a real server will not
do. Modes: "normal" (one message), "huge-literal" (a header literal of
4 GB announced and never sent), "endless-line" (a FETCH line that never
ends, sent as fast as the client reads), "flood" (untagged replies without
end before the FETCH is answered), "endless-literal" (a literal of 400 MB
announced and its bytes sent on and on), "other-tag" (the answer of a
command that was never sent). In IDLE: "idle-flood" (untagged replies
without end), "idle-endless-line" (a line that never ends), "idle-huge-literal"
(a literal of 4 GB announced), "idle-exists" (a sign of life, a quiet longer
than the client's time-out, a new message announced, and
a FETCH of flags for another message before the DONE is answered);
"no-idle" (no IDLE offered) and "idle-refused" (IDLE offered, answered BAD),
where the second NOOP finds a new message. The lines it received are kept
in .received.

Run as a program (MODE CERT KEY) it prints its port and serves until its
input ends."""
import socket
import ssl
import threading

HEADER = b"From: one@example.org\r\nSubject: First\r\n\r\n"
MESSAGE = HEADER + b"body\r\n"


class ScriptedImap:
    def __init__(self, mode, cert_file, key_file):
        self.mode = mode
        self.received = []
        self.noops = 0
        self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.ctx.load_cert_chain(cert_file, key_file)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.stopping = False
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._run, args=(conn,), daemon=True).start()

    def _run(self, raw):
        try:
            with self.ctx.wrap_socket(raw, server_side=True) as conn:
                self._session(conn, conn.makefile("rb"))
        except (OSError, ssl.SSLError):
            pass
        finally:
            raw.close()

    def _session(self, conn, reader):
        conn.sendall(b"* OK scripted ready\r\n")
        while not self.stopping:
            line = reader.readline(100000)
            if not line:
                return
            self.received.append(line)
            tag, _, rest = line.rstrip(b"\r\n").partition(b" ")
            verb = rest.split(b" ")[0].upper()
            if rest.upper().startswith(b"UID FETCH 1:*"):
                self._listing(conn, tag)
            elif verb == b"CAPABILITY":
                idle = b"" if self.mode == "no-idle" else b" IDLE"
                conn.sendall(b"* CAPABILITY IMAP4rev1 UIDPLUS" + idle + b"\r\n" + tag +
                             b" OK done\r\n")
            elif verb == b"LOGIN":
                conn.sendall(tag + b" OK logged in\r\n")
            elif verb == b"SELECT":
                conn.sendall(b"* 1 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + tag +
                             b" OK [READ-WRITE] selected\r\n")
            elif verb == b"UID" and b"BODY.PEEK[]" in rest.upper():
                conn.sendall(b"* 1 FETCH (UID 1 BODY[] {%d}\r\n" % len(MESSAGE) + MESSAGE +
                             b")\r\n" + tag + b" OK done\r\n")
            elif verb == b"IDLE" and self.mode == "idle-refused":
                conn.sendall(tag + b" BAD not here\r\n")
            elif verb == b"IDLE":
                self._idle(conn, reader, tag)
            elif verb == b"NOOP":
                # The second NOOP finds a new message.
                self.noops += 1
                conn.sendall(b"* %d EXISTS\r\n" % (1 if self.noops < 2 else 2) + tag +
                             b" OK noop\r\n")
            elif verb == b"LOGOUT":
                conn.sendall(b"* BYE\r\n" + tag + b" OK bye\r\n")
                return
            else:
                conn.sendall(tag + b" OK\r\n")

    def _listing(self, conn, tag):
        head = b"* 1 FETCH (UID 1 FLAGS () RFC822.SIZE %d BODY[HEADER] " % len(MESSAGE)
        if self.mode == "huge-literal":
            conn.sendall(head + b"{4294967295}\r\n")
            threading.Event().wait(30)
        elif self.mode == "endless-line":
            conn.sendall(head + b"\"")
            while not self.stopping:
                conn.sendall(b"x" * 65536)
        elif self.mode == "endless-literal":
            conn.sendall(head + b"{400000000}\r\n")
            while not self.stopping:
                conn.sendall(b"y" * 65536)
        elif self.mode == "flood":
            while not self.stopping:
                conn.sendall(b"* OK still here\r\n" * 1000)
        elif self.mode == "other-tag":
            conn.sendall(b"Z99 OK not yours\r\n")
        else:
            conn.sendall(head + b"{%d}\r\n" % len(HEADER) + HEADER + b")\r\n" + tag +
                         b" OK done\r\n")

    def _idle(self, conn, reader, tag):
        conn.sendall(b"+ idling\r\n")
        if self.mode == "idle-flood":
            while not self.stopping:
                conn.sendall(b"* OK still here\r\n" * 1000)
        elif self.mode == "idle-endless-line":
            conn.sendall(b"* OK ")
            while not self.stopping:
                conn.sendall(b"x" * 65536)
        elif self.mode == "idle-huge-literal":
            conn.sendall(b"* 1 FETCH (BODY[] {4294967295}\r\n")
            threading.Event().wait(30)
        elif self.mode == "idle-exists":
            # A server's sign of life, then a quiet longer than the client's
            # time-out, then the news.
            conn.sendall(b"* OK Still here\r\n")
            threading.Event().wait(2.5)
            conn.sendall(b"* 2 EXISTS\r\n")
            line = reader.readline(100000)
            self.received.append(line)
            conn.sendall(b"* 1 FETCH (FLAGS (\\Seen))\r\n" + tag + b" OK idle done\r\n")
        else:
            line = reader.readline(100000)
            self.received.append(line)
            conn.sendall(tag + b" OK idle done\r\n")

    def stop(self):
        self.stopping = True
        self.sock.close()


if __name__ == "__main__":
    import sys
    peer = ScriptedImap(sys.argv[1], sys.argv[2], sys.argv[3])
    print(peer.port, flush=True)
    sys.stdin.read()
    peer.stop()
