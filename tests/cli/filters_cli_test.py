"""mornbellctl filters add, as a new user runs it."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import ROOT_KEY, Sandbox  # noqa: E402


class FiltersCli(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()

    def tearDown(self):
        self.box.cleanup()

    def add(self, text):
        return self.box.ctl("--json", "filters", "add", "--text", text, "--data",
                            self.box.program)

    def test_adding_says_when_filtering_is_switched_off(self):
        r = self.add("buy now")
        self.assertFalse(json.loads(r.stdout)["filteringEnabled"])
        self.assertIn("_Setup_Email_Filters_bEnable", r.stderr)
        self.box.ctl("settings", "set", ROOT_KEY, "_Setup_Email_Filters_bEnable", "1")
        r = self.add("cheap")
        self.assertTrue(json.loads(r.stdout)["filteringEnabled"])
        self.assertEqual(r.stderr, "")
        listed = self.box.ctl("filters", "list", "--data", self.box.program).stdout
        self.assertEqual(len(listed.splitlines()), 2)

    def test_a_cut_filter_file_is_listed_as_damaged(self):
        self.add("buy now")
        self.add("cheap")
        folder = os.path.join(self.box.program, "Anti_spam_filters")
        names = sorted(os.listdir(folder))
        cut = os.path.join(folder, names[0])
        with open(cut, "rb") as f:
            data = f.read()
        with open(cut, "wb") as f:
            f.write(data[:len(data) // 2])
        listed = json.loads(self.box.ctl("--json", "filters", "list", "--data",
                                         self.box.program).stdout)
        self.assertEqual(len(listed), 2, listed)
        damaged = [f for f in listed if f.get("damaged")]
        self.assertEqual([f["file"] for f in damaged], [names[0]])
        self.assertTrue(os.path.exists(cut), "the damaged file is kept")
        text = self.box.ctl("filters", "list", "--data", self.box.program).stdout
        self.assertIn("damaged", text)


if __name__ == "__main__":
    unittest.main()
