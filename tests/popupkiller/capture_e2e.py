"""The browsers page's capture on a private X server with openbox: a press in
the capture area, a drag onto another program's window and the release
there show and store that window's class (the client's, below openbox's
frame). Screenshots go to MORNBELL_SHOTS when it names a folder."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import BINARY_DIR, ROOT_KEY, TrayDesktopCase, wait_for  # noqa: E402

KILL_KEY = ROOT_KEY + "\\WindowsToKill"
PAGES = os.path.join(BINARY_DIR, "tests", "killer_pages_window")
WINDOW = os.path.join(BINARY_DIR, "tests", "killer_test_window")
SHOTS = os.environ.get("MORNBELL_SHOTS")


class Capture(TrayDesktopCase):
    TRAY = False

    def setUp(self):
        super().setUp()
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
            p.wait(10)
            for f in (p.stdin, p.stdout):
                if f:
                    f.close()
        super().tearDown()

    def spawn(self, *args, stdin=None):
        p = subprocess.Popen(list(args), env=self.box.env, stdout=subprocess.PIPE,
                             stdin=stdin, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(p)
        return p

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.x.screenshot(os.path.join(SHOTS, name))

    def test_drag_onto_a_window_captures_its_class(self):
        other = self.spawn(WINDOW, "--instance", "xedit", "--class", "Xedit", "--title",
                           "Some editor", "--size", "300x300")
        self.assertTrue(other.stdout.readline().startswith("ready"))
        self.box.xdotool("search", "--sync", "--name", "^Some editor$")
        wid = self.box.xdotool("search", "--name", "^Some editor$")[0]
        self.box.xdotool("windowmove", "--sync", wid, "700", "300")
        page = self.spawn(PAGES, "browsers", stdin=subprocess.PIPE)
        area = page.stdout.readline().split()
        self.assertEqual(area[0], "area")
        x, y, w, h = map(int, area[1:])
        time.sleep(0.5)
        self.box.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        self.box.xdotool("mousedown", "1")
        for step in range(1, 6):
            self.box.xdotool("mousemove", "--sync", str(x + w // 2 + step * (850 - x - w // 2)
                                                         // 5), str(y + h // 2 + step * (
                                                             450 - y - h // 2) // 5))
            time.sleep(0.05)
        self.box.xdotool("mouseup", "1")
        line = page.stdout.readline().split()
        self.assertEqual(line, ["class", "Xedit"])
        time.sleep(0.3)
        self.shot("browsers_page_captured.png")
        page.stdin.close()
        page.stdin = None
        self.assertEqual(page.wait(20), 0)
        self.assertEqual(self.box.setting("_CLASS_user", KILL_KEY), "Xedit")

    def test_tab_and_more_page_show(self):
        for text in ("casino", "Best offer"):
            self.box.ctl("killer", "add", text)
        self.box.ctl("killer", "add", "Casino", "--exact")
        self.box.ctl("settings", "set", KILL_KEY, "NO_OF_KILLED", "12")
        for which in ("tab", "more"):
            p = self.spawn(PAGES, which, stdin=subprocess.PIPE)
            self.assertEqual(p.stdout.readline().strip(), "shown")
            time.sleep(0.5)
            self.shot("killer_%s.png" % which)
            self.assertTrue(wait_for(lambda: self.box.xdotool(
                "search", "--onlyvisible", "--name", "^Mornbell killer %s$" % which), timeout=5))
            p.stdin.close()
            p.stdin = None
            self.assertEqual(p.wait(20), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
