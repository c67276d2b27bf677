"""The assistant characters in the running program, on a private X server
with openbox and a tray: the test script asked for over the single-instance
socket, the character and its bubble on screen, the focus left where it was,
a click that ends the stage, and an exit during a long pause."""
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import BIN, ROOT_KEY, TrayDesktopCase, embedded_icon, geometry, wait_for  # noqa

SHOTS = os.environ.get("MORNBELL_SHOTS")  # keep the screenshots there


class AssistantEndToEnd(TrayDesktopCase):
    def setUp(self):
        super().setUp()
        shutil.copytree(os.path.join(BIN, "Characters"), self.box.path("Characters"))
        # Configured already: no offer at start.
        self.box.ctl("settings", "set", ROOT_KEY,
                     "_MICROSOFT_AGENT_CHARACTERS_USE_NOTIFY_ABOUT_NEW_MAIL", "0")

    def characters(self):
        found = []
        for w in self.box.xdotool("search", "--onlyvisible", "--class", "mornbell"):
            x, y, width, height = geometry(self.box, w)
            if (width, height) == (96, 112):
                found.append((w, (x, y)))
        return found

    def active(self):
        r = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], env=self.box.env,
                           capture_output=True, text=True)
        return r.stdout.strip()

    def shot(self, name):
        path = os.path.join(SHOTS or self.box.root, name)
        subprocess.run(["import", "-window", "root", path], env=self.box.env, check=True)
        return path

    def pixel_count(self, path, box, colour_test):
        """How many pixels in box (x, y, w, h) pass the test."""
        x, y, w, h = box
        r = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "txt:-"],
                           capture_output=True, text=True, check=True)
        n = 0
        for line in r.stdout.splitlines()[1:]:
            rgb = line.split("(")[1].split(")")[0].split(",")[:3]
            if colour_test(*[float(v) for v in rgb]):
                n += 1
        return n

    def start_and_run_test(self):
        self.proc = self.box.start()
        self.assertTrue(wait_for(lambda: embedded_icon(self.box.env), timeout=30))
        focus = self.active()
        self.box.ctl("assistant", "run", "test")
        return focus

    def test_test_script_shows_the_character_and_its_bubble(self):
        focus = self.start_and_run_test()
        self.assertTrue(wait_for(lambda: self.characters(), timeout=10), "a character appeared")
        time.sleep(4)
        shot = self.shot("assistant-centre.png")
        (_, (x, y)), = self.characters()
        # Moved to the middle of the 1024x768 screen (the area above the tray).
        self.assertLess(abs(x - 412), 40, (x, y))
        gold = self.pixel_count(shot, (x, y, 96, 112), lambda r, g, b: r > 200 and g > 140 and b < 120)
        self.assertGreater(gold, 800, "the bell is drawn at its place")

        def speaking():
            found = self.characters()
            if len(found) != 1 or found[0][1][0] <= 700:
                return None
            y = found[0][1][1]
            return [w for w in self.box.xdotool("search", "--onlyvisible", "--class", "mornbell")
                    if geometry(self.box, w)[3] > 30 and geometry(self.box, w)[1] < y]
        # The script walks to the bottom right corner and speaks there about
        # 20 s in; a busy machine plays it slower.
        bubbles = wait_for(speaking, timeout=60, step=0.5)
        self.shot("assistant-speaking.png")
        self.assertTrue(bubbles, "in the bottom right corner, the bubble above the character")
        self.assertEqual(self.active(), focus, "the character never took the focus")

    def test_click_ends_the_stage_and_exit_is_prompt(self):
        self.start_and_run_test()
        self.assertTrue(wait_for(lambda: self.characters(), timeout=10))
        time.sleep(4)
        (_, (x, y)), = self.characters()
        self.box.xdotool("mousemove", str(x + 48), str(y + 60), "click", "1")
        self.assertTrue(wait_for(lambda: not self.characters(), timeout=8),
                        "the click ended the stage and the character went")
        # Again, and the program ends during the long pause.
        self.box.ctl("assistant", "run", "test")
        self.assertTrue(wait_for(lambda: self.characters(), timeout=10))
        started = time.monotonic()
        self.box.stop(self.proc, signal.SIGTERM, timeout=15)
        self.assertLess(time.monotonic() - started, 10)

    def test_no_character_over_a_full_screen_window(self):
        self.proc = self.box.start()
        self.assertTrue(wait_for(lambda: embedded_icon(self.box.env), timeout=30))
        film = subprocess.Popen(["xmessage", "-name", "film", "a film"], env=self.box.env)
        try:
            self.assertTrue(wait_for(lambda: self.box.xdotool("search", "--name", "film")))
            (win,) = self.box.xdotool("search", "--name", "film")[:1]
            self.box.xdotool("windowactivate", "--sync", win)
            subprocess.run(["wmctrl", "-i", "-r", win, "-b", "add,fullscreen"],
                           env=self.box.env, check=True)
            self.assertTrue(wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in subprocess.run(
                ["xprop", "-id", win, "_NET_WM_STATE"], env=self.box.env,
                capture_output=True, text=True).stdout))
            self.box.ctl("assistant", "run", "test")
            time.sleep(5)
            self.assertFalse(self.characters(), "the film is not interrupted")
            # Back to a normal window: the next test run shows the character.
            subprocess.run(["wmctrl", "-i", "-r", win, "-b", "remove,fullscreen"],
                           env=self.box.env, check=True)
            time.sleep(0.5)
            self.box.ctl("assistant", "run", "test")
            self.assertTrue(wait_for(lambda: self.characters(), timeout=10))
        finally:
            film.kill()
            film.wait()

    def test_a_character_that_cannot_be_loaded_says_so_once(self):
        shutil.rmtree(self.box.path("Characters", "Bell"))
        self.proc = self.box.start()
        self.assertTrue(wait_for(lambda: embedded_icon(self.box.env), timeout=30))
        self.box.ctl("assistant", "run", "test")
        boxes = wait_for(lambda: self.box.visible_windows("^Mornbell$"), timeout=10)
        self.assertEqual(len(boxes), 1, "one box names the folder and the fault")
        self.box.ctl("assistant", "run", "test")
        time.sleep(3)
        self.assertEqual(len(self.box.visible_windows("^Mornbell$")), 1, "and only once a run")
        self.assertFalse(self.characters())


if __name__ == "__main__":
    unittest.main()
