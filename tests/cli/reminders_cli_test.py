"""mornbellctl reminders, as scripts use it."""
import json
import os
import struct
import sys
import time
import unittest

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
from mornbell_env import ROOT_KEY, Sandbox  # noqa: E402
from make_reminder_fixtures import i32, text, date_time, record  # noqa: E402

FIELDS = ["path", "m_fVersion", "m_strDescription", "m_stEvent", "m_nAnchorDay", "m_bRepeat",
          "m_strEvery", "m_strRepeatUnit", "m_bRemind", "m_strLead1", "m_strLead2",
          "m_bLead1Done", "m_bLead2Done", "m_strTitle", "m_bAllDay", "m_bNotInCalendar",
          "m_bForward", "m_bLead1Forwarded", "m_bLead2Forwarded", "m_tEndDate", "m_bHasEndDate",
          "m_nType"]


class RemindersCli(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.box.env["TZ"] = "Europe/Warsaw"
        os.environ["TZ"] = "Europe/Warsaw"
        time.tzset()
        # Spelt differently from the program's own name: found without case.
        self.folder = self.box.path("reminders")
        os.makedirs(os.path.join(self.folder, "old_reminders"))
        self.box.ctl("settings", "set", ROOT_KEY, "PATH", self.box.program)

    def tearDown(self):
        self.box.cleanup()

    def ctl(self, *args, check=True):
        return self.box.ctl("reminders", *args, check=check)

    def files(self, sub=""):
        return sorted(os.listdir(os.path.join(self.folder, sub)))

    def test_add_writes_what_the_editor_writes(self):
        path = self.ctl("add", "--date", "2024-10-27", "--time", "09:15", "--title", "Dentist",
                        "--description", "two\r\nlines", "--type", "Appointment", "--repeat",
                        "month at selected day", "--end-date", "2025-03-30", "--lead1",
                        "2 hours", "--lead2", "-----", "--forward").stdout.strip()
        self.assertEqual(path, os.path.join(self.folder, "2024_10_27_001.reminder"))
        end = int(time.mktime((2025, 3, 30, 0, 0, 0, 0, 0, -1)))
        expected = (struct.pack("<f", 1.6) + text("two\r\nlines") +
                    date_time(2024, 10, 0, 27, 9, 15, 0, 0) + i32(27) + i32(1) + text("Every") +
                    text("month at selected day") + i32(1) + text("2 hours") + text("-----") +
                    i32(0) + i32(1) + text("Dentist") + i32(0) + i32(0) + i32(1) + i32(0) +
                    i32(0) + struct.pack("<I", end) + i32(1) + i32(1))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), expected)
        shown = json.loads(self.ctl("--json", "show", "2024_10_27_001.reminder").stdout)
        self.assertEqual(list(shown), FIELDS)
        self.assertEqual(shown["m_fVersion"], 1.6)
        self.assertEqual(shown["m_stEvent"], {"year": 2024, "month": 10, "dayOfWeek": 0,
                                              "day": 27, "hour": 9, "minute": 15, "second": 0,
                                              "millisecond": 0})
        self.assertEqual(shown["m_tEndDate"], end)
        # A second event of the date takes the next number.
        again = json.loads(self.ctl("--json", "add", "--date", "2024-10-27").stdout)
        self.assertEqual(again, {"path": os.path.join(self.folder, "2024_10_27_002.reminder")})
        listed = json.loads(self.ctl("--json", "list").stdout)
        defaults = [r for r in listed if r["path"] == again["path"]][0]
        self.assertEqual((defaults["m_bRepeat"], defaults["m_strRepeatUnit"],
                          defaults["m_bRemind"], defaults["m_strLead1"], defaults["m_strLead2"],
                          defaults["m_bLead1Done"], defaults["m_bLead2Done"],
                          defaults["m_bAllDay"], defaults["m_nType"]),
                         (0, "year", 1, "1 day", "5 days", 0, 0, 1, 18))
        text_list = self.ctl("list").stdout
        self.assertIn("2024_10_27_001.reminder  2024-10-27 09:15  Dentist  every month at "
                      "selected day  2 hours\n", text_list)

    def test_list_is_sorted_by_date_and_time(self):
        # Created out of order, several on one day: all-day first, equal
        # times by file name.
        for args in (["2025-01-05", "--time", "10:00", "--title", "e"],
                     ["2024-12-31", "--title", "d"],
                     ["2024-03-10", "--time", "18:00", "--title", "c1"],
                     ["2024-03-10", "--time", "08:00", "--title", "c2"],
                     ["2024-03-10", "--all-day", "--title", "c3"],
                     ["2024-03-10", "--time", "08:00", "--title", "c4"],
                     ["2023-07-01", "--time", "23:59", "--title", "a"],
                     ["2024-02-29", "--time", "12:00", "--title", "b"]):
            self.ctl("add", "--no-remind", "--date", *args)
        expected = ["a", "b", "c3", "c2", "c4", "c1", "d", "e"]
        listed = json.loads(self.ctl("--json", "list").stdout)
        self.assertEqual([r["m_strTitle"] for r in listed], expected)
        lines = self.ctl("list").stdout.splitlines()
        self.assertEqual([line.split("  ")[2] for line in lines], expected)

    def test_damaged_files_are_listed_as_damaged_and_kept(self):
        good = self.ctl("add", "--date", "2003-01-04", "--no-remind").stdout.strip()
        weekly = record(1.6, remind=0, has_end=0)
        damaged = {"2003_01_05_001.reminder": weekly[:weekly.index(b"\x07Dentist") + 3],
                   "2003_01_06_001.reminder": b""}
        for name, data in damaged.items():
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(data)
        listed = {os.path.basename(r["path"]): r.get("damaged")
                  for r in json.loads(self.ctl("--json", "list").stdout)}
        self.assertEqual(listed, {os.path.basename(good): None,
                                  "2003_01_05_001.reminder": True,
                                  "2003_01_06_001.reminder": True})
        lines = self.ctl("list").stdout.splitlines()
        self.assertIn("2003_01_06_001.reminder  damaged record, kept as it is", lines)
        self.assertNotIn("2090", "\n".join(lines))
        shown = json.loads(self.ctl("--json", "show", "2003_01_05_001.reminder").stdout)
        self.assertEqual((list(shown)[-1], shown["damaged"]), ("damaged", True))
        swept = json.loads(self.ctl("--json", "sweep", "--now", "2024-03-31 12:00").stdout)
        self.assertEqual(sorted((e["kind"], os.path.basename(e["from"]))
                                for e in swept["events"]),
                         [("archived", os.path.basename(good)),
                          ("damaged", "2003_01_05_001.reminder"),
                          ("damaged", "2003_01_06_001.reminder")])
        self.assertEqual(self.files(), sorted(damaged) + ["old_reminders"])
        for name, data in damaged.items():
            with open(os.path.join(self.folder, name), "rb") as f:
                self.assertEqual(f.read(), data)

    def test_due_moments_and_rechecks(self):
        self.ctl("add", "--date", "2024-03-31", "--time", "03:30", "--lead1", "1 hour",
                 "--lead2", "-----")
        self.ctl("add", "--date", "2024-04-03", "--lead1", "3 days", "--lead2", "-----")
        self.ctl("add", "--date", "2024-03-20", "--lead1", "1 day", "--lead2", "2 days")
        self.ctl("add", "--date", "2024-03-29", "--no-remind")
        got = json.loads(self.ctl("--json", "due", "--now", "2024-03-31 01:50").stdout)
        names = [(os.path.basename(m["path"]), m["kind"], m["late"], m["recheckSeconds"])
                 for m in got]
        # The clock-sized check comes first; files in the folder's own order.
        self.assertEqual(names[0], ("2024_03_31_001.reminder", 1, False, 2401))
        self.assertEqual(sorted(names), [
            ("2024_03_20_001.reminder", 1, True, None),
            ("2024_03_20_001.reminder", 2, True, None),
            # 40 real minutes across the spring change: inside the hour.
            ("2024_03_31_001.reminder", 1, False, 2401),
            ("2024_04_03_001.reminder", 1, False, None),
        ])
        later = json.loads(self.ctl("--json", "due", "--now", "2024-03-31 00:20").stdout)
        self.assertIn({"path": os.path.join(self.folder, "2024_03_31_001.reminder"), "kind": 1,
                       "late": None, "recheckSeconds": 4201}, later)
        text_out = self.ctl("due", "--now", "2024-03-31 01:50").stdout
        self.assertIn("2024_03_31_001.reminder  kind 1  CURRENT  recheck in 2401 s", text_out)

    def test_sweep_rolls_archives_and_restores(self):
        self.ctl("add", "--date", "2024-03-10", "--repeat", "week", "--no-remind", "--title", "w")
        self.ctl("add", "--date", "2024-03-20", "--no-remind")
        future = os.path.join(self.folder, "old_reminders", "2024_05_01_001.reminder")
        os.rename(self.ctl("add", "--date", "2024-05-01").stdout.strip(), future)
        got = json.loads(self.ctl("--json", "sweep", "--now", "2024-03-31 12:00").stdout)
        self.assertEqual(got["sweeps"], 3)
        kinds = [e["kind"] for e in got["events"]]
        self.assertEqual(kinds.count("rolled"), 3)
        self.assertEqual(kinds.count("archived"), 1)
        self.assertEqual(kinds[0], "restored")
        self.assertEqual(self.files(), ["2024_03_31_001.reminder", "2024_05_01_001.reminder",
                                        "old_reminders"])
        self.assertEqual(self.files("old_reminders"),
                         ["2024_03_10_001.reminder", "2024_03_17_001.reminder",
                          "2024_03_20_001.reminder", "2024_03_24_001.reminder"])
        self.assertEqual(self.ctl("sweep", "--now", "2024-03-31 12:00").stdout, "")

    def test_sweep_removes_leftovers_of_killed_writers(self):
        self.ctl("add", "--date", "2024-03-10", "--no-remind")
        leftover = os.path.join(self.folder, ".2024_03_10_001.reminder.k1ll3d")
        with open(leftover, "wb") as f:
            f.write(b"half a rec")
        os.utime(leftover, (time.time() - 3600, time.time() - 3600))
        self.ctl("sweep", "--now", "2024-03-01 12:00")
        self.assertFalse(os.path.exists(leftover))
        self.assertEqual(self.files(), ["2024_03_10_001.reminder", "old_reminders"])

    def test_dismiss_sets_one_flag_and_sweeps(self):
        path = self.ctl("add", "--date", "2020-01-10", "--lead1", "1 day",
                        "--lead2", "2 days").stdout.strip()
        self.ctl("dismiss", os.path.basename(path), "2")
        shown = json.loads(self.ctl("--json", "show", path).stdout)
        self.assertEqual((shown["m_bLead1Done"], shown["m_bLead2Done"]), (0, 1))
        # The last moment dismissed: the sweep archives the past event.
        self.ctl("dismiss", path, "1")
        self.assertEqual(self.files(), ["old_reminders"])
        self.assertEqual(self.files("old_reminders"), [os.path.basename(path)])
        # Files that are not whole records are never rewritten.
        other = os.path.join(self.folder, "notes.txt")
        with open(other, "wb") as fh:
            fh.write(b"keep me")
        r = self.ctl("dismiss", other, "1", check=False)
        self.assertEqual(r.returncode, 1)
        with open(other, "rb") as fh:
            self.assertEqual(fh.read(), b"keep me")
        self.assertEqual(self.ctl("dismiss", other, "3", check=False).returncode, 2)

    def test_bad_input_exits_2_and_writes_nothing(self):
        bad = [
            ["add"],
            ["add", "--date", "2024-02-30"],
            ["add", "--date", "2023-02-29"],
            ["add", "--date", "2024-13-01"],
            ["add", "--date", "24-01-01"],
            ["add", "--date", "2024-01-01", "--time", "24:00"],
            ["add", "--date", "2024-01-01", "--time", "9:5"],
            ["add", "--date", "2024-01-01", "--time", "10:00", "--all-day"],
            ["add", "--date", "2024-01-01", "--repeat", "fortnight"],
            ["add", "--date", "2024-01-01", "--repeat", "Week"],
            ["add", "--date", "2024-01-01", "--lead1", "4 hours"],
            ["add", "--date", "2024-01-01", "--lead1", "-----"],
            ["add", "--date", "2024-01-01", "--lead2", "11 days"],
            ["add", "--date", "2024-01-01", "--type", "28"],
            ["add", "--date", "2024-01-01", "--type", "Picnic"],
            ["add", "--date", "2024-01-01", "--end-date", "2024-02-01"],
            ["add", "--date", "2024-01-01", "--repeat", "day", "--end-date", "2024-02-31"],
            ["add", "--date", "2024-01-01", "--no-remind", "--forward"],
            ["add", "--date", "2024-01-01", "--title"],
            ["add", "--date", "2024-01-01", "extra"],
            ["due", "--now", "2024-03-31"],
            ["due", "--now", "2024-03-31 25:00"],
            ["sweep", "--now"],
            ["show"],
            ["frob"],
            [],
            ["--folder"],
        ]
        for args in bad:
            r = self.ctl(*args, check=False)
            self.assertEqual(r.returncode, 2, (args, r.stderr))
            self.assertEqual(len(r.stderr.strip().splitlines()), 1, (args, r.stderr))
            self.assertEqual(r.stdout, "", args)
        self.assertEqual(self.files(), ["old_reminders"])
        self.assertEqual(self.files("old_reminders"), [])

    def test_all_names_of_a_date_taken_is_a_clear_failure(self):
        for n in range(1, 1000):
            with open(os.path.join(self.folder, "2024_06_01_%03d.reminder" % n), "wb") as f:
                f.write(b"keep")
        r = self.ctl("add", "--date", "2024-06-01", check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("all 999 file names of 2024-06-01 are taken", r.stderr)
        with open(os.path.join(self.folder, "2024_06_01_999.reminder"), "rb") as f:
            self.assertEqual(f.read(), b"keep")
        self.assertEqual(len(self.files()), 1000)

    def test_folder_option_and_unreadable_file(self):
        other = os.path.join(self.box.root, "elsewhere")
        os.makedirs(other)
        self.ctl("--folder", other, "add", "--date", "2030-01-02")
        self.assertEqual(os.listdir(other), ["2030_01_02_001.reminder"])
        self.assertEqual(self.files(), ["old_reminders"])
        r = self.ctl("show", "missing.reminder", check=False)
        self.assertEqual(r.returncode, 1)
        with open(os.path.join(self.folder, "2030_01_01_001.reminder"), "wb") as f:
            f.write(struct.pack("<f", 1.6) + b"\x05ab")
        shown = self.ctl("show", "2030_01_01_001.reminder").stdout
        self.assertIn("damaged", shown)
        # Reading stopped in the description: the year is forced into range.
        self.assertIn("m_stEvent: 2090-00-00", shown)


if __name__ == "__main__":
    unittest.main()
