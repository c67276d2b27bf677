"""mornbellctl reminders export-ics and import-ics against files and rules of
other programs: python3-icalendar writes and reads the files, python3-dateutil
expands the rules."""
import datetime
import json
import os
import sys
import time
import unittest

import icalendar
import pytz
from dateutil import rrule

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from mornbell_env import ROOT_KEY, Sandbox  # noqa: E402


class IcsCli(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.box.env["TZ"] = "Europe/Warsaw"
        os.environ["TZ"] = "Europe/Warsaw"
        time.tzset()
        self.folder = self.box.path("Reminders")
        os.makedirs(os.path.join(self.folder, "Old_Reminders"))
        self.box.ctl("settings", "set", ROOT_KEY, "PATH", self.box.program)

    def tearDown(self):
        self.box.cleanup()

    def ctl(self, *args, check=True):
        return self.box.ctl(*args, check=check)

    def listed(self):
        out = self.ctl("--json", "reminders", "list").stdout
        return {r["m_strTitle"]: r for r in json.loads(out)}

    def test_files_written_by_python_icalendar(self):
        cal = icalendar.Calendar()
        cal.add("prodid", "-//test//python-icalendar//EN")
        cal.add("version", "2.0")

        def event(summary, start, **extra):
            e = icalendar.Event()
            e.add("uid", summary + "@test")
            e.add("summary", summary)
            e.add("dtstart", start)
            for k, v in extra.items():
                e.add(k.replace("_", "-"), v)
            cal.add_component(e)
            return e

        event("New York", pytz.timezone("America/New_York").localize(
            datetime.datetime(2026, 7, 1, 15, 0)))
        event("In UTC", datetime.datetime(2026, 1, 10, 23, 30, tzinfo=pytz.utc))
        event("Floating", datetime.datetime(2026, 2, 2, 8, 15))
        long_title = "Zażółć gęślą jaźń, a title long enough to be folded at 75 octets " * 2
        event(long_title.strip(), datetime.date(2026, 3, 3),
              description=("first line\nsecond line, with; marks\\ and more " * 3).strip())
        weekly = event("Four weeks", datetime.date(2026, 4, 6),
                       rrule={"freq": "weekly", "count": 4}, categories=["Birthday"])
        alarm = icalendar.Alarm()
        alarm.add("action", "DISPLAY")
        alarm.add("trigger", datetime.timedelta(hours=-1))
        weekly.add_component(alarm)
        event("Every other week", datetime.date(2026, 4, 7),
              rrule={"freq": "weekly", "interval": 2})
        data = cal.to_ical()
        self.assertIn(b"\r\n ", data, "the writer folded a line")
        path = self.box.path("in.ics")
        with open(path, "wb") as f:
            f.write(data)

        report = json.loads(self.ctl("--json", "reminders", "import-ics", path).stdout)
        self.assertEqual(len(report["imported"]), 6, report)
        self.assertEqual(report["refused"], [])
        self.assertEqual([a["title"] for a in report["approximated"]], ["Every other week"])
        self.assertIn("INTERVAL=2", report["approximated"][0]["reason"])
        got = self.listed()

        def when(r):
            e = r["m_stEvent"]
            return (e["year"], e["month"], e["day"], e["hour"], e["minute"])

        # 15:00 in New York in July is 21:00 in Warsaw.
        self.assertEqual(when(got["New York"]), (2026, 7, 1, 21, 0))
        self.assertEqual(when(got["In UTC"]), (2026, 1, 11, 0, 30))
        self.assertEqual(when(got["Floating"]), (2026, 2, 2, 8, 15))
        folded = got[long_title.strip()]
        self.assertEqual(folded["m_bAllDay"], 1)
        self.assertEqual(folded["m_strDescription"],
                         ("first line\r\nsecond line, with; marks\\ and more " * 3).strip())
        four = got["Four weeks"]
        self.assertEqual((four["m_bRepeat"], four["m_strRepeatUnit"], four["m_bHasEndDate"]),
                         (1, "week", 1))
        self.assertEqual(four["m_tEndDate"],
                         int(time.mktime((2026, 4, 27, 0, 0, 0, 0, 0, -1))))
        self.assertEqual(four["m_nType"], 3)
        self.assertEqual((four["m_bRemind"], four["m_strLead1"]), (1, "1 hour"))
        self.assertEqual(got["Floating"]["m_nType"], 18)
        self.assertEqual(got["Floating"]["m_bRemind"], 0)

        again = json.loads(self.ctl("--json", "reminders", "import-ics", path).stdout)
        self.assertEqual((again["imported"], again["duplicates"]), ([], 6))

    def test_each_exported_rule_gives_the_calendar_days(self):
        titles = []

        def add(title, date, *args):
            titles.append(title)
            self.ctl("reminders", "add", "--date", date, "--title", title, "--no-remind", *args)

        for day in (28, 29, 30, 31):
            add("monthly %d" % day, "2026-01-%02d" % day, "--repeat", "month at selected day")
            add("monthly end %d" % day, "2026-01-%02d" % day, "--repeat",
                "month at selected day", "--end-date", "2027-03-%02d" % min(day, 28))
        add("last day from January", "2026-01-31", "--repeat", "last day of month")
        add("last day from April", "2026-04-30", "--repeat", "last day of month")
        add("last day from the 15th", "2026-02-15", "--repeat", "last day of month")
        add("yearly", "2026-03-31", "--repeat", "year")
        add("weekly timed", "2026-03-25", "--time", "18:30", "--repeat", "week",
            "--end-date", "2026-11-04")
        add("daily", "2026-12-25", "--repeat", "day", "--end-date", "2027-01-03")
        add("once", "2026-06-01")
        self.check_against_dateutil(2026, titles)

    def test_29_february(self):
        self.ctl("reminders", "add", "--date", "2024-02-29", "--title", "leap", "--repeat",
                 "year", "--no-remind")
        self.ctl("reminders", "add", "--date", "2024-01-29", "--title", "monthly 29 leap",
                 "--repeat", "month at selected day", "--no-remind")
        self.check_against_dateutil(2024, ["leap", "monthly 29 leap"])

    def check_against_dateutil(self, year, titles):
        days = json.loads(self.ctl("--json", "calendar", "--folder", self.folder, "days",
                                   "--year", str(year), "--today", "%d-01-01" % year).stdout)
        listed = self.listed()
        expected = {}
        for d in days["days"]:
            for p in d["reminders"]:
                expected.setdefault(p, set()).add(datetime.date.fromisoformat(d["date"]))
        out = self.box.path("out.ics")
        exported = json.loads(self.ctl("--json", "reminders", "export-ics", out).stdout)
        self.assertEqual(exported["exported"], len(titles))
        with open(out, "rb") as f:
            cal = icalendar.Calendar.from_ical(f.read())
        seen = set()
        for e in cal.walk("VEVENT"):
            title = str(e["SUMMARY"])
            seen.add(title)
            start = e.decoded("DTSTART")
            first = start if isinstance(start, datetime.date) and not isinstance(
                start, datetime.datetime) else start.date()
            end = datetime.datetime(year + 2, 1, 1, tzinfo=pytz.utc)
            dates = set()
            if "RRULE" in e:
                text = e["RRULE"].to_ical().decode()
                if not isinstance(start, datetime.datetime):
                    start = datetime.datetime.combine(start, datetime.time())
                    end = end.replace(tzinfo=None)
                gen = rrule.rruleset()
                gen.rrule(rrule.rrulestr(text, dtstart=start))
                exdates = e.get("EXDATE")
                for ex in (exdates if isinstance(exdates, list) else [exdates] if exdates else []):
                    for d in ex.dts:
                        dt = d.dt
                        if not isinstance(dt, datetime.datetime):
                            dt = datetime.datetime.combine(dt, datetime.time())
                        gen.exdate(dt)
                for occ in gen:
                    if occ >= end:
                        break
                    dates.add(occ.date())
            dates.add(first)
            path = listed[title]["path"]
            self.assertEqual(sorted(dates), sorted(expected[path]), title)
        self.assertEqual(seen, set(titles))

    def test_broken_files_write_nothing(self):
        good = (b"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:1\r\n"
                b"SUMMARY:a\r\nDTSTART;VALUE=DATE:20260101\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        for name, data in (("cut", good[:-20]), ("latin1", good.replace(b"SUMMARY:a",
                                                                          b"SUMMARY:\xe9t\xe9")),
                           ("huge", good.replace(b"END:VCALENDAR",
                                                 b"X-PAD:" + b"p" * (17 << 20) + b"\r\nEND:VCALENDAR"))):
            path = self.box.path(name + ".ics")
            with open(path, "wb") as f:
                f.write(data)
            r = self.ctl("reminders", "import-ics", path, check=False)
            self.assertEqual(r.returncode, 1, name)
            self.assertTrue(r.stderr.strip(), name)
            self.assertEqual(os.listdir(self.folder), ["Old_Reminders"], name)
        dry = json.loads(self.ctl("--json", "reminders", "import-ics",
                                  self.box.path("cut.ics").replace("cut", "none"),
                                  check=False).stdout or "{}")
        self.assertEqual(dry, {})


if __name__ == "__main__":
    unittest.main()
