"""The Chores plug-in in the real program under Xvfb, openbox and a tray:
enabled from mornbellctl, its tab after the built-in ones, an overdue task
(written by an independent encoder) announced by one balloon per run, and
its task file unchanged across a restart."""
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fixtures"))
from mornbell_env import BIN, BINARY_DIR, ROOT_KEY, TrayDesktopCase, wait_for  # noqa: E402
import chores_task  # noqa: E402

BALLOON = "^Chores$"
SHOTS = os.path.join(BINARY_DIR, "tests")


class ChoresTest(TrayDesktopCase):
    def install(self):
        plugins = self.box.path("Plugins")
        os.makedirs(os.path.join(plugins, "Chores_plugin_"), exist_ok=True)
        shutil.copy(os.path.join(BIN, "Plugins", "Chores.so"), plugins)
        shutil.copy(os.path.join(BIN, "Plugins", "Chores_plugin_", "chores.svg"),
                    os.path.join(plugins, "Chores_plugin_"))
        self.box.ctl("settings", "set", ROOT_KEY, "PATH", self.box.program)
        return os.path.join(plugins, "Chores_plugin_")

    def balloons_seen(self, seconds):
        seen = set()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            seen.update(self.box.visible_windows(BALLOON))
            time.sleep(0.2)
        return seen

    def main_window(self):
        return wait_for(lambda: self.box.visible_windows("^Mornbell"), timeout=30)

    def test_overdue_task_one_balloon_per_run_and_the_tab(self):
        folder = self.install()
        overdue = os.path.join(folder, "000001.task")
        chores_task.write(overdue, "Pay the rent", int(time.time()) - 3600, 5)
        later = os.path.join(folder, "000002.task")
        chores_task.write(later, "Water the plants", int(time.time()) + 86400 * 3, 1, 0,
                          "the big ones")
        before = chores_task.read(overdue)

        # Installed, not enabled: no balloon, no tab.
        listed = self.box.ctl("--json", "plugins", "list").stdout
        self.assertIn('"enabled":false', listed.replace(" ", ""))
        self.proc = self.box.start()
        self.assertFalse(self.balloons_seen(6), "a disabled plug-in does nothing")
        self.box.stop(self.proc)

        self.box.ctl("plugins", "enable", "Chores.so")
        self.box.ctl("settings", "set", ROOT_KEY, "APPLICATION_DONT_HIDE", "1")
        for run in range(2):
            self.proc = self.box.start()
            balloons = self.balloons_seen(12)
            self.assertEqual(len(balloons), 1, "run %d: one balloon for the overdue task" % run)
            log = "\n".join(self.box.boot_log() or [])
            self.assertIn("Trying to load plugin: ", log)
            self.assertIn("Chores.so", log)
            if run == 0:
                window = self.main_window()[0]
                subprocess.run(["xdotool", "windowactivate", "--sync", window], env=self.box.env,
                               timeout=30)
                for _ in range(5):
                    subprocess.run(["xdotool", "key", "--window", window, "ctrl+Tab"],
                                   env=self.box.env, timeout=30)
                    time.sleep(0.3)
                time.sleep(1)
                self.x.screenshot(os.path.join(SHOTS, "chores_tab.png"))
            self.assertEqual(self.box.stop(self.proc), 0)
            self.assertEqual(chores_task.read(overdue), before, "the task survives the run")
            self.assertEqual(chores_task.read(later)["memo"], "the big ones")

        # A start that got past the plug-ins leaves no start mark behind.
        self.assertIsNone(self.box.setting("Chores.so",
                                           ROOT_KEY + "\\PluginsStarting"))

    def test_a_library_that_stops_the_start_is_skipped_next_time(self):
        self.install()
        shutil.copy(os.path.join(BINARY_DIR, "tests", "plugin_fixtures", "crash.so"),
                    self.box.path("Plugins", "Crash.so"))
        self.box.ctl("plugins", "enable", "Crash.so")
        self.box.ctl("plugins", "enable", "Chores.so")
        self.proc = self.box.start()
        self.proc.wait(60)
        self.assertNotEqual(self.proc.returncode, 0, "the plug-in ended the start")
        self.assertEqual(self.box.setting("Crash.so", ROOT_KEY + "\\PluginsStarting"), "1")
        self.assertIsNone(self.box.setting("Chores.so", ROOT_KEY + "\\PluginsStarting"),
                          "the library started before it is not blamed")

        # The next start says which library and how to enable it again, and
        # goes on without it.
        self.proc = self.box.start()
        box = wait_for(lambda: self.box.visible_windows("^ERROR!$"), timeout=30)
        self.assertTrue(box, "a box names the library")
        self.x.screenshot(os.path.join(SHOTS, "plugin_start_guard_box.png"))
        subprocess.run(["xdotool", "windowactivate", "--sync", box[0], "key", "Return"],
                       env=self.box.env, timeout=30)
        wait_for(lambda: "Starting main app..." in (self.box.boot_log() or []), timeout=30)
        self.assertIn("Starting main app...", self.box.boot_log())
        self.assertIn("Plugin stopped the last start, disabled: Crash.so", self.box.boot_log())
        listed = self.box.ctl("--json", "plugins", "list").stdout.replace(" ", "")
        self.assertIn('"file":"Crash.so","name":"Crash","version":"1.0","abi":1,'
                      '"enabled":false', listed)
        self.assertIn('"file":"Chores.so","name":"Chores","version":"1.0","abi":1,'
                      '"enabled":true', listed)
        self.assertEqual(self.box.stop(self.proc), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
