"""Peak memory of decoding one large quoted-printable message with
`mornbellctl mail decode`, beyond what decoding a tiny message takes, as a
multiple of the message's size. Usage: qp_memory_bench.py BUILD_DIR [MEGABYTES]"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from measured_run import measure  # noqa: E402

build = os.path.abspath(sys.argv[1])
megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 20
ctl = os.path.join(build, "bin", "mornbellctl")


def message(size, charset):
    head = ("From: a@example.org\r\nTo: b@example.org\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=\"%s\"\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\n" % charset).encode()
    line = b"Caf=C3=A9 cr=C3=A8me br=C3=BBl=C3=A9e, na=C3=AFve fa=C3=A7ade =3D plain words h=\r\n"
    lines = [line] * (size // len(line) + 1)
    return head + b"".join(lines)


def peak_kib(path):
    return measure([ctl, "mail", "decode", path]).rss


with tempfile.TemporaryDirectory() as d:
    small = os.path.join(d, "small.eml")
    with open(small, "wb") as f:
        f.write(message(100, "utf-8"))
    base = peak_kib(small)
    for charset in ("utf-8", "iso-8859-1"):
        big = os.path.join(d, "big.eml")
        with open(big, "wb") as f:
            f.write(message(megabytes * 1024 * 1024, charset))
        size = os.path.getsize(big)
        peak = peak_kib(big)
        print("%-10s message %.1f MB: peak RSS %.1f MB, %.1f MB above a tiny message = %.2fx "
              "the message" % (charset, size / 1e6, peak / 1024, (peak - base) / 1024,
                               (peak - base) * 1024 / size))
