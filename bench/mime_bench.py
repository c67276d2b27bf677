"""Decoding speed on one corpus, in one run: our decoder, Python's email
package and GMime. Usage: mime_bench.py BUILD_DIR [COUNT]"""
import email
import email.policy
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def python_decode(messages):
    check = 0
    for raw in messages:
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        for h in ("from", "to", "cc", "subject", "date", "message-id"):
            check += len(str(msg.get(h, "")))
        seen = set()
        for part in msg.walk():
            if part.is_multipart():
                continue
            ctype = part.get_content_type()
            if ctype in ("text/plain", "text/html") and not part.is_attachment() \
                    and ctype not in seen:
                seen.add(ctype)
                check += len(part.get_content())
            elif part.is_attachment() or not ctype.startswith("text/"):
                check += len(part.get_payload(decode=True) or b"")
    return check


def main():
    build = sys.argv[1]
    count = sys.argv[2] if len(sys.argv) > 2 else "1200"
    with tempfile.TemporaryDirectory() as corpus:
        subprocess.run([sys.executable, os.path.join(HERE, "make_mail_corpus.py"), corpus, count],
                       check=True)
        files = sorted(os.listdir(corpus))
        messages = [open(os.path.join(corpus, f), "rb").read() for f in files]
        total = sum(len(m) for m in messages)
        print("corpus: %d messages, %.1f MB" % (len(messages), total / 1e6))
        ours = subprocess.run([os.path.join(build, "bench", "mime_decode_bench"), corpus, "5"],
                              capture_output=True, text=True, check=True).stdout.split()
        ours_ms = float(ours[1])
        best = None
        for _ in range(2):
            start = time.perf_counter()
            python_decode(messages)
            ms = (time.perf_counter() - start) * 1e3
            best = ms if best is None else min(best, ms)
        print("mornbell  %9.1f ms  %8.0f msg/s" % (ours_ms, len(messages) / ours_ms * 1e3))
        print("python    %9.1f ms  %8.0f msg/s  (%.1fx slower)" %
              (best, len(messages) / best * 1e3, best / ours_ms))
        gmime = os.path.join(build, "bench", "gmime_decode_bench")
        if os.path.exists(gmime):
            g = subprocess.run([gmime, corpus, "5"], capture_output=True, text=True,
                               check=True).stdout.split()
            g_ms = float(g[1])
            print("gmime     %9.1f ms  %8.0f msg/s  (%.2fx ours)" %
                  (g_ms, len(messages) / g_ms * 1e3, g_ms / ours_ms))


if __name__ == "__main__":
    main()
