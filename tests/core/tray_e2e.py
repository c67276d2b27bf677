"""The tray program on a private X server with a window manager (openbox) and
an XEmbed tray host (trayer): the tray icon, its clicks, the tray menu and a
balloon queued from outside."""
import hashlib
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import (BIN, BINARY_DIR, ROOT_KEY, TrayDesktopCase, embedded_icon,  # noqa: E402
                          geometry, wait_for)
from https_peer import HttpsPeer, Route, make_certificate, trusting  # noqa: E402

TRAY_KEY = ROOT_KEY + "\\TrayMenu"
TITLE = "^Mornbell  "


class TrayEndToEnd(TrayDesktopCase):
    def start(self):
        self.proc = self.box.start()
        icon = wait_for(lambda: embedded_icon(self.box.env), timeout=30)
        self.assertTrue(icon, "the tray icon is embedded in the tray")
        return icon

    def click(self, point, button=1, repeat=1):
        self.box.xdotool("mousemove", str(point[0]), str(point[1]), "click", "--repeat",
                         str(repeat), "--delay", "120", str(button))

    def shown(self):
        return self.box.visible_windows(TITLE)

    def popup_menus(self):
        """Visible override-redirect windows of the program other than the main one."""
        found = []
        for w in self.box.xdotool("search", "--onlyvisible", "--class", "mornbell"):
            x, y, width, height = geometry(self.box, w)
            if height > 100 and w not in self.shown():
                found.append((w, (x, y, width, height)))
        return found

    def click_until(self, point, done, button=1, timeout=8):
        """Clicks until `done` holds. Right after start on a loaded machine the
        icon can be embedded a moment before it takes input, so a lost click
        is repeated, a few times at most (more on a machine that runs the
        fuzzers beside it)."""
        for _ in range(5):
            self.click(point, button=button)
            result = wait_for(done, timeout=timeout)
            if result:
                return result
        return done()

    def open_menu(self, icon_centre):
        before = {w for w, _ in self.popup_menus()}
        menus = self.click_until(
            icon_centre, lambda: [m for m in self.popup_menus() if m[0] not in before], button=3)
        self.assertTrue(menus, "the tray menu opened")
        return menus[0][1]

    def test_icon_clicks_menu_and_balloon(self):
        # Configured entries: About, a separator, Exit.
        for name, value in (("0_ID", "32774"), ("1_ID", "0"), ("2_ID", "32771")):
            self.box.ctl("settings", "set", TRAY_KEY, name, value)
        x, y, w, h = self.start()
        centre = (x + w // 2, y + h // 2)
        time.sleep(1)
        self.assertFalse(self.shown(), "the window starts hidden in the tray")

        self.assertTrue(self.click_until(centre, self.shown), "a click shows the main window")
        time.sleep(0.8)  # so that the next click does not pair with this one
        self.click(centre, repeat=2)
        self.assertTrue(wait_for(lambda: not self.shown(), timeout=10),
                        "a double click hides it again")

        # The menu ends with the configured entries: from below, Exit, then
        # About (the separator is skipped by the keyboard).
        menu = self.open_menu(centre)
        self.assertLessEqual(menu[1] + menu[3], y + h + 1)
        self.box.xdotool("key", "--delay", "150", "Up", "Up", "Return")
        self.assertTrue(wait_for(self.shown, timeout=10), "About shows the main window")

        # A balloon from outside, beside the icon, closing by itself.
        r = self.box.ctl("notify", "balloon", "Three new messages", "--title", "E2E balloon",
                         "--duration", "3000")
        self.assertEqual(r.returncode, 0)
        balloon = wait_for(lambda: self.box.visible_windows("^E2E balloon$"), timeout=10)
        self.assertTrue(balloon, "the balloon appeared")
        bx, by, bw, bh = geometry(self.box, balloon[0])
        self.assertLessEqual(abs((bx + bw) - (x + w)), 40, "beside the icon horizontally")
        self.assertLessEqual(y - (by + bh), 30, "just above the icon")
        self.assertGreaterEqual(y - (by + bh), -2)
        self.assertTrue(wait_for(lambda: not self.box.visible_windows("^E2E balloon$"),
                                 timeout=10), "the balloon closed by itself")

        # The last entry is Exit: its question, answered Yes, ends the program.
        self.open_menu(centre)
        self.box.xdotool("key", "--delay", "150", "Up", "Return")
        question = wait_for(lambda: self.box.visible_windows("^Are you sure"), timeout=10)
        self.assertTrue(question, "Exit asks first")
        self.box.xdotool("windowactivate", "--sync", question[0])
        self.box.xdotool("key", "Return")
        self.assertEqual(self.proc.wait(20), 0)

    def test_default_menu_is_written_and_notices_need_a_running_copy(self):
        r = self.box.ctl("notify", "balloon", "nobody listens", check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("not running", r.stderr)
        x, y, w, h = self.start()
        self.open_menu((x + w // 2, y + h // 2))
        self.box.xdotool("key", "Escape")
        names = self.box.ctl("settings", "list", TRAY_KEY).stdout
        for value in ("32780", "32779", "32774", "32783", "0", "32785", "32771"):
            self.assertIn(value, names)
        self.assertEqual(self.box.stop(self.proc), 0)

    def test_start_checks_plugins_and_tells_of_a_newer_build(self):
        """The tray program's first periodic check starts upgrade 2, which
        finds another build of an installed plug-in in a loopback catalogue
        and puts its balloon into this program."""
        fixtures = os.path.join(BINARY_DIR, "tests", "plugin_fixtures")
        with open(os.path.join(fixtures, "every.so"), "rb") as f:
            every = f.read()
        cert, key = make_certificate(self.box.root)
        peer = HttpsPeer(cert, key)
        self.addCleanup(peer.stop)
        trusting(self.box.env, cert)
        peer.routes["/plugins.dat"] = Route(
            ("Every plug-in\r\n%d\r\nEvery.so\r\nsha256=%s\r\n\r\n"
             % (len(every), hashlib.sha256(every).hexdigest())).encode())
        self.box.ctl("settings", "set", ROOT_KEY, "PLUGINS_CATALOGUE_URL", peer.url)
        self.box.ctl("settings", "set", ROOT_KEY, "UPGRADE_DoNot_BACKGROUND_CHECK", "1")
        shutil.copy(os.path.join(BIN, "upgrade"), self.box.program)
        os.makedirs(self.box.path("Plugins"))
        shutil.copy(os.path.join(fixtures, "untitled.so"), self.box.path("Plugins", "Every.so"))
        self.start()
        balloon = wait_for(lambda: self.box.visible_windows("^Mornbell$"), timeout=30)
        self.assertTrue(balloon, "the balloon of upgrade 2")
        self.assertEqual(peer.log, ["/plugins.dat"], "no version check, no download")
        self.assertEqual(self.box.stop(self.proc), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
