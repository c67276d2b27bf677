"""mornbellctl lang check and lang list over the shipped language files, held
against an independent reader (tests/fixtures/language_reader.py)."""
import glob
import json
import os
import shutil
import sys
import unittest

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
from mornbell_env import ROOT_KEY, SOURCE_DIR, Sandbox  # noqa: E402
import language_reader  # noqa: E402

SHIPPED = sorted(glob.glob(os.path.join(SOURCE_DIR, "data", "*.lan")))
ENGLISH = os.path.join(SOURCE_DIR, "data", "English.lan")


def lines_of(path):
    with open(path, "rb") as f:
        return f.read().split(b"\r\n")[:-1]


def write_lines(path, lines, end=b"\r\n"):
    with open(path, "wb") as f:
        f.write(b"".join(line + end for line in lines))


class LangCheck(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()

    def tearDown(self):
        self.box.cleanup()

    def check(self, *files, expect=0):
        r = self.box.ctl("--json", "lang", "check", *files, "--english", ENGLISH, check=False)
        self.assertEqual(r.returncode, expect, r.stdout[:3000] + r.stderr)
        return json.loads(r.stdout)

    def test_shipped_files_pass_and_read_as_python_reads_them(self):
        reports = self.check(*SHIPPED)
        self.assertEqual([r["file"] for r in reports], SHIPPED)
        for report in reports:
            path = report["file"]
            texts, problems = language_reader.read(path)
            self.assertEqual(problems, [], path)
            self.assertEqual(report["problems"], [], path)
            self.assertEqual(report["lines"], len(texts), path)
            self.assertEqual(report["tag"], texts[1670], path)
            loaded = json.loads(self.box.ctl("--json", "lang", "lines", "--file", path).stdout)
            self.assertEqual(len(loaded), len(texts), path)
            for n, (ours, theirs) in enumerate(zip(loaded, texts), 1):
                self.assertEqual(ours, theirs, "%s line %d" % (path, n))

    def test_both_readers_name_the_same_breaks_of_the_format(self):
        with open(ENGLISH, "rb") as f:
            english = f.read()
        cases = {
            "unterminated": english[:-2],
            "bare_lf": english.replace(b"\r\n0021:", b"\n0021:", 1),
            "prefix": english.replace(b"\r\n0010:", b"\r\n010:", 1),
            "length": english.replace(b"\r\n0030:\r\n", b"\r\n0030:" + b"x" * 993 + b"\r\n", 1),
            "code_page": english.replace(b"1319:windows-1250", b"1319:windows-9999"),
            "undefined_byte": english.replace(b"1319:windows-1250", b"1319:windows-1252")
                                     .replace(b"\r\n0040:", b"\r\n0040:Gr\x81n", 1),
        }
        for name, data in cases.items():
            path = self.box.path(name + ".lan")
            with open(path, "wb") as f:
                f.write(data)
            _, theirs = language_reader.read(path)
            report = self.check(path, expect=1)[0]
            ours = {(p["line"], p["kind"]) for p in report["problems"]}
            self.assertTrue(theirs, name)
            for problem in theirs:
                self.assertIn(problem, ours, (name, report["problems"][:5]))

    def test_problems_are_named_and_fail_the_run(self):
        lines = lines_of(ENGLISH)
        lines[1318] = b"1319:windows-1252"
        lines[1670] = b"1671:de"
        lines[6] = b"0007:" + lines[6][5:].replace(b"%s", b"")  # a placeholder lost
        path = self.box.path("Languages", "Deutsch.lan")
        write_lines(path, lines)
        report = self.check(path, ENGLISH, expect=1)
        self.assertEqual(report[1]["problems"], [])
        german = report[0]
        self.assertEqual((german["tag"], german["codePage"]), ("de", "windows-1252"))
        kinds = {p["kind"] for p in german["problems"]}
        self.assertIn("untranslated", kinds)
        for p in german["problems"]:
            self.assertEqual(set(p), {"line", "kind", "detail"})
            self.assertTrue(p["detail"])

    def test_default_folder_and_list(self):
        for path in SHIPPED:
            shutil.copy(path, self.box.path("Languages"))
        lines = lines_of(ENGLISH)
        lines[1318] = b"1319:windows-1255"
        lines[1670] = b"1671:he"
        write_lines(self.box.path("Languages", "Hebrew.lan"), lines)
        r = self.box.ctl("lang", "check", check=False)
        self.assertEqual(r.returncode, 1, "no installation folder configured yet")
        self.box.ctl("settings", "set", ROOT_KEY, "PATH", self.box.program)
        names = {os.path.basename(p) for p in SHIPPED} | {"Hebrew.lan"}
        reports = json.loads(self.box.ctl("--json", "lang", "check", check=False).stdout)
        self.assertEqual({os.path.basename(r["file"]) for r in reports}, names)
        listed = json.loads(self.box.ctl("--json", "lang", "list").stdout)
        by_title = {e["title"]: e for e in listed}
        self.assertEqual(set(by_title), {n[:-4] for n in names})
        self.assertEqual(by_title["English"]["direction"], "ltr")
        self.assertEqual(by_title["English"]["tag"], "en")
        self.assertEqual(by_title["Hebrew"]["direction"], "rtl")
        self.assertEqual(by_title["Hebrew"]["codePage"], "windows-1255")
        self.assertEqual(set(by_title["Hebrew"]), {"title", "file", "codePage", "tag",
                                                   "direction"})

    def test_unreadable_english_is_an_error(self):
        r = self.box.ctl("lang", "check", ENGLISH, "--english", "/nonexistent.lan",
                         check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("/nonexistent.lan", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
