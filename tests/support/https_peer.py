"""A scripted HTTPS server on 127.0.0.1 for the plug-in catalogue, with a
certificate made at test time, and a logging CONNECT proxy. The server can
stall, lie about sizes and redirect; it logs every path it is asked for."""
import http.server
import os
import select
import socket
import socketserver
import ssl
import subprocess
import tempfile
import threading
import time


def make_certificate(folder, name="peer"):
    """A self-signed certificate for 127.0.0.1; returns (cert, key)."""
    cert = os.path.join(folder, name + ".crt")
    key = os.path.join(folder, name + ".key")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
         "-keyout", key, "-out", cert],
        check=True, capture_output=True)
    return cert, key


PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                   "no_proxy", "NO_PROXY")


def trusting(env, cert):
    """`env` changed for a client of the loopback peer: it trusts the
    test's certificate and takes no proxy from the environment."""
    env["SSL_CERT_FILE"] = cert
    for v in PROXY_VARIABLES:
        env.pop(v, None)
    return env


def run_beside(serve, argv):
    """Runs `argv` beside a peer that `serve(peer)` gives its routes; the
    program finds it through PEER_URL and trusts its certificate. Returns
    the program's exit status."""
    with tempfile.TemporaryDirectory(prefix="mornbell-peer-") as folder:
        cert, key = make_certificate(folder)
        peer = HttpsPeer(cert, key)
        try:
            serve(peer)
            env = trusting(dict(os.environ, PEER_URL=peer.url), cert)
            return subprocess.run(argv, env=env).returncode
        finally:
            peer.stop()


class Route:
    def __init__(self, body=b"", status=200, stall_after=None, redirect=None, length=None):
        self.body = body
        self.status = status
        self.stall_after = stall_after  # bytes sent before going silent
        self.redirect = redirect
        self.length = length  # a Content-Length that may lie


class HttpsPeer:
    def __init__(self, cert, key):
        self.routes = {}
        self.log = []
        peer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            # Headers and a small body leave in two writes: with Nagle's
            # rule the second waits for the client's delayed ACK (40 ms),
            # a stall that real servers avoid.
            disable_nagle_algorithm = True

            def log_message(self, *args):
                pass

            def do_GET(self):
                peer.log.append(self.path)
                route = peer.routes.get(self.path)
                if route is None:
                    route = Route(b"not here", 404)
                if route.redirect:
                    self.send_response(302)
                    self.send_header("Location", route.redirect)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(route.status)
                length = route.length if route.length is not None else len(route.body)
                self.send_header("Content-Length", str(length))
                self.end_headers()
                try:
                    if route.stall_after is not None:
                        self.wfile.write(route.body[:route.stall_after])
                        self.wfile.flush()
                        time.sleep(30)
                        return
                    self.wfile.write(route.body)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.server = Server(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.url = "https://127.0.0.1:%d/" % self.port
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class ConnectProxy:
    """Forwards CONNECT tunnels and logs each target it was asked for."""

    def __init__(self):
        self.log = []
        proxy = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                data = b""
                while b"\r\n\r\n" not in data:
                    chunk = self.request.recv(4096)
                    if not chunk:
                        return
                    data += chunk
                line = data.split(b"\r\n", 1)[0].decode("latin-1")
                proxy.log.append(line)
                parts = line.split()
                if len(parts) < 2 or parts[0] != "CONNECT":
                    self.request.sendall(b"HTTP/1.1 405 Only CONNECT\r\n\r\n")
                    return
                host, port = parts[1].rsplit(":", 1)
                upstream = socket.create_connection((host, int(port)), timeout=10)
                self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                sockets = [self.request, upstream]
                try:
                    while True:
                        ready, _, _ = select.select(sockets, [], [], 10)
                        if not ready:
                            return
                        for s in ready:
                            chunk = s.recv(65536)
                            if not chunk:
                                return
                            (upstream if s is self.request else self.request).sendall(chunk)
                finally:
                    upstream.close()

        class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
