"""mornbellctl killer: the kill list as the tab writes it, and one pass's
verdicts without a display and on Xvfb."""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import BINARY_DIR, ROOT_KEY, Sandbox, Xvfb  # noqa: E402

KILL_KEY = ROOT_KEY + "\\WindowsToKill"
WINDOW = os.path.join(BINARY_DIR, "tests", "killer_test_window")
NO_DISPLAY = "This desktop lets no program close the windows of other programs"


class KillerListCli(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()

    def tearDown(self):
        self.box.cleanup()

    def listed(self):
        return json.loads(self.box.ctl("killer", "list").stdout)

    def test_add_delete_and_list(self):
        self.assertEqual(self.box.ctl("killer", "add", "casino").stdout, "000\n")
        self.assertEqual(self.box.ctl("killer", "add", "Casino", "--exact").stdout, "001\n")
        self.assertEqual(self.box.setting("001", KILL_KEY), "#@#!#Casino")
        dup = self.box.ctl("killer", "add", "casino", check=False)
        self.assertEqual(dup.returncode, 1)
        self.assertIn("already on the kill list", dup.stderr)
        short = self.box.ctl("killer", "add", "ads")
        self.assertIn("shorter than 5 characters", short.stderr)
        self.box.ctl("killer", "delete", "casino")
        self.assertEqual(self.box.setting("000", KILL_KEY), "")
        self.assertEqual(self.box.ctl("killer", "delete", "casino", check=False).returncode, 1)
        # The emptied name is taken by the next entry.
        self.assertEqual(self.box.ctl("killer", "add", "poker").stdout, "000\n")
        self.box.ctl("settings", "set", KILL_KEY, "HOW_OFTEN", "0")
        self.box.ctl("settings", "set", KILL_KEY, "NO_OF_KILLED", "7")
        self.assertEqual(self.listed(), {
            "enabled": False, "howOften": 4, "killed": 7,
            "entries": [{"name": "000", "text": "poker", "exact": False},
                        {"name": "001", "text": "Casino", "exact": True},
                        {"name": "002", "text": "ads", "exact": False}]})

    def test_full_list_is_refused_and_keeps_999(self):
        self.box.ctl("killer", "add", "entry 0")
        # The other 999 names in one transaction of the store itself (as
        # text values, type 1): a thousand runs would take a minute.
        import sqlite3
        db = os.path.join(self.box.env["XDG_CONFIG_HOME"], "Kestrowan", "settings.sqlite3")
        con = sqlite3.connect(db)
        with con:
            con.executemany("INSERT INTO vals(key, name, type, data) VALUES (?, ?, 1, ?)",
                            [(KILL_KEY, "%03d" % i, ("entry %d" % i).encode())
                             for i in range(1, 1000)])
        con.close()
        self.assertEqual(len(self.listed()["entries"]), 1000)
        r = self.box.ctl("killer", "add", "one more", check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("The kill list is full", r.stderr)
        self.assertEqual(self.box.setting("999", KILL_KEY), "entry 999")

    def test_windows_without_a_display(self):
        env = dict(self.box.env, WAYLAND_DISPLAY="wayland-0")
        env.pop("DISPLAY", None)
        r = subprocess.run([os.path.join(BINARY_DIR, "bin", "mornbellctl"), "killer", "windows"],
                           env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 1)
        self.assertIn(NO_DISPLAY, r.stderr)
        self.assertEqual(r.stdout, "")


class KillerWindowsCli(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(window_manager=True)

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.box = Sandbox(self.x.display)
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            p.terminate()
            p.wait(10)
            p.stdout.close()
        self.box.cleanup()

    def open(self, *args):
        p = subprocess.Popen([WINDOW, *args], env=self.box.env, stdout=subprocess.PIPE,
                             text=True)
        self.procs.append(p)
        return int(p.stdout.readline().split()[1], 16)

    def test_one_pass_of_verdicts_closes_nothing(self):
        self.box.ctl("settings", "set", KILL_KEY, "_ENABLE_IE", "1")
        self.box.ctl("settings", "set", KILL_KEY, "Dont_kill_big_window_enable", "1")
        self.box.ctl("settings", "set", KILL_KEY, "Dont_kill_big_window_x", "800")
        self.box.ctl("settings", "set", KILL_KEY, "Dont_kill_big_window_y", "600")
        self.box.ctl("killer", "add", "casino")
        close = self.open("--instance", "chromium", "--class", "Chromium", "--title",
                          "casino \u00e9t\u00e9 - Chromium", "--size", "320x240")
        big = self.open("--instance", "chromium", "--class", "Chromium", "--title", "casino",
                        "--size", "1000x700")
        bare = self.open("--instance", "chromium", "--class", "Chromium", "--title",
                         "casino", "--no-protocol")
        dialog = self.open("--instance", "chromium", "--class", "Chromium", "--title",
                           "casino", "--type", "dialog")
        import time
        time.sleep(1)
        r = json.loads(self.box.ctl("killer", "windows").stdout)
        self.assertEqual(r["display"], "x11")
        by_id = {int(w["id"], 16): w for w in r["windows"]}
        w = by_id[close]
        self.assertEqual((w["instance"], w["class"], w["title"], w["trimmed"]),
                         ("chromium", "Chromium", "casino \u00e9t\u00e9 - Chromium",
                          "casino \u00e9t\u00e9"))
        self.assertEqual((w["width"], w["height"], w["type"], w["browser"]),
                         (320, 240, "normal", True))
        self.assertEqual((w["entry"], w["action"], w["reason"]), ("casino", "close", "entry 000"))
        self.assertEqual((by_id[big]["action"], by_id[big]["reason"]), ("keep", "big window"))
        self.assertEqual(by_id[bare]["reason"], "no delete protocol")
        self.assertEqual((by_id[dialog]["type"], by_id[dialog]["browser"]), ("dialog", False))
        for p in self.procs:
            self.assertIsNone(p.poll(), "nothing was closed")

    def test_xwayland_is_named(self):
        env = dict(self.box.env, WAYLAND_DISPLAY="wayland-0")
        r = subprocess.run([os.path.join(BINARY_DIR, "bin", "mornbellctl"), "killer", "windows"],
                           env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(json.loads(r.stdout)["display"], "xwayland")


if __name__ == "__main__":
    unittest.main(verbosity=2)
