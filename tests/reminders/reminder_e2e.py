"""A reminder on a private X server with a window manager and a tray host: an
event whose clock lead falls due a minute after the program starts makes the
tray icon flash and a balloon appear beside it; dismissing it from outside
stops both, and nothing announces it again."""
import hashlib
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import TrayDesktopCase, embedded_icon, geometry, wait_for  # noqa: E402

BALLOON = "^Event reminder$"
LEAD_SECONDS = 5 * 60
DUE_AFTER = 60  # seconds from the moment the event is added


def icon_picture(env, rect):
    """A digest of the pixels of the screen inside `rect`."""
    x, y, w, h = rect
    r = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                        "-depth", "8", "rgb:-"], env=env, capture_output=True, timeout=30)
    return hashlib.sha1(r.stdout).hexdigest() if r.returncode == 0 and r.stdout else None


def picture_changes(env, rect, samples=14):
    """How often the icon's picture changed over a number of samples. Counting
    samples rather than seconds keeps the answer the same on a loaded machine,
    where each grab can take longer than the icon's flash tick."""
    changes, last = 0, None
    for _ in range(samples):
        picture = icon_picture(env, rect)
        if picture and last and picture != last:
            changes += 1
        last = picture or last
        time.sleep(0.15)
    return changes


class ReminderEndToEnd(TrayDesktopCase):
    def setUp(self):
        super().setUp()
        self.folder = self.box.path("Reminders")
        os.makedirs(os.path.join(self.folder, "Old_Reminders"))

    def reminders(self, *args, check=True):
        return self.box.ctl("--json", "reminders", "--folder", self.folder, *args, check=check)

    def add_event(self, title, seconds_ahead):
        event = time.localtime(int(time.time()) + seconds_ahead)
        r = self.reminders("add", "--date", time.strftime("%Y-%m-%d", event), "--time",
                           time.strftime("%H:%M:%S", event), "--title", title, "--lead1",
                           "5 minutes", "--lead2", "-----")
        return json.loads(r.stdout)["path"]

    def due(self):
        return json.loads(self.reminders("due").stdout)

    def flashing(self, icon):
        return picture_changes(self.box.env, icon) >= 3

    def steady(self, icon):
        # One change is allowed: the tooltip tick may redraw the picture.
        return picture_changes(self.box.env, icon) <= 1

    def test_due_clock_lead_flashes_and_dismiss_stops_it(self):
        path = self.add_event("Call the plumber", LEAD_SECONDS + DUE_AFTER)
        added = time.monotonic()
        waiting = self.due()
        self.assertEqual(len(waiting), 1)
        self.assertIsNone(waiting[0]["late"], "not due yet")
        self.assertIsNotNone(waiting[0]["recheckSeconds"], "a re-check is wanted")

        self.proc = self.box.start()
        icon = wait_for(lambda: embedded_icon(self.box.env), timeout=60)
        self.assertTrue(icon, "the tray icon is embedded in the tray")
        if time.monotonic() - added < DUE_AFTER - 30:
            self.assertTrue(self.steady(icon), "nothing flashes before the lead is reached")
            self.assertFalse(self.box.visible_windows(BALLOON))

        # The re-check timer turns the moment due: the icon flashes, and a
        # balloon with the exclamation appears just above the icon.
        self.assertTrue(wait_for(lambda: self.flashing(icon), timeout=DUE_AFTER + 90, step=0),
                        "the tray icon flashes once the lead is reached")
        balloon = wait_for(lambda: self.box.visible_windows(BALLOON), timeout=30)
        self.assertTrue(balloon, "the reminder balloon appeared")
        shown_at = time.monotonic()
        x, y, w, h = icon
        bx, by, bw, bh = geometry(self.box, balloon[0])
        self.assertLessEqual(abs((bx + bw) - (x + w)), 40, "beside the icon horizontally")
        self.assertLessEqual(y - (by + bh), 30, "just above the icon")
        self.assertGreaterEqual(y - (by + bh), -2)

        # Dismissed from outside: the running copy is told and reads the
        # files again, long before the balloon's own 15 seconds are over.
        r = self.reminders("dismiss", path, "1")
        self.assertEqual(json.loads(r.stdout)["kind"], 1)
        self.assertTrue(wait_for(lambda: not self.box.visible_windows(BALLOON), timeout=10),
                        "the balloon went with the reminder")
        self.assertLess(time.monotonic() - shown_at, 14, "withdrawn, not timed out")
        self.assertTrue(wait_for(lambda: self.steady(icon), timeout=20, step=0),
                        "the icon stops flashing")
        record = json.loads(self.reminders("show", path).stdout)
        self.assertEqual(record["m_bLead1Done"], 1)
        self.assertEqual(self.due(), [])

        # Nothing announces the dismissed moment again.
        self.assertTrue(self.steady(icon))
        self.assertFalse(self.box.visible_windows(BALLOON), "no second balloon")
        self.assertEqual(self.box.stop(self.proc), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
