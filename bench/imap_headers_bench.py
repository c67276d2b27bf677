"""Headers of a Dovecot IMAP folder: this program's IMAP client against
Python's imaplib sending the same UID FETCH (UID FLAGS RFC822.SIZE
BODY.PEEK[HEADER]) of the whole folder, both over TLS on connect, on
loopback (10,000 messages) and through a proxy that delays each direction by
20 ms (2,000 messages). Times include connecting and logging in; the CPU
time of each client is given beside it (both wait mostly for the server).

Usage: imap_headers_bench.py BENCH_PROGRAM [--messages 10000]
       [--delayed-messages 2000]"""
import argparse
import imaplib
import json
import os
import resource
import ssl
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from dovecot_fixture import DovecotPop3, free_port  # noqa: E402


def message(i):
    return (b"From: Sender %d <sender%d@example.org>\r\n"
            b"To: bench@example.org\r\n"
            b"Subject: Benchmark message number %d\r\n"
            b"Date: Mon, 2 Dec 2024 10:00:00 +0100\r\n"
            b"Message-ID: <bench-%d@example.org>\r\n"
            b"Received: from relay.example.org by mx.example.org; Mon, 2 Dec 2024\r\n"
            b"\r\n" % (i, i, i, i) + b"Body line of the benchmark message.\r\n" * 20)


def child_cpu():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def ours(program, port, server):
    env = dict(os.environ, SSL_CERT_FILE=server.cert_file)
    cpu = child_cpu()
    r = subprocess.run([program, "127.0.0.1", str(port), server.user], env=env,
                       input=(server.password + "\n").encode(), capture_output=True)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.decode())
    out = json.loads(r.stdout)
    out["cpu_s"] = child_cpu() - cpu
    return out


def with_imaplib(port, server):
    t0 = time.monotonic()
    cpu = time.process_time()
    ctx = ssl.create_default_context(cafile=server.cert_file)
    m = imaplib.IMAP4_SSL("127.0.0.1", port, ssl_context=ctx)
    m.login(server.user, server.password)
    m.select("INBOX")
    typ, data = m.uid("FETCH", "1:*", "(UID FLAGS RFC822.SIZE BODY.PEEK[HEADER])")
    headers = sum(1 for d in data if isinstance(d, tuple))
    m.logout()
    return {"headers": headers, "seconds": time.monotonic() - t0,
            "cpu_s": time.process_time() - cpu}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--messages", type=int, default=10000)
    ap.add_argument("--delayed-messages", type=int, default=2000)
    args = ap.parse_args()

    results = {}
    for label, total in (("loopback", args.messages), ("delayed", args.delayed_messages)):
        with DovecotPop3([message(i) for i in range(total)], imap=True) as server:
            with_imaplib(server.imaps_port, server)  # lets Dovecot build its index
            port = server.imaps_port
            proxy = None
            if label == "delayed":
                port = free_port()
                proxy = subprocess.Popen([sys.executable, os.path.join(HERE, "delay_proxy.py"),
                                          str(port), str(server.imaps_port), "20"],
                                         stdout=subprocess.PIPE)
                proxy.stdout.readline()
            try:
                a = ours(args.program, port, server)
                b = with_imaplib(port, server)
            finally:
                if proxy is not None:
                    proxy.terminate()
                    proxy.wait()
            assert a["headers"] == total and b["headers"] == total, (a, b)
            results[label] = {"messages": total, "mornbell_s": a["seconds"],
                              "mornbell_login_s": a["login_s"], "mornbell_list_s": a["list_s"],
                              "mornbell_cpu_s": round(a["cpu_s"], 3),
                              "imaplib_s": round(b["seconds"], 3),
                              "imaplib_cpu_s": round(b["cpu_s"], 3),
                              "imaplib_over_mornbell": round(b["seconds"] / a["seconds"], 2)}
    print(json.dumps(results, indent=2))


if __name__ == "__main__":
    main()
