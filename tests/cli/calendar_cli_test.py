"""mornbellctl calendar: the day cells, the exported pages and their links."""
import html.parser
import json
import os
import struct
import sys
import time
import unittest
import urllib.parse

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from mornbell_env import ROOT_KEY, Sandbox  # noqa: E402


def i32(v):
    return struct.pack("<i", v)


def text(s):
    b = s.encode("utf-8")
    return struct.pack("<B", len(b)) + b


def task(title, due, done=0, has_due=1, memo=""):
    stamp = int(time.mktime(due + (0, 0, -1)))
    return (i32(0) + i32(done) + i32(has_due) + i32(1) + text(memo) + text(title)
            + struct.pack("<I", stamp))


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.hrefs = []
        self.data = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.hrefs.extend(v for k, v in attrs if k == "href")

    def handle_data(self, data):
        self.data.append(data)


class CalendarCli(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.box.env["TZ"] = "Europe/Warsaw"
        os.environ["TZ"] = "Europe/Warsaw"
        time.tzset()
        self.folder = self.box.path("Reminders")
        self.archive = os.path.join(self.folder, "Old_Reminders")
        self.tasks = self.box.path("Plugins", "Chores_plugin_")
        for d in (self.archive, self.tasks):
            os.makedirs(d)
        self.box.ctl("settings", "set", ROOT_KEY, "PATH", self.box.program)
        self.box.ctl("settings", "set", ROOT_KEY, "szLanguagePath",
                     self.box.path("Languages", "English.lan"))

    def tearDown(self):
        self.box.cleanup()

    def add(self, date, *args):
        return self.box.ctl("reminders", "add", "--date", date, *args).stdout.strip()

    def archived(self, date, *args):
        path = self.add(date, *args)
        target = os.path.join(self.archive, os.path.basename(path))
        os.rename(path, target)
        return target

    def put_task(self, name, *args, **kw):
        path = os.path.join(self.tasks, name)
        with open(path, "wb") as f:
            f.write(task(*args, **kw))
        return path

    def days(self, year, *args):
        out = self.box.ctl("--json", "calendar", "days", "--year", str(year), *args).stdout
        return {d["date"]: (d["reminders"], d["tasks"]) for d in json.loads(out)["days"]}

    def dates_of(self, days, path):
        return sorted(date for date, (rems, _) in days.items() if path in rems)

    def test_days(self):
        yearly = self.add("2026-03-05", "--repeat", "year", "--title", "Birthday")
        hidden = self.add("2026-03-06", "--not-in-calendar")
        old_prev = self.archived("2025-06-01", "--title", "last year")
        old_older = self.archived("2024-06-01")
        daily = self.add("2026-12-30", "--repeat", "day")
        weekly = self.add("2026-01-01", "--repeat", "week", "--end-date", "2026-01-15",
                          "--type", "Call")
        typed = self.add("2026-01-02", "--type", "Call")
        # 25 October 2026 has 25 hours in Warsaw; 29 March 23.
        late = self.put_task("late.task", "late", (2026, 10, 25, 23, 30, 0))
        spring = self.put_task("spring.task", "spring", (2026, 3, 29, 23, 30, 0))
        undated = self.put_task("undated.task", "undated", (2026, 3, 1, 12, 0, 0), has_due=0)

        days = self.days(2026, "--today", "2026-02-01")
        self.assertEqual(self.dates_of(days, yearly), ["2026-03-05", "2027-03-05"])
        self.assertEqual(self.dates_of(days, hidden), [])
        self.assertEqual(self.dates_of(days, old_prev), ["2025-06-01"])
        self.assertEqual(self.dates_of(days, old_older), [])
        self.assertEqual(self.dates_of(days, daily)[:4],
                         ["2026-12-30", "2026-12-31", "2027-01-01", "2027-01-02"])
        self.assertEqual(self.dates_of(days, daily)[-1], "2027-12-31")
        # The end date itself is included.
        self.assertEqual(self.dates_of(days, weekly), ["2026-01-01", "2026-01-08", "2026-01-15"])
        # Tasks are shown only when the settings say so.
        self.assertFalse(any(tasks for _, tasks in days.values()))
        self.box.ctl("settings", "set", ROOT_KEY, "SHOW_TASKS_IN_CALENDAR", "1")
        days = self.days(2026, "--today", "2026-02-01")
        self.assertEqual(days["2026-10-25"][1], [late])
        self.assertEqual(days["2026-03-29"][1], [spring])
        self.assertNotIn(undated, sum((t for _, t in days.values()), []))

        # A type view keeps the tasks and the reminders of that type only.
        call = str(2 + 5)
        days = self.days(2026, "--today", "2026-02-01", "--view", call)
        kept = sorted(p for rems, _ in days.values() for p in rems)
        self.assertEqual(sorted(set(kept)), sorted([weekly, typed]))
        self.assertEqual(days["2026-10-25"], ([], [late]))

        # A calendar year that the yearly event's date is not in or before.
        days = self.days(2028, "--today", "2028-01-01")
        self.assertEqual(self.dates_of(days, yearly), [])

    def test_export_links_and_texts(self):
        self.box.ctl("settings", "set", ROOT_KEY, "SHOW_TASKS_IN_CALENDAR", "1")
        self.add("2026-08-15", "--title", "<a&b>", "--description", 'say "hi" <now> & 100%')
        self.add("2026-08-16", "--time", "10:00", "--title", "Za\u017c\u00f3\u0142\u0107 \"q\"",
                 "--repeat", "week")
        odd = os.path.join(self.folder, 'x"%<\u017c> &.reminder')
        os.rename(self.add("2026-08-17", "--title", "odd name"), odd)
        self.archived("2026-08-01", "--title", "archived")
        self.put_task('a"b<c>.task', "T <1>", (2026, 8, 15, 9, 0, 0), memo="m & m")

        out = self.box.path("export")
        r = self.box.ctl("--json", "calendar", "export", "--year", "2026", "--today",
                         "2026-08-15", out)
        result = json.loads(r.stdout)
        self.assertEqual(result["year"], 2026)
        for name in ("legenda.html", "index0.html", "index.html", "index1.html",
                     "week3_8_2026.html", "week6_8_2026.html", "week5_2_2027.html"):
            self.assertIn(name, result["files"])
        self.assertEqual(sorted(result["files"]), sorted(os.listdir(out)))

        seen_titles = []
        followed = set()
        for name in sorted(os.listdir(out)):
            with open(os.path.join(out, name), "rb") as f:
                page = f.read().decode("utf-8")
            self.assertIn('charset=utf-8', page)
            parser = Links()
            parser.feed(page)
            seen_titles.extend(parser.data)
            for href in parser.hrefs:
                target = urllib.parse.unquote(href, errors="strict")
                self.assertNotIn("/", target, href)
                if target.endswith((".reminder", ".task")) and target not in followed:
                    # Followed as the window follows it: the page is written then.
                    shown = json.loads(self.box.ctl("--json", "calendar", "page", target,
                                                    out).stdout)
                    self.assertEqual(shown["path"], os.path.join(out, target))
                    followed.add(target)
                self.assertTrue(os.path.isfile(os.path.join(out, target)), (name, href))
        self.assertEqual(followed, {"2026_08_15_001.reminder", "2026_08_16_001.reminder",
                                    'x"%<\u017c> &.reminder', "2026_08_01_001.reminder",
                                    'a"b<c>.task'})
        joined = "".join(seen_titles)
        for shown in ("<a&b>", "Za\u017c\u00f3\u0142\u0107 \"q\"", "T <1>"):
            self.assertIn(shown, joined)
        # The description pages show the record texts as typed, too.
        parser = Links()
        with open(os.path.join(out, "2026_08_15_001.reminder"), encoding="utf-8") as f:
            parser.feed(f.read())
        self.assertIn('say "hi" <now> & 100%', "".join(parser.data))
        # Nothing was written beside the folder.
        self.assertEqual(sorted(os.listdir(self.box.program)),
                         sorted(["Languages", "mornbell", "Reminders", "Plugins", "export"]))

    def test_page_errors(self):
        self.add("2026-08-15", "--title", "x")
        out = self.box.path("pages")
        for name in ("missing.reminder", "../Reminders/2026_08_15_001.reminder",
                     "2026_08_15_001.reminder.html", "index.html"):
            r = self.box.ctl("calendar", "page", name, out, check=False)
            self.assertEqual(r.returncode, 1, name)
            self.assertIn("mornbellctl", r.stderr)
        with open(os.path.join(self.folder, "cut.reminder"), "wb") as f:
            f.write(b"\x00\x00")
        r = self.box.ctl("calendar", "page", "cut.reminder", out, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(os.path.join(out, "cut.reminder")))
        # Without a folder named, the program's HTML folder.
        r = self.box.ctl("--json", "calendar", "page", "2026_08_15_001.reminder")
        self.assertEqual(json.loads(r.stdout)["path"],
                         self.box.path("HTML_files", "2026_08_15_001.reminder"))

    def test_usage_errors(self):
        for args in (["days"], ["days", "--year", "1900"], ["export"],
                     ["export", "--today", "2026-02-30", "x"], ["days", "--year", "2026",
                                                              "--view", "30"], ["nope"]):
            r = self.box.ctl("calendar", *args, check=False)
            self.assertEqual(r.returncode, 2, args)


if __name__ == "__main__":
    unittest.main()
