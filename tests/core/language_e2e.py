"""The real program in Polish and in Hebrew on a private desktop (Xvfb,
openbox, trayer) with the accessibility bus: every tab, the tray menu, every
page of the settings tree and the event editor are opened, photographed and
read through the accessibility tree as a screen reader reads them. No text
may be an English text of English.lan that the language file translates; in
Hebrew the tabs run from right to left.

A language whose file is not shipped yet is played by the pseudo-language
with its tag (every text marked)."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
if os.environ.get("MORNBELL_A11Y_SESSION") != "1":
    # One private session bus for the program, the accessibility bus and us.
    env = dict(os.environ, MORNBELL_A11Y_SESSION="1")
    os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable,
                                    os.path.abspath(__file__), *sys.argv[1:]], env)

sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
import pyatspi  # noqa: E402
import language_reader  # noqa: E402
import make_pseudo_language  # noqa: E402
from mornbell_env import (BINARY_DIR, ROOT_KEY, SOURCE_DIR, Sandbox, Xvfb,  # noqa: E402
                          embedded_icon, wait_for)

ENGLISH = os.path.join(SOURCE_DIR, "data", "English.lan")
SCREENS = os.path.join(BINARY_DIR, "screens", "languages")
WORD = re.compile(r"[^\W\d_]{2,}")


def plain(text):
    return " ".join(text.replace("&&", "\0").replace("&", "").replace("\0", "&").split())


def english_texts_translated_by(texts):
    """The English texts that the file gives in its own words."""
    english, _ = language_reader.read(ENGLISH)
    found = set()
    for n, (en, ours) in enumerate(zip(english, texts), 1):
        if en and not en.startswith("//") and ours != en and WORD.search(en):
            found.add(plain(en))
    return found


class Reader:
    """The program as the accessibility bus shows it."""

    def __init__(self):
        self.desktop = pyatspi.Registry.getDesktop(0)

    def app(self):
        for i in range(self.desktop.childCount):
            a = self.desktop.getChildAtIndex(i)
            if a is not None and (a.name or "").lower() == "mornbell":
                # Windows come and go: read them anew, not from the cache.
                a.clear_cache()
                return a
        return None

    def nodes(self, root=None):
        """(accessible, role, name, description) of every node that shows."""
        out = []
        stack = [root or self.app()]
        while stack:
            a = stack.pop()
            if a is None:
                continue
            try:
                showing = a.getState().contains(pyatspi.STATE_SHOWING)
                entry = (a, a.getRoleName(), a.name or "", a.description or "")
                count = a.childCount
            except Exception:  # a node that went away while we read
                continue
            if showing or entry[1] == "application":
                out.append(entry)
            if count > 500:  # a long list: its first items say enough
                count = 50
            children = []
            for i in range(count):
                try:
                    children.append(a.getChildAtIndex(i))
                except Exception:
                    pass
            stack.extend(reversed(children))  # in the order of the window
        return out

    def find(self, role, name=None):
        for a, r, n, _ in self.nodes():
            if r == role and (name is None or plain(n) == plain(name)):
                return a
        return None

    def all(self, role):
        return [a for a, r, _, _ in self.nodes() if r == role]


def centre(accessible):
    e = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2


class LanguageOnTheDesktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(window_manager=True, tray=True)
        cls.reader = Reader()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.box = Sandbox(self.x.display)
        self.box.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.box.cleanup()

    def language_file(self, title, tag):
        shipped = os.path.join(SOURCE_DIR, "data", title + ".lan")
        target = self.box.path("Languages", title + ".lan")
        if os.path.exists(shipped):
            shutil.copy(shipped, target)
        else:
            make_pseudo_language.main(ENGLISH, target, tag)
        return target

    def shot(self, title, name):
        folder = os.path.join(SCREENS, title)
        os.makedirs(folder, exist_ok=True)
        self.x.screenshot(os.path.join(folder, re.sub(r"[^\w.-]+", "_", name)[:60] + ".png"))

    def collect(self, where, root=None):
        for _, role, name, description in self.reader.nodes(root):
            for text in (name, description):
                if text and role != "application":
                    self.seen.setdefault(plain(text), where)

    def key(self, *keys):
        self.box.xdotool("key", "--delay", "80", *keys)

    def click(self, point, button=1):
        self.box.xdotool("mousemove", str(point[0]), str(point[1]), "click", str(button))

    def main_tabs(self):
        """The tabs of the main window (a settings page may have its own)."""
        for tabs in self.reader.all("page tab list"):
            names = [plain(tabs.getChildAtIndex(i).name) for i in range(tabs.childCount)]
            if plain(self.texts[23]) in names:  # line 24, the reminders' tab
                children = [tabs.getChildAtIndex(i) for i in range(tabs.childCount)]
                return [t for t in children if t.getRoleName() == "page tab"]
        return []

    def open_tab(self, index):
        """Clicks the tab (the toolkit reports no selected state for tabs)."""
        tab = self.main_tabs()[index]
        self.click(centre(tab))
        time.sleep(1.0)
        return tab.name

    def windows(self):
        app = self.reader.app()
        return [app.getChildAtIndex(i) for i in range(app.childCount)] if app else []

    def run_language(self, title, tag):
        path = self.language_file(title, tag)
        texts, problems = language_reader.read(path)
        self.texts = texts
        self.assertEqual(problems, [], path)
        forbidden = english_texts_translated_by(texts)
        self.box.ctl("settings", "set", ROOT_KEY, "szLanguagePath", path)
        self.proc = self.box.start()
        icon = wait_for(lambda: embedded_icon(self.box.env), timeout=60)
        self.assertTrue(icon, "the tray icon is embedded")
        self.assertTrue(wait_for(self.reader.app, timeout=30), "on the accessibility bus")
        self.seen = {}

        # The tray menu. The toolkit does not put this menu (it has no parent
        # window) on the accessibility bus, so it is read when it is there and
        # photographed; the offscreen walk of the windows reads its entries.
        self.click((icon[0] + icon[2] // 2, icon[1] + icon[3] // 2), button=3)
        time.sleep(1.5)
        self.shot(title, "tray menu")
        menu = self.reader.find("popup menu")
        if menu is not None:
            self.collect("tray menu", menu)
        self.key("Escape")

        # The window on its configuration tab, then every tab.
        self.box.ctl("setup", "open", "2")
        tabs = wait_for(self.main_tabs, timeout=30)
        self.assertGreaterEqual(len(tabs), 5)
        if tag == "he":
            first, last = centre(tabs[0]), centre(tabs[-1])
            self.assertGreater(first[0], last[0], "in Hebrew the first tab lies right of the last")
        for i in range(len(tabs)):
            name = self.open_tab(i)
            self.shot(title, "tab %d %s" % (i, name))
            self.collect("tab " + name)

        # The event editor from the first tab.
        self.open_tab(0)
        add = self.reader.find("push button", texts[16])
        self.assertIsNotNone(add, "the button of line 17 among %s" % [
            (r, n) for _, r, n, _ in self.reader.nodes() if "button" in r])
        before = len(self.windows())
        add.queryAction().doAction(0)
        self.assertTrue(wait_for(lambda: len(self.windows()) > before, timeout=10),
                        "the event editor opened")
        time.sleep(0.5)
        self.shot(title, "event editor")
        self.collect("event editor", self.windows()[-1])
        self.key("Escape")
        wait_for(lambda: len(self.windows()) == before, timeout=10)

        # Every page of the settings tree, walked with the keyboard.
        self.open_tab(len(tabs) - 1)
        tree = self.reader.find("tree")
        self.assertIsNotNone(tree)
        cells = [a for a, r, _, _ in self.reader.nodes(tree) if r == "table cell"]
        self.click(centre(cells[0]))
        time.sleep(0.5)
        pages = set()
        previous, still = None, 0
        for step in range(80):
            current = [n for a, r, n, _ in self.reader.nodes(tree)
                       if r == "table cell" and a.getState().contains(pyatspi.STATE_SELECTED)]
            name = current[0] if current else "page %d" % step
            still = still + 1 if name == previous else 0
            if still >= 2:
                break  # the end of the tree
            previous = name
            if name not in pages:
                pages.add(name)
                self.shot(title, "setup %02d %s" % (step, name))
                self.collect("setup " + name)
            # "*" opens the entry's branches in either writing direction.
            self.key("asterisk", "Down")
            time.sleep(0.3)
            # An opened question (nothing was changed, so none is expected).
            if len(self.windows()) > 1:
                self.collect("setup box after " + name, self.windows()[-1])
                self.key("Escape")
        self.assertGreater(len(pages), 20, "the tree's pages were opened")

        english = {t: w for t, w in self.seen.items() if t in forbidden}
        self.assertEqual(english, {}, "English texts in %s" % title)
        self.box.stop(self.proc)

    def test_polish(self):
        self.run_language("Polski", "pl")

    def test_hebrew(self):
        self.run_language("Hebrew", "he")


if __name__ == "__main__":
    unittest.main(verbosity=2)
