"""Writes a corpus of mail messages for the decoding benchmark: plain text
in several charsets and encodings, HTML alternatives, attachments.
Usage: make_mail_corpus.py OUTDIR [COUNT]"""
import os
import random
import sys
from email.message import EmailMessage

WORDS = ("zażółć gęślą jaźń café déjà naïve Grüße straße hello world meeting "
         "report invoice attached please find quarterly numbers").split()
CHARSETS = ["utf-8", "iso-8859-2", "iso-8859-1", "windows-1252", "utf-8"]


def text(rng, n):
    return "\n".join(" ".join(rng.choice(WORDS) for _ in range(12)) for _ in range(n))


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1200
    os.makedirs(out, exist_ok=True)
    rng = random.Random(7)
    for i in range(count):
        msg = EmailMessage()
        msg["From"] = "Jörg Müller <sender%d@example.org>" % i
        msg["To"] = "Zofia Wąs <to@example.org>, other@example.org"
        msg["Cc"] = "copy@example.org"
        msg["Subject"] = "Re: %s %d" % (" ".join(rng.choice(WORDS) for _ in range(6)), i)
        msg["Date"] = "Tue, 4 Jun 2024 10:%02d:00 +0200" % (i % 60)
        msg["Message-ID"] = "<c%d@example.org>" % i
        body = text(rng, rng.randint(5, 60))
        charset = CHARSETS[i % len(CHARSETS)]
        cte = ["quoted-printable", "base64", "8bit"][i % 3]
        try:
            body.encode(charset)
        except UnicodeEncodeError:
            charset = "utf-8"
        msg.set_content(body, charset=charset, cte=cte)
        if i % 2 == 0:
            msg.add_alternative("<html><body><p>%s</p></body></html>" %
                                body.replace("\n", "<br>\n"), subtype="html")
        if i % 3 == 0:
            data = rng.randbytes(rng.choice([2000, 20000, 120000]))
            msg.add_attachment(data, maintype="application", subtype="pdf",
                               filename="raport %d zażółć.pdf" % i)
        if i % 7 == 0:
            msg.add_attachment(rng.randbytes(30000), maintype="image", subtype="png",
                               filename="photo%d.png" % i)
        with open(os.path.join(out, "c%05d.eml" % i), "wb") as f:
            f.write(bytes(msg).replace(b"\n", b"\r\n"))


if __name__ == "__main__":
    main()
