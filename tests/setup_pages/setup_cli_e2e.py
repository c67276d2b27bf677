"""mornbellctl setup: the tree as the tab shows it, and a settings page opened
in the running copy through its single-instance socket."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import TrayDesktopCase, wait_for  # noqa: E402

TITLE = "^Mornbell  "


def find(nodes, line):
    for n in nodes:
        if n.get("line") == line:
            return n
        found = find(n.get("children", []), line)
        if found:
            return found
    return None


class SetupCommand(TrayDesktopCase):
    TRAY = False

    def add_account(self, short):
        self.box.ctl("mail", "add-account", "--email", short + "@example.org", "--short-name",
                     short, "--server", "127.0.0.1", "--password-stdin", input_text="pw\n")

    def test_tree_names_pages_and_accounts(self):
        self.add_account("home")
        self.add_account("work")
        tree = json.loads(self.box.ctl("--json", "setup", "tree").stdout)
        self.assertEqual([n["line"] for n in tree], [88, 89, 90, 220, 405])
        common = tree[0]
        self.assertEqual(common["text"], "Common settings:")
        self.assertIsNone(common["template"])
        self.assertEqual(common["image"], 0)
        self.assertEqual([c["template"] for c in common["children"][:3]], [150, 182, 193])
        accounts = find(tree, 97)
        self.assertEqual(accounts["template"], 194)
        self.assertEqual(accounts["children"],
                         [{"text": "home", "template": 151, "account": 0},
                          {"text": "work", "template": 151, "account": 1}])
        text = self.box.ctl("setup", "tree").stdout
        self.assertIn("  Language of application.  [150]", text)
        self.assertIn("    work  [151, account 1]", text)

    def test_open_needs_a_running_copy_and_a_request(self):
        r = self.box.ctl("setup", "open", "2", check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("not running", r.stderr)
        for bad in ("0", "6", "x", "-1"):
            r = self.box.ctl("setup", "open", bad, check=False)
            self.assertEqual(r.returncode, 2, bad)
        r = self.box.ctl("setup", "sideways", check=False)
        self.assertEqual(r.returncode, 2)

    def test_the_running_copy_opens_the_page(self):
        self.proc = self.box.start()
        # Without a tray the window stays up; wait until the copy listens.
        self.assertTrue(wait_for(lambda: self.box.visible_windows(TITLE), timeout=40))
        self.assertTrue(wait_for(
            lambda: self.box.ctl("setup", "open", "4", check=False).returncode == 0,
            timeout=20), "the running copy took the request")
        shown = self.box.visible_windows(TITLE)
        self.assertTrue(shown)
        self.assertEqual(self.box.stop(self.proc), 0, "ends cleanly on SIGTERM")


if __name__ == "__main__":
    unittest.main()
