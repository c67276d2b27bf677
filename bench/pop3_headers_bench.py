"""Headers of a Dovecot mailbox: this program's POP3 client against Python's
poplib doing STAT and TOP n 0 for each message, on loopback and through a
proxy that delays each direction by 20 ms.

Usage: pop3_headers_bench.py BENCH_PROGRAM [--messages 10000]
       [--delayed-messages 2000] [--poplib-delayed-messages 200]
poplib through the proxy pays one round trip per message, so it is timed on
fewer messages and scaled up (the script says so in its output)."""
import argparse
import json
import os
import poplib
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


def ours(program, port, server):
    r = subprocess.run([program, "127.0.0.1", str(port), server.user],
                       input=(server.password + "\n").encode(), capture_output=True, check=True)
    return json.loads(r.stdout)


def with_poplib(port, server, limit=None):
    t0 = time.monotonic()
    p = poplib.POP3("127.0.0.1", port, timeout=120)
    p.user(server.user)
    p.pass_(server.password)
    count, _ = p.stat()
    n_done = 0
    for n in range(1, (limit or count) + 1):
        p.top(n, 0)
        n_done += 1
    p.quit()
    return {"count": count, "headers": n_done, "seconds": time.monotonic() - t0}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--messages", type=int, default=10000)
    ap.add_argument("--delayed-messages", type=int, default=2000)
    ap.add_argument("--poplib-delayed-messages", type=int, default=200)
    args = ap.parse_args()

    results = {}
    for label, total in (("loopback", args.messages), ("delayed", args.delayed_messages)):
        with DovecotPop3([message(i) for i in range(total)]) as server:
            with_poplib(server.port, server, limit=1)  # lets Dovecot build its index
            if label == "loopback":
                a = ours(args.program, server.port, server)
                b = with_poplib(server.port, server)
                results[label] = {"messages": total, "mornbell_s": a["seconds"],
                                  "poplib_s": round(b["seconds"], 3),
                                  "speedup": round(b["seconds"] / a["seconds"], 1)}
            else:
                proxy_port = free_port()
                proxy = subprocess.Popen([sys.executable, os.path.join(HERE, "delay_proxy.py"),
                                          str(proxy_port), str(server.port), "20"],
                                         stdout=subprocess.PIPE)
                proxy.stdout.readline()
                try:
                    a = ours(args.program, proxy_port, server)
                    b = with_poplib(proxy_port, server, limit=args.poplib_delayed_messages)
                finally:
                    proxy.terminate()
                    proxy.wait()
                per = b["seconds"] / b["headers"]
                results[label] = {"messages": total, "mornbell_s": a["seconds"],
                                  "poplib_measured_messages": b["headers"],
                                  "poplib_measured_s": round(b["seconds"], 3),
                                  "poplib_extrapolated_s": round(per * total, 1)}
    print(json.dumps(results, indent=2))


if __name__ == "__main__":
    main()
