"""`mornbellctl reminders import-ics --dry-run` of 10,000 events against
python3-icalendar reading the same file (parse, then each event's start,
summary, description, rule and alarms), in one run.
Usage: ics_import_bench.py BUILD_DIR [COUNT]"""
import datetime
import json
import os
import subprocess
import sys
import tempfile
import time

import icalendar
import pytz


def make_file(path, count):
    zone = pytz.timezone("Europe/Warsaw")
    cal = icalendar.Calendar()
    cal.add("prodid", "-//bench//EN")
    cal.add("version", "2.0")
    base = datetime.date(2027, 1, 1)
    for i in range(count):
        e = icalendar.Event()
        e.add("uid", "%d@bench" % i)
        e.add("summary", "Event number %d with a title of some length" % i)
        e.add("description", "Line one of the notes\nline two, %d" % i)
        day = base + datetime.timedelta(days=i % 700)
        if i % 3 == 0:
            e.add("dtstart", day)
        elif i % 3 == 1:
            e.add("dtstart", zone.localize(datetime.datetime(day.year, day.month, day.day,
                                                             i % 24, i % 60)))
        else:
            e.add("dtstart", datetime.datetime(day.year, day.month, day.day, 12, 0,
                                               tzinfo=pytz.utc))
        if i % 10 == 0:
            e.add("rrule", {"freq": ["daily", "weekly", "monthly", "yearly"][i % 4]})
        e.add("categories", ["Birthday", "Meeting", "Call"][i % 3])
        a = icalendar.Alarm()
        a.add("action", "DISPLAY")
        a.add("trigger", datetime.timedelta(minutes=-(15 + i % 100)))
        e.add_component(a)
        cal.add_component(e)
    with open(path, "wb") as f:
        f.write(cal.to_ical())


def python_read(path):
    with open(path, "rb") as f:
        cal = icalendar.Calendar.from_ical(f.read())
    n = 0
    for e in cal.walk("VEVENT"):
        e.decoded("DTSTART")
        str(e.get("SUMMARY"))
        str(e.get("DESCRIPTION", ""))
        e.get("RRULE")
        for a in e.walk("VALARM"):
            a.decoded("TRIGGER")
        n += 1
    return n


def best(runs, body):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        body()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    build = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    ctl = os.path.join(build, "bin", "mornbellctl")
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "events.ics")
        make_file(path, count)
        folder = os.path.join(root, "Reminders")
        os.makedirs(os.path.join(folder, "Old_Reminders"))
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_DATA_HOME=os.path.join(root, "data"), TZ="Europe/Warsaw")
        result = {}

        def ours():
            r = subprocess.run([ctl, "--json", "reminders", "--folder", folder, "import-ics",
                                "--dry-run", path], env=env, capture_output=True, check=True)
            result.update(json.loads(r.stdout))

        mine = best(3, ours)
        py = best(3, lambda: python_read(path))
        size = os.path.getsize(path)
    print("events: %d in %.1f MB" % (count, size / 1e6))
    print("mornbellctl import-ics --dry-run: %8.1f ms (%d would be imported, %d approximated)"
          % (mine * 1e3, len(result["imported"]), len(result["approximated"])))
    print("python3-icalendar reading:        %8.1f ms" % (py * 1e3))
    print("python3-icalendar / ours: %.1fx (goal: at least 5x)" % (py / mine))


if __name__ == "__main__":
    main()
