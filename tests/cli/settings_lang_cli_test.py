"""mornbellctl settings and lang, as scripts use them."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import BINARY_DIR, ROOT_KEY, Sandbox  # noqa: E402

FIXTURES = os.path.join(BINARY_DIR, "fixtures", "language")


class SettingsCli(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()

    def tearDown(self):
        self.box.cleanup()

    def test_set_get_list_delete(self):
        self.box.ctl("settings", "set", ROOT_KEY, "CURRENT_VERSION", "1.3")
        self.box.ctl("settings", "set", ROOT_KEY + "\\TrayMenu", "1_ID", "32771")
        self.assertEqual(self.box.setting("CURRENT_VERSION"), "1.3")
        got = json.loads(self.box.ctl("--json", "settings", "get", ROOT_KEY,
                                      "CURRENT_VERSION").stdout)
        self.assertEqual(got, {"key": ROOT_KEY, "values": {"CURRENT_VERSION": "1.3"}})
        listed = json.loads(self.box.ctl("settings", "list", ROOT_KEY, "--json").stdout)
        self.assertEqual(listed["values"], {"CURRENT_VERSION": "1.3"})
        self.assertEqual(listed["subkeys"], ["TrayMenu"])
        self.box.ctl("settings", "delete", ROOT_KEY, "CURRENT_VERSION")
        self.assertIsNone(self.box.setting("CURRENT_VERSION"))
        self.box.ctl("settings", "delete", ROOT_KEY + "\\TrayMenu")
        r = self.box.ctl("settings", "list", ROOT_KEY + "\\TrayMenu", check=False)
        self.assertEqual(r.returncode, 1)

    def test_export_is_the_whole_tree(self):
        self.box.ctl("settings", "set", ROOT_KEY, "a", "line one")
        self.box.ctl("settings", "set", ROOT_KEY + "\\EmailAccounts", "n", "2")
        text = self.box.ctl("settings", "export").stdout
        self.assertIn("[%s]\na=line one\n" % ROOT_KEY, text)
        self.assertIn("[%s\\EmailAccounts]\nn=2\n" % ROOT_KEY, text)
        tree = json.loads(self.box.ctl("--json", "settings", "export").stdout)
        keys = {k["key"]: k["values"] for k in tree}
        self.assertEqual(keys[ROOT_KEY + "\\EmailAccounts"], {"n": "2"})

    def test_texts_survive_exactly(self):
        for text in ("", "  two  blanks ", "zażółć", "quote \" and \\ backslash", "x" * 5000):
            self.box.ctl("settings", "set", ROOT_KEY, "v", text)
            got = json.loads(self.box.ctl("--json", "settings", "get", ROOT_KEY, "v").stdout)
            self.assertEqual(got["values"]["v"], text)

    def test_bad_arguments_exit_2_with_one_line(self):
        for args in (["bogus"], [], ["settings"], ["settings", "get", ROOT_KEY],
                     ["settings", "set", ROOT_KEY, "v"], ["settings", "frob"],
                     ["lang", "line"], ["lang", "line", "12x"], ["lang", "line", "1", "--file"],
                     ["lang", "word", "1"]):
            r = self.box.ctl(*args, check=False)
            self.assertEqual(r.returncode, 2, args)
            self.assertEqual(len(r.stderr.strip().splitlines()), 1, (args, r.stderr))


class LangCli(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()

    def tearDown(self):
        self.box.cleanup()

    def test_line_from_configured_and_given_file(self):
        english = self.box.path("Languages", "English.lan")
        r = self.box.ctl("lang", "line", "427", check=False)
        self.assertEqual(r.returncode, 1, "no language file configured yet")
        self.box.ctl("settings", "set", ROOT_KEY, "szLanguagePath", english)
        self.assertEqual(self.box.ctl("lang", "line", "427").stdout,
                         "Don't show me this message again.\n")
        got = json.loads(self.box.ctl("--json", "lang", "line", "46").stdout)
        self.assertEqual(got, {"line": 46, "text": "WARNING!"})
        esc = json.loads(self.box.ctl("--json", "lang", "line", "1", "--file",
                                      os.path.join(FIXTURES, "escapes.lan")).stdout)
        self.assertEqual(esc["text"], "first\r\nsecond")
        conv = json.loads(self.box.ctl("--json", "lang", "line", "10", "--file",
                                       os.path.join(FIXTURES, "cp1250.lan")).stdout)
        self.assertEqual(conv["text"], "Zażółć gęślą jaźń")
        missing = json.loads(self.box.ctl("--json", "lang", "line", "9999").stdout)
        self.assertEqual(missing["text"],
                         "Strange ERROR - langauge file does NOT contain line that ZQ requests !")

    def test_unreadable_file_is_an_error(self):
        r = self.box.ctl("lang", "line", "1", "--file", "/nonexistent.lan", check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("/nonexistent.lan", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
