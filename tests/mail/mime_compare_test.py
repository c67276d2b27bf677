"""mornbellctl --json mail decode against Python's email package, on the
messages of Python's own test data and on the generated matrix."""
import email
import email.policy
import glob
import json
import os
import re
import subprocess
import sys
import unittest
from email.header import decode_header, make_header
from email.utils import getaddresses

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import BIN, BINARY_DIR  # noqa: E402

PY_DATA = "/usr/lib/python3.11/test/test_email/data"
MATRIX = os.path.join(BINARY_DIR, "fixtures", "mime")


def collapse(text):
    return " ".join(text.split())


def body_norm(text):
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    return "\n".join(line.rstrip() for line in text.split("\n")).strip()


def leaves(part):
    """Reading order of the leaves; an attached message is one leaf."""
    if part.get_content_maintype() != "message" and part.is_multipart():
        for p in part.get_payload():
            yield from leaves(p)
    else:
        yield part


def content_type(part):
    t = part.get_content_type()
    if t.startswith("multipart/"):
        return "text/plain"  # no parts found in it: shown as text
    return t


def file_name(part):
    name = part.get_filename() or ""
    if "=?" in name:
        name = str(make_header(decode_header(name)))
    return name


def is_attachment(part):
    disp = (part.get("content-disposition") or "").split(";")[0].strip().lower()
    return disp == "attachment" or bool(file_name(part)) or not content_type(part).startswith("text/")


def text_of(part):
    data = part.get_payload(decode=True) or b""
    charset = part.get_content_charset() or "windows-1252"
    return data.decode(charset, errors="replace")


def expected(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    heads = {}
    for key, name in (("from", "from"), ("to", "to"), ("cc", "cc"), ("subject", "subject"),
                      ("date", "date"), ("messageId", "message-id")):
        value = msg.get(name)
        if value is None:
            heads[key] = ""
        elif key in ("date", "messageId"):
            heads[key] = str(value)
        else:
            heads[key] = str(make_header(decode_header(value)))
    parts = list(leaves(msg))
    plain = next((p for p in parts if content_type(p) == "text/plain" and not is_attachment(p)),
                 None)
    html = next((p for p in parts if content_type(p) == "text/html" and not is_attachment(p)),
                None)
    atts = [{"name": file_name(p), "type": content_type(p),
             "size": None if p.get_content_maintype() == "message"
             else len(p.get_payload(decode=True) or b"")}
            for p in parts if is_attachment(p)]
    return msg, heads, plain, html, atts


def addresses(text):
    return [(collapse(n), a.lower()) for n, a in getaddresses([text]) if a or n]


class MimeCompare(unittest.TestCase):
    def decode(self, path):
        r = subprocess.run([os.path.join(BIN, "mornbellctl"), "--json", "mail", "decode", path],
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def compare(self, path):
        with open(path, "rb") as f:
            raw = f.read()
        msg, heads, plain, html, atts = expected(raw)
        got = self.decode(path)
        where = os.path.basename(path)
        for key in ("subject", "date", "messageId"):
            self.assertEqual(collapse(got["headers"][key]), collapse(heads[key]), (where, key))
        for key in ("from", "to", "cc"):
            self.assertEqual(addresses(got["headers"][key]), addresses(heads[key]), (where, key))
        try:
            if plain is not None:
                self.assertEqual(body_norm(got["text"]), body_norm(text_of(plain)), where)
            if html is not None:
                self.assertEqual(body_norm(got["html"]), body_norm(text_of(html)), where)
            else:
                self.assertIsNone(got["html"], where)
        except LookupError:
            pass  # a charset Python does not know; ours reads it as windows-1252
        self.assertEqual([(a["name"], a["type"]) for a in got["attachments"]],
                         [(a["name"], a["type"]) for a in atts], where)
        for mine, theirs in zip(got["attachments"], atts):
            if theirs["size"] is not None:
                self.assertEqual(mine["size"], theirs["size"], (where, mine["name"]))

    def test_python_test_data(self):
        files = sorted(glob.glob(os.path.join(PY_DATA, "msg_*.txt")))
        self.assertGreater(len(files), 40)
        for path in files:
            with self.subTest(os.path.basename(path)):
                self.compare(path)

    def test_generated_matrix(self):
        files = sorted(glob.glob(os.path.join(MATRIX, "*.eml")))
        self.assertGreater(len(files), 300)
        for path in files:
            with self.subTest(os.path.basename(path)):
                self.compare(path)

    def test_matrix_texts_are_really_decoded(self):
        # The comparison above would pass if both sides kept the bytes; this
        # pins a few texts to what they must read.
        got = self.decode(os.path.join(MATRIX, "h_folded_words.eml"))
        self.assertEqual(got["headers"]["subject"], "Żółć and ą b")
        self.assertEqual(got["headers"]["from"], "Jörg Müller <j@example.org>")
        got = self.decode(os.path.join(MATRIX, "h_split_multibyte.eml"))
        self.assertEqual(got["headers"]["subject"], "Ż")
        got = self.decode(os.path.join(MATRIX, "h_rfc2231_name.eml"))
        self.assertEqual(got["attachments"], [{"name": "ąć-part.txt", "type":
                                               "application/octet-stream", "size": 7}])
        got = self.decode(os.path.join(MATRIX, "h_undeclared_8bit.eml"))
        self.assertEqual(body_norm(got["text"]), "Smart “quotes” € café")
        got = self.decode(os.path.join(MATRIX, "h_qp_details.eml"))
        self.assertEqual(body_norm(got["text"]), "a=41 softbreak café €\nend")
        got = self.decode(os.path.join(MATRIX, "h_html_only.eml"))
        self.assertEqual(got["html"], "<html><body>Café <br>line</body></html>")
        self.assertEqual(body_norm(got["text"]), "Café\nline")
        got = self.decode(os.path.join(MATRIX, "h_unquoted_boundary.eml"))
        self.assertEqual(body_norm(got["text"]), "Café")
        self.assertEqual(got["attachments"], [{"name": "doc.pdf", "type": "application/pdf",
                                               "size": 9}])


if __name__ == "__main__":
    unittest.main()
