"""The program's own mail check against the two anchors of the POP3 client:
`mornbellctl mail check-all` (the check that announces, filters and logs)
against `mornbellctl mail check` (headers only) on one loopback Dovecot
mailbox, and check-all through delay_proxy.py against a client that sends
every TOP at once. One run each; prints the times and their ratios.

Usage: pop3_check_bench.py BINARY_DIR [--messages 10000]
       [--delayed-messages 2000] [--delay-ms 20]"""
import argparse
import json
import os
import resource
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("binary_dir")
ap.add_argument("--messages", type=int, default=10000)
ap.add_argument("--delayed-messages", type=int, default=2000)
ap.add_argument("--delay-ms", type=float, default=20.0)
args = ap.parse_args()
os.environ["MORNBELL_BINARY_DIR"] = os.path.abspath(args.binary_dir)
os.environ.setdefault("MORNBELL_SOURCE_DIR", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)
from dovecot_fixture import DovecotPop3, free_port  # noqa: E402
from mornbell_env import BIN, Sandbox  # noqa: E402
from pop3_headers_bench import message  # noqa: E402


def all_tops_at_once(port, user, password):
    """The bound: log in, STAT, then every TOP in one write; seconds."""
    t0 = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port))
    f = s.makefile("rb")

    def status():
        line = f.readline()
        assert line.startswith(b"+OK"), line
        return line

    status()
    for command in (b"USER " + user.encode(), b"PASS " + password.encode()):
        s.sendall(command + b"\r\n")
        status()
    s.sendall(b"STAT\r\n")
    count = int(status().split()[1])
    s.sendall(b"".join(b"TOP %d 0\r\n" % n for n in range(1, count + 1)))
    for _ in range(count):
        status()
        while f.readline() != b".\r\n":
            pass
    s.sendall(b"QUIT\r\n")
    status()
    s.close()
    return time.monotonic() - t0, count


CPU = {}


def ctl(box, *argv):
    """Runs mornbellctl; its wall time and output. CPU[argv[2]] keeps the
    CPU seconds of the last run (the machine may be shared)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    r = subprocess.run([os.path.join(BIN, "mornbellctl"), *argv], env=box.env,
                       capture_output=True, timeout=1800)
    took = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    CPU[argv[2]] = round(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime, 3)
    if r.returncode != 0:
        raise SystemExit("mornbellctl %s failed: %s" % (argv, r.stderr[-2000:]))
    return took, r.stdout


def add_account(box, port, server):
    r = subprocess.run([os.path.join(BIN, "mornbellctl"), "mail", "add-account", "--email",
                        "bench@example.org", "--short-name", "bench", "--server",
                        "127.0.0.1", "--port", str(port), "--security", "none",
                        "--login", server.user, "--enable", "--password-stdin"],
                       env=box.env, input=(server.password + "\n").encode(),
                       capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr


def check_all(box):
    seconds, out = ctl(box, "--json", "mail", "check-all", "--data", box.program)
    result = json.loads(out)
    assert result["accounts"][0]["complete"], result["accounts"]
    return seconds, result["accounts"][0]["messages"]


def loopback(results):
    with DovecotPop3([message(i) for i in range(args.messages)]) as server:
        all_tops_at_once(server.port, server.user, server.password)  # Dovecot's index
        box = Sandbox()
        try:
            add_account(box, server.port, server)
            headers, _ = ctl(box, "--json", "mail", "check", "bench@example.org")
            first, listed = check_all(box)
            cpu = dict(CPU)
            second, _ = check_all(box)
        finally:
            box.cleanup()
    assert listed == args.messages
    results["loopback"] = {"messages": listed, "mail_check_s": round(headers, 3),
                           "check_all_first_s": round(first, 3),
                           "check_all_again_s": round(second, 3),
                           "ratio_first": round(first / headers, 2),
                           "cpu_mail_check_s": cpu["check"],
                           "cpu_check_all_first_s": cpu["check-all"],
                           "goal": "ratio_first within 1.3"}


def delayed(results):
    with DovecotPop3([message(i) for i in range(args.delayed_messages)]) as server:
        all_tops_at_once(server.port, server.user, server.password)
        proxy_port = free_port()
        proxy = subprocess.Popen([sys.executable, os.path.join(HERE, "delay_proxy.py"),
                                  str(proxy_port), str(server.port), str(args.delay_ms)],
                                 stdout=subprocess.PIPE)
        proxy.stdout.readline()
        box = Sandbox()
        try:
            bound, count = all_tops_at_once(proxy_port, server.user, server.password)
            add_account(box, proxy_port, server)
            headers, _ = ctl(box, "--json", "mail", "check", "bench@example.org")
            first, listed = check_all(box)
        finally:
            proxy.terminate()
            proxy.wait()
            box.cleanup()
    assert listed == count == args.delayed_messages
    results["delayed"] = {"messages": listed, "delay_ms_each_way": args.delay_ms,
                          "all_tops_at_once_s": round(bound, 3),
                          "mail_check_s": round(headers, 3),
                          "check_all_s": round(first, 3),
                          "ratio_to_bound": round(first / bound, 2),
                          "goal": "check_all_s under 1, ratio_to_bound within 2"}


def main():
    results = {}
    loopback(results)
    delayed(results)
    print(json.dumps(results, indent=2))


if __name__ == "__main__":
    main()
