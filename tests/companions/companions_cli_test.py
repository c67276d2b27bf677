"""mornbellctl periodic and backup: the checks' decision as JSON, the
companions started with their mode as an argument (never through a shell),
the backup folder rule, and a backup that comes back."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import ROOT_KEY, Sandbox, wait_for  # noqa: E402


class CompanionsCli(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.box.env["TZ"] = "Europe/Warsaw"
        self.box.ctl("settings", "set", ROOT_KEY, "PATH", self.box.program)

    def tearDown(self):
        self.box.cleanup()

    def set(self, name, value):
        self.box.ctl("settings", "set", ROOT_KEY, name, value)

    def json(self, *args):
        return json.loads(self.box.ctl("--json", *args).stdout)

    def companion(self, name):
        """A companion that notes its arguments, one per line."""
        note = os.path.join(self.box.root, name + ".args")
        path = self.box.path(name)
        with open(path, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do echo "$a" >> \'%s\'; done\n' % note)
        os.chmod(path, 0o755)
        return note

    def test_periodic_counts_calendar_days_and_starts_the_companions(self):
        self.set("BACKUP_auto_check", "1")
        self.set("BACKUP_auto_check_days", "7")
        for name, value in (("day", "26"), ("month", "3"), ("year", "2026")):
            self.set("BACKUP_auto_time_" + name, value)
        # A week over the change to summer time has 167 hours.
        plan = self.json("periodic", "--now", "2026-04-02 00:30", "--dry-run")
        self.assertEqual(plan, {"upgrade": False, "plugins": False,
                                "backup": {"due": True, "daysSince": 7, "period": 7,
                                           "lastRun": "2026-03-26"}})
        self.assertEqual(self.box.setting("BACKUP_auto_time_day"), "26", "a dry run stores nothing")
        self.assertEqual(self.json("periodic", "--now", "2026-04-01 23:59",
                                   "--dry-run")["backup"]["due"], False)

        upgrade = self.companion("upgrade")
        backup = self.companion("BackUp")
        plan = self.json("periodic", "--now", "2026-04-02 00:30")
        self.assertTrue(plan["upgrade"] and plan["plugins"] and plan["backup"]["due"])
        self.assertTrue(wait_for(lambda: os.path.exists(backup), timeout=10))

        def lines():
            return sorted(open(upgrade).read().split()) if os.path.exists(upgrade) else []
        self.assertEqual(wait_for(lambda: lines() == ["1", "2"] and lines(), timeout=10),
                         ["1", "2"], "upgrade 1 and upgrade 2, each a process of its own")
        self.assertEqual(open(backup).read(), "1\n")
        self.assertEqual([self.box.setting("BACKUP_auto_time_" + n) for n in
                          ("day", "month", "year")], ["2", "4", "2026"])

    def test_backup_path_rule(self):
        for given, folder in (("/media/stick/", "/media/stick/ZQ_CONFIG"),
                              ("/media/stick", "/media/stick/ZQ_CONFIG"),
                              ("/a/ZQ_CONFIG/ZQ_CONFIG", "/a/ZQ_CONFIG"),
                              ("/a/oldZQ_CONFIG", "/a/ZQ_CONFIG")):
            self.assertEqual(self.json("backup", "path", given), {"path": folder})

    def test_backup_run_and_restore(self):
        reminders = self.box.path("Reminders")
        os.makedirs(reminders)
        with open(os.path.join(reminders, "2026_05_01.rem"), "wb") as f:
            f.write(b"\x00\x01 first")
        self.set("_12HOURS_TIME_FORMAT", "1")
        r = self.box.ctl("backup", "run", check=False)
        self.assertEqual(r.returncode, 1, "no folder stored, none given")
        target = os.path.join(self.box.root, "stick")
        made = self.json("backup", "run", "--to", target)
        self.assertEqual(made["folder"], target + "/ZQ_CONFIG")
        self.assertEqual(made["files"], 2)
        self.assertEqual(oct(os.stat(made["folder"]).st_mode & 0o777), "0o700")

        with open(os.path.join(reminders, "2026_05_01.rem"), "wb") as f:
            f.write(b"changed")
        self.set("_12HOURS_TIME_FORMAT", "0")
        back = self.json("backup", "restore", made["folder"])
        self.assertEqual(back["files"], 1)
        self.assertEqual(back["passwords"], [])
        with open(os.path.join(reminders, "2026_05_01.rem"), "rb") as f:
            self.assertEqual(f.read(), b"\x00\x01 first")
        with open(os.path.join(back["kept"], "Reminders", "2026_05_01.rem"), "rb") as f:
            self.assertEqual(f.read(), b"changed", "what the restore replaced is kept")
        self.assertEqual(self.box.setting("_12HOURS_TIME_FORMAT"), "1")

    def test_bad_arguments(self):
        for args in (("periodic", "--now", "2026-13-01 00:00"), ("periodic", "extra"),
                     ("backup",), ("backup", "path"), ("helpfile",), ("helpfile", "get")):
            r = self.box.ctl(*args, check=False)
            self.assertEqual(r.returncode, 2, args)


if __name__ == "__main__":
    unittest.main()
