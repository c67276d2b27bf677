"""A scripted POP3 peer for what a real server will not do. One mode per
peer: "normal", "silent" (never greets), "bytewise" (every byte on its own),
"err-retr" (RETR answered -ERR), "err-retr-long" (the same with 3000
characters, control characters and Latin-1), "absurd" (counts and sizes far beyond what
is there), "drop" (connection closed in the middle of a message).

Hostile modes: "endless-capa", "endless-list", "endless-uidl" (the listing
never ends, sent as fast as the client reads), "drip" (the greeting never
ends, one byte every `drip` seconds), "drip-top" (the same for the headers
of TOP), "long-greeting", "long-list", "long-top" (a line of 10 MB);
`stat_count` replaces the count that STAT reports; "lying-sizes" lists
every message as 10 octets. With `pipelining` the peer announces PIPELINING
(it answers one command after the other, as any server does) and
.most_waiting tells how many commands were ever waiting behind a TOP it
answered. The lines it received are kept in .received; .sessions counts
connections and .active those still open."""
import itertools
import socket
import threading
import time

LONG_LINE = 10 * 1024 * 1024

MESSAGES = [
    b"From: one@example.org\r\nSubject: First\r\n\r\nbody\r\n.starts with a dot\r\n",
    b"From: two@example.org\r\nSubject: Second\r\n\r\n" + b"line of text\r\n" * 200,
]


def stuffed(data):
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return b"".join((b"." + l if l.startswith(b".") else l) + b"\r\n" for l in lines)


class ScriptedPop3:
    def __init__(self, mode="normal", messages=MESSAGES, drip=0.3, stat_count=None,
                 pipelining=False):
        self.mode = mode
        self.pipelining = pipelining
        self.most_waiting = 0
        self.stat_count = stat_count
        self.messages = messages
        self.drip = drip
        self.received = []
        self.sessions = 0
        self.active = 0
        self._count_lock = threading.Lock()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self._count_lock:
                self.sessions += 1
                self.active += 1
            # One thread per connection, so that a stuck client never keeps
            # the next one waiting.
            threading.Thread(target=self._run, args=(conn,), daemon=True).start()

    def _run(self, conn):
        try:
            self._session(conn)
        except OSError:
            pass
        finally:
            conn.close()
            with self._count_lock:
                self.active -= 1

    def _send(self, conn, data):
        if self.mode == "bytewise":
            for i in range(len(data)):
                conn.sendall(data[i:i + 1])
                time.sleep(0.0005)
        else:
            conn.sendall(data)

    def _endless(self, conn, line):
        """Repeats the line until the client goes away."""
        block = line * max(1, 256 * 1024 // len(line))
        while not self.stopping:
            conn.sendall(block)

    def _dripping(self, conn, start):
        conn.sendall(start)
        for _ in itertools.count():
            if self.stopping:
                return
            conn.sendall(b"x")
            time.sleep(self.drip)

    def _long(self, conn, start):
        conn.sendall(start)
        chunk = b"y" * (1024 * 1024)
        for _ in range(LONG_LINE // len(chunk)):
            conn.sendall(chunk)
        conn.sendall(b"\r\n.\r\n")

    def _session(self, conn):
        if self.mode == "silent":
            while not self.stopping and conn.recv(100):
                pass
            return
        if self.mode == "drip":
            return self._dripping(conn, b"+OK ")
        if self.mode == "long-greeting":
            return self._long(conn, b"+OK ")
        self._send(conn, b"+OK scripted peer ready\r\n")
        buf = b""
        while True:
            while b"\r\n" not in buf:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                buf += chunk
            line, buf = buf.split(b"\r\n", 1)
            self.received.append(line)
            words = line.split(b" ")
            verb = words[0].upper()
            if verb == b"TOP":
                self.most_waiting = max(self.most_waiting, buf.count(b"\r\n"))
            if verb == b"CAPA" and self.mode == "endless-capa":
                conn.sendall(b"+OK\r\n")
                self._endless(conn, b"X-EXPERIMENTAL-CAPABILITY-OF-SOME-LENGTH\r\n")
                return
            if verb == b"LIST" and self.mode in ("endless-list", "long-list"):
                if self.mode == "long-list":
                    return self._long(conn, b"+OK\r\n1 ")
                conn.sendall(b"+OK\r\n")
                self._endless(conn, b"1 100\r\n")
                return
            if verb == b"UIDL" and self.mode == "endless-uidl":
                conn.sendall(b"+OK\r\n")
                self._endless(conn, b"1 " + b"u" * 70 + b"\r\n")
                return
            if verb == b"TOP" and self.mode == "drip-top":
                return self._dripping(conn, b"+OK\r\nX-Drip: ")
            if verb == b"TOP" and self.mode == "long-top":
                return self._long(conn, b"+OK\r\nX-Long: ")
            if verb == b"CAPA":
                self._send(conn, b"+OK\r\nUSER\r\nUIDL\r\n" +
                           (b"PIPELINING\r\n" if self.pipelining else b"") + b".\r\n")
            elif verb in (b"USER", b"PASS"):
                self._send(conn, b"+OK\r\n")
            elif verb == b"STAT":
                if self.stat_count is not None:
                    self._send(conn, b"+OK %d 1000\r\n" % self.stat_count)
                elif self.mode == "absurd":
                    self._send(conn, b"+OK 2147483647 18446744073709551615\r\n")
                else:
                    self._send(conn, b"+OK %d %d\r\n" % (
                        len(self.messages), sum(map(len, self.messages))))
            elif verb == b"LIST":
                out = b"+OK\r\n"
                for i, m in enumerate(self.messages, start=1):
                    size = {"absurd": 4294967295, "lying-sizes": 10}.get(self.mode, len(m))
                    out += b"%d %d\r\n" % (i, size)
                if self.mode == "absurd":
                    out += b"99999999999999999999 5\r\n0 17\r\n"
                self._send(conn, out + b".\r\n")
            elif verb == b"UIDL":
                out = b"+OK\r\n"
                for i in range(1, len(self.messages) + 1):
                    out += b"%d uid-%d\r\n" % (i, i)
                self._send(conn, out + b".\r\n")
            elif verb in (b"TOP", b"RETR"):
                n = int(words[1])
                if not 1 <= n <= len(self.messages):
                    self._send(conn, b"-ERR no such message\r\n")
                    continue
                m = self.messages[n - 1]
                if verb == b"TOP":
                    m = m[:m.index(b"\r\n\r\n") + 4]
                if verb == b"RETR" and self.mode == "err-retr":
                    self._send(conn, b"-ERR message is locked\r\n")
                    continue
                if verb == b"RETR" and self.mode == "err-retr-long":
                    self._send(conn, b"-ERR locked \x1b[2J\x07 caf\xe9 " + b"z" * 3000 + b"\r\n")
                    continue
                if verb == b"RETR" and self.mode == "drop":
                    self._send(conn, b"+OK\r\n" + stuffed(m)[:60])
                    return
                self._send(conn, b"+OK\r\n" + stuffed(m) + b".\r\n")
            elif verb == b"QUIT":
                self._send(conn, b"+OK bye\r\n")
                return
            else:
                self._send(conn, b"-ERR unknown command\r\n")

    def stop(self):
        self.stopping = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.thread.join(5)
