"""A real browser's pop-up: Chromium opens one with window.open from a page
served on 127.0.0.1, and the running program closes it by its title while
the page's own window stays."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import ROOT_KEY, TrayDesktopCase, wait_for  # noqa: E402

KILL_KEY = ROOT_KEY + "\\WindowsToKill"
PAGE = """<!doctype html><html><head><title>Main page</title></head><body>
<p>main</p><script>window.open("popup.html", "pop", "width=420,height=320");</script>
</body></html>"""
POPUP = """<!doctype html><html><head><title>Casino offer</title></head><body>
<p>popup</p></body></html>"""


class ChromiumPopup(TrayDesktopCase):
    TRAY = False

    def setUp(self):
        super().setUp()
        if not shutil.which("chromium"):
            self.skipTest("chromium is not installed (tools/install-deps)")
        self.site = tempfile.mkdtemp(prefix="mornbell-site-")
        for name, text in (("index.html", PAGE), ("popup.html", POPUP)):
            with open(os.path.join(self.site, name), "w") as f:
                f.write(text)
        self.server = subprocess.Popen(
            ["/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "0"],
            cwd=self.site, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.server.stdout.readline()  # "Serving HTTP on 127.0.0.1 port N ..."
        self.port = int(line.split(" port ")[1].split()[0])
        self.profile = tempfile.mkdtemp(prefix="mornbell-chromium-")
        self.browser = None

    def tearDown(self):
        if self.browser and self.browser.poll() is None:
            self.browser.terminate()
            try:
                self.browser.wait(15)
            except subprocess.TimeoutExpired:
                self.browser.kill()
                self.browser.wait()
        self.server.terminate()
        self.server.wait(10)
        self.server.stdout.close()
        shutil.rmtree(self.site, ignore_errors=True)
        shutil.rmtree(self.profile, ignore_errors=True)
        super().tearDown()

    def chromium_windows(self):
        r = json.loads(self.box.ctl("killer", "windows").stdout)
        return [w for w in r["windows"] if w["class"] == "Chromium"]

    def titles(self):
        return [w["title"] for w in self.chromium_windows()]

    def test_popup_closes_by_its_title_and_the_page_stays(self):
        for name, value in (("ENABLED", "1"), ("HOW_OFTEN", "1"), ("_ENABLE_IE", "1")):
            self.box.ctl("settings", "set", KILL_KEY, name, value)
        self.box.ctl("killer", "add", "Casino offer", "--exact")
        self.proc = self.box.start()
        self.assertTrue(wait_for(lambda: self.box.xdotool("search", "--class", "mornbell"),
                                 timeout=30))
        args = ["chromium", "--user-data-dir=" + self.profile, "--no-first-run",
                "--no-default-browser-check", "--disable-popup-blocking", "--disable-gpu",
                "--disable-dev-shm-usage", "--password-store=basic",
                "--ozone-platform=x11", "http://127.0.0.1:%d/" % self.port]
        if os.getuid() == 0:
            args.insert(1, "--no-sandbox")
        self.browser = subprocess.Popen(args, env=self.box.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        main = wait_for(lambda: [t for t in self.titles() if t.startswith("Main page")],
                        timeout=60)
        self.assertTrue(main, "Chromium showed the page")
        # The pop-up came and went (it may be gone before a look sees it).
        self.assertTrue(wait_for(self.counted, timeout=30), "a window was closed")
        page = [w for w in self.chromium_windows() if w["title"].startswith("Main page")]
        self.assertEqual([(w["trimmed"], w["browser"]) for w in page], [("Main page", True)],
                         "Chromium's class and title suffix are the ones the killer knows")
        time.sleep(4)
        self.assertFalse([t for t in self.titles() if "Casino offer" in t],
                         "the pop-up is closed")
        self.assertTrue([t for t in self.titles() if t.startswith("Main page")],
                        "the page's window stays")
        killed = int(self.box.setting("NO_OF_KILLED", KILL_KEY) or "0")
        self.assertEqual(killed, 1)
        self.assertIsNone(self.browser.poll(), "the browser itself runs on")

    def counted(self):
        r = self.box.ctl("killer", "list").stdout
        return json.loads(r)["killed"] >= 1


if __name__ == "__main__":
    unittest.main(verbosity=2)
