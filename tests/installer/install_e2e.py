"""The installed product, as a user gets it: setup --unattended into a
private home with every XDG folder set, the desktop entries checked by
desktop-file-validate and started by dex, reinstalling over data, two
installations, hostile folders, and the uninstaller."""
import filecmp
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import BIN, SOURCE_DIR, ROOT_KEY, Xvfb, wait_for  # noqa: E402

SETUP = os.path.join(BIN, "setup")


GLIB_EXEC = """
import sys
from gi.repository import GLib
k = GLib.KeyFile()
k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)
ok, argv = GLib.shell_parse_argv(k.get_string(sys.argv[2], "Exec"))
print("\\0".join(a.replace("%%", "%") for a in argv), end="")
"""


def glib_exec(path, group="Desktop Entry"):
    """The argument vector that GLib's desktop-entry reader makes of an Exec
    line (string unescaping, then the shell-like quoting, then %%)."""
    r = subprocess.run(["/usr/bin/python3", "-c", GLIB_EXEC, path, group], capture_output=True,
                       text=True, check=True)
    return r.stdout.split("\0")


class Home:
    def __init__(self, display=None):
        self.root = tempfile.mkdtemp(prefix="mornbell-install-")
        self.home = os.path.join(self.root, "home")
        run = os.path.join(self.root, "run")
        os.makedirs(os.path.join(self.home, "Desktop"))
        os.makedirs(run, mode=0o700)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "cfg"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_STATE_HOME": os.path.join(self.home, "state"),
            "XDG_RUNTIME_DIR": run,
            "XDG_CONFIG_DIRS": "",
            "XDG_DATA_DIRS": "/usr/share",
            "QT_QPA_PLATFORM": "offscreen",
        })
        os.makedirs(self.env["XDG_CONFIG_HOME"])
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DESKTOP_DIR="$HOME/Desktop"\n')
        if display:
            self.env["DISPLAY"] = display
            self.env["QT_QPA_PLATFORM"] = "xcb"
        self.data = self.env["XDG_DATA_HOME"]
        self.shared = os.path.join(self.data, "Kestrowan")
        self.uninstaller = os.path.join(self.shared, "mornbell_uninstall")
        self.menu = os.path.join(self.data, "applications", "kestrowan-mornbell.desktop")
        self.uninstall_entry = os.path.join(self.data, "applications",
                                            "kestrowan-mornbell-uninstall.desktop")
        self.autostart = os.path.join(self.env["XDG_CONFIG_HOME"], "autostart",
                                      "kestrowan-mornbell.desktop")
        self.desktop = os.path.join(self.home, "Desktop", "kestrowan-mornbell.desktop")

    def run(self, *args, timeout=120):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def setup(self, *args):
        return self.run(SETUP, "--unattended", *args)

    def uninstall(self, *args):
        return self.run(self.uninstaller, "--unattended", *args)

    def ctl(self, *args):
        return self.run(os.path.join(BIN, "mornbellctl"), *args)

    def setting(self, name):
        r = self.ctl("settings", "get", ROOT_KEY, name)
        return r.stdout.rstrip("\n") if r.returncode == 0 else None

    def status(self):
        r = self.ctl("--json", "install", "status")
        assert r.returncode == 0, r.stderr
        return json.loads(r.stdout)

    def files(self):
        out = []
        for dirpath, _dirs, names in os.walk(self.home):
            out += [os.path.join(dirpath, n) for n in names]
        return out

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.h = Home()

    def tearDown(self):
        self.h.cleanup()

    def install(self, folder, *more):
        r = self.h.setup("--target", folder, *more)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r

    def check_installation(self, folder):
        h = self.h
        for name in ("mornbell", "mornbellctl"):
            self.assertTrue(filecmp.cmp(os.path.join(BIN, name), os.path.join(folder, name),
                                        shallow=False), name)
            self.assertTrue(os.access(os.path.join(folder, name), os.X_OK))
        for lan in os.listdir(os.path.join(SOURCE_DIR, "data")):
            if lan.endswith(".lan"):
                self.assertTrue(filecmp.cmp(os.path.join(SOURCE_DIR, "data", lan),
                                            os.path.join(folder, "Languages", lan),
                                            shallow=False), lan)
        self.assertTrue(filecmp.cmp(os.path.join(BIN, "mornbell_uninstall"), h.uninstaller,
                                    shallow=False))
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        self.assertEqual(h.setting("PATH"), folder)
        self.assertEqual(h.setting("SELECTED_LAN"), "1")
        self.assertEqual(h.setting("szLanguagePath"), os.path.join(folder, "Languages",
                                                                   "English.lan"))
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
            version = [line.split("VERSION ")[1].split()[0] for line in f
                       if line.startswith("project(Mornbell")][0]
        self.assertEqual(h.setting("CURRENT_VERSION"), version)
        for entry in (h.menu, h.uninstall_entry, h.autostart, h.desktop):
            r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, entry + ": " + r.stdout + r.stderr)
            self.assertEqual(r.stdout, "", entry)
        self.assertTrue(os.access(h.desktop, os.X_OK))
        self.assertTrue(os.path.isfile(os.path.join(h.data, "icons", "hicolor", "scalable",
                                                    "apps", "kestrowan-mornbell.svg")))
        status = h.status()
        self.assertEqual(status["path"], folder)
        self.assertEqual(status["manifest"]["missing"], 0)
        self.assertEqual(status["manifest"]["changed"], 0)
        self.assertTrue(status["autostart"])
        self.assertIn(folder, status["installations"])
        self.assertIn(h.menu, status["entries"])
        # Only looked for: a user without a machine-wide store gets none.
        self.assertFalse(os.path.exists(os.path.join(h.env["XDG_CONFIG_HOME"], "Kestrowan",
                                                     "machine.sqlite3")))

    def test_install_checks_and_uninstall_leaves_nothing(self):
        folder = os.path.join(self.h.data, "Mornbell")
        r = self.h.setup()  # the default folder
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.strip(), folder)
        self.check_installation(folder)
        before = set(self.h.files())
        r = self.h.uninstall()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        left = [f for f in self.h.files()
                if not f.endswith((".sqlite3", "user-dirs.dirs")) and "/cache/" not in f]
        self.assertEqual(left, [], "before: %d files" % len(before))
        self.assertIsNone(self.h.setting("PATH"))

    def test_folder_name_with_blanks_quotes_dollar_and_percent(self):
        folder = os.path.join(self.h.home, 'My "Mornbell" $HOME 100% it\'s `x` \\ end')
        self.install(folder)
        self.check_installation(folder)
        # GLib's reader of desktop entries gives back the exact paths.
        # The menu starts the program through Launch where that companion is built.
        first = "Launch" if os.path.exists(os.path.join(folder, "Launch")) else "mornbell"
        self.assertEqual(glib_exec(self.h.menu)[0], os.path.join(folder, first))
        self.assertEqual(glib_exec(self.h.autostart), [os.path.join(folder, "Launch")])
        self.assertEqual(glib_exec(self.h.menu, "Desktop Action ReadMe"),
                         ["xdg-open", os.path.join(folder, "Readme.txt")])
        r = self.h.uninstall()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertFalse(os.path.exists(folder))

    def test_reinstall_keeps_reminders_mail_and_settings(self):
        folder = os.path.join(self.h.home, "Mornbell")
        self.install(folder)
        os.makedirs(os.path.join(folder, "Reminders", "Old_Reminders"), exist_ok=True)
        with open(os.path.join(folder, "Reminders", "2026_12_24.rem"), "wb") as f:
            f.write(b"event")
        os.makedirs(os.path.join(folder, "email_messages", "Inbox"))
        with open(os.path.join(folder, "email_messages", "Inbox", "1.zq_mail"), "wb") as f:
            f.write(b"mail")
        # A character of the user's own, beside the shipped ones.
        own = os.path.join(folder, "Characters", "Mine", "character.txt")
        os.makedirs(os.path.dirname(own))
        with open(own, "w") as f:
            f.write("name=Mine\n")
        self.h.ctl("settings", "set", ROOT_KEY, "_Setup_Email_Filters_bEnable", "0")
        self.install(folder, "--no-autostart")
        with open(os.path.join(folder, "Reminders", "2026_12_24.rem"), "rb") as f:
            self.assertEqual(f.read(), b"event")
        with open(os.path.join(folder, "email_messages", "Inbox", "1.zq_mail"), "rb") as f:
            self.assertEqual(f.read(), b"mail")
        self.assertEqual(self.h.setting("_Setup_Email_Filters_bEnable"), "0")
        self.assertFalse(os.path.exists(self.h.autostart))
        self.assertEqual(self.h.status()["installations"], [folder])
        # Keeping the data on uninstall, then installing again, finds it.
        r = self.h.uninstall("--keep-data")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertFalse(os.path.exists(os.path.join(folder, "mornbell")))
        self.assertTrue(os.path.exists(os.path.join(folder, "Reminders", "2026_12_24.rem")))
        self.assertTrue(os.path.exists(own))
        self.assertEqual(self.h.setting("PATH"), folder)
        self.install(folder)
        self.assertTrue(os.path.exists(os.path.join(folder, "email_messages", "Inbox",
                                                    "1.zq_mail")))
        # Without keeping: the characters go with the rest, and nothing stays.
        r = self.h.uninstall()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertFalse(os.path.exists(folder))

    def test_two_folders_then_the_last_leaves_nothing(self):
        a = os.path.join(self.h.home, "A", "Mornbell")
        b = os.path.join(self.h.home, "B", "Mornbell")
        self.install(a)
        self.install(b)
        self.assertEqual(self.h.status()["installations"], [a, b])
        # Without a folder, setup offers the user's PATH again.
        self.assertEqual(self.h.setup().stdout.strip(), b)
        self.assertEqual(self.h.status()["installations"], [a, b])
        r = self.h.uninstall("--target", a)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertFalse(os.path.exists(a))
        self.assertTrue(os.path.exists(self.h.uninstaller))
        self.assertTrue(os.path.exists(self.h.uninstall_entry))
        self.assertTrue(os.path.exists(self.h.menu), "b's menu entry")
        self.assertEqual(self.h.status()["installations"], [b])
        r = self.h.uninstall()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for path in (b, self.h.uninstaller, self.h.uninstall_entry, self.h.menu,
                     self.h.autostart, self.h.shared):
            self.assertFalse(os.path.exists(path), path)

    def test_hostile_folders_lose_nothing(self):
        folder = os.path.join(self.h.home, "Mornbell")
        self.install(folder)
        # PATH naming the home folder.
        canary = os.path.join(self.h.home, "canary.txt")
        with open(canary, "w") as f:
            f.write("alive")
        self.h.ctl("settings", "set", ROOT_KEY, "PATH", self.h.home)
        r = self.h.uninstall()
        self.assertEqual(r.returncode, 1)
        self.assertTrue(os.path.exists(canary))
        self.assertTrue(os.path.exists(os.path.join(folder, "mornbell")))
        # A folder whose name holds the product word but no manifest.
        other = os.path.join(self.h.home, "mornbell-notes")
        os.makedirs(other)
        with open(os.path.join(other, "mine"), "w") as f:
            f.write("x")
        self.h.ctl("settings", "set", ROOT_KEY, "PATH", other)
        self.assertEqual(self.h.uninstall().returncode, 1)
        self.assertTrue(os.path.exists(os.path.join(other, "mine")))
        # PATH through a symbolic link to the installation.
        link = os.path.join(self.h.home, "Mornbell-link")
        os.symlink(folder, link)
        self.h.ctl("settings", "set", ROOT_KEY, "PATH", link)
        self.assertEqual(self.h.uninstall().returncode, 1)
        self.assertTrue(os.path.exists(os.path.join(folder, "mornbell")))
        # The real folder, with a link to a canary and a foreign file inside.
        self.h.ctl("settings", "set", ROOT_KEY, "PATH", folder)
        os.makedirs(os.path.join(self.h.home, "precious"))
        with open(os.path.join(self.h.home, "precious", "thesis"), "w") as f:
            f.write("alive")
        os.symlink(os.path.join(self.h.home, "precious"), os.path.join(folder, "Reminders"))
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("mine")
        os.chmod(os.path.join(folder, "notes.txt"), 0o444)
        r = self.h.uninstall()
        self.assertEqual(r.returncode, 1)
        self.assertIn("notes.txt", r.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.h.home, "precious", "thesis")))
        self.assertTrue(os.path.exists(os.path.join(folder, "notes.txt")))
        self.assertEqual(self.h.setting("PATH"), folder, "the settings stay for a second run")
        self.assertEqual(self.h.status()["installations"], [folder])
        self.assertTrue(os.path.exists(self.h.uninstaller))
        os.remove(os.path.join(folder, "notes.txt"))
        r = self.h.uninstall()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertFalse(os.path.exists(folder))

    def test_refused_folders_and_a_failed_copy(self):
        for bad in (self.h.home, "/", "relative", os.path.join(self.h.home, "a*b")):
            r = self.h.setup("--target", bad)
            self.assertEqual(r.returncode, 1, bad)
        self.assertFalse(os.path.exists(self.h.shared))
        folder = os.path.join(self.h.home, "Mornbell")
        self.install(folder)
        with open(os.path.join(folder, "Mornbell.manifest")) as f:
            manifest = f.read()
        # A folder in the place of a later file stops the copy midway.
        os.remove(os.path.join(folder, "Readme.txt"))
        os.makedirs(os.path.join(folder, "Readme.txt"))
        r = self.h.setup("--target", folder)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Readme.txt", r.stderr)
        self.assertTrue(filecmp.cmp(os.path.join(BIN, "mornbell"),
                                    os.path.join(folder, "mornbell"), shallow=False))
        with open(os.path.join(folder, "Mornbell.manifest")) as f:
            self.assertEqual(f.read(), manifest)
        self.assertEqual([n for n in os.listdir(folder) if n.startswith(".mornbell-")], [])

    def test_language_file_of_the_uninstaller(self):
        folder = os.path.join(self.h.home, "Mornbell")
        self.install(folder)
        # A name too short to be a file: the uninstaller says so and stops.
        self.h.ctl("settings", "set", ROOT_KEY, "szLanguagePath", "x.l")
        r = self.h.uninstall()
        self.assertEqual(r.returncode, 1)
        self.assertIn("Language file name is too short", r.stderr)
        self.assertTrue(os.path.exists(os.path.join(folder, "mornbell")))
        # A file that is gone: the English texts it carries serve.
        self.h.ctl("settings", "set", ROOT_KEY, "szLanguagePath", "/nonexistent/English.lan")
        r = self.h.uninstall()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Removing the settings.", r.stdout)
        self.assertFalse(os.path.exists(folder))

    def test_reinstall_while_the_program_runs_warns_and_replaces_it(self):
        folder = os.path.join(self.h.home, "Mornbell")
        self.install(folder)
        proc = subprocess.Popen([os.path.join(folder, "mornbell")], env=self.h.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_for(lambda: self.h.ctl("notify", "balloon", "x").returncode == 0,
                                     timeout=60))
            start = time.monotonic()
            r = self.h.setup("--target", folder)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("Mornbell is running now!", r.stderr)
            self.assertGreaterEqual(time.monotonic() - start, 5)
            self.assertIsNone(proc.poll(), "the running copy keeps its replaced files")
            self.assertTrue(filecmp.cmp(os.path.join(BIN, "mornbell"),
                                        os.path.join(folder, "mornbell"), shallow=False))
        finally:
            proc.terminate()
            proc.wait(30)

    def test_bad_arguments(self):
        for args in (["--unattended", "--language", "11"], ["--unattended", "--target"],
                     ["--unattended", "--bogus"], ["--target", "/tmp/x"]):
            self.assertEqual(self.h.run(SETUP, *args).returncode, 2, args)
        self.assertEqual(self.h.run(os.path.join(BIN, "mornbell_uninstall"),
                                    "--keep-data").returncode, 2)
        r = self.h.run(os.path.join(BIN, "mornbell_uninstall"), "--unattended")
        self.assertEqual(r.returncode, 1, "no installation for this user")
        # Without its window program beside it, the pages cannot open: it
        # says so instead of ending silently.
        lone = os.path.join(self.h.root, "lone")
        os.makedirs(lone)
        shutil.copy(os.path.join(BIN, "mornbell_uninstall"), lone)
        r = self.h.run(os.path.join(lone, "mornbell_uninstall"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(os.path.join(lone, "mornbell_uninstall_window"), r.stderr)
        self.assertEqual(self.h.run(os.path.join(BIN, "mornbell_uninstall_window"),
                                    "--unattended").returncode, 2)

    def test_autostart_switch(self):
        folder = os.path.join(self.h.home, "Mornbell")
        self.install(folder, "--no-autostart")
        r = self.h.ctl("--json", "autostart")
        self.assertEqual(json.loads(r.stdout), {"enabled": False, "file": self.h.autostart,
                                                "exec": os.path.join(folder, "Launch")})
        r = self.h.ctl("--json", "autostart", "on")
        self.assertTrue(json.loads(r.stdout)["enabled"])
        self.assertEqual(subprocess.run(["desktop-file-validate", self.h.autostart]).returncode, 0)
        self.assertTrue(self.h.status()["autostart"])
        r = self.h.ctl("--json", "autostart", "off")
        self.assertFalse(json.loads(r.stdout)["enabled"])
        self.assertFalse(os.path.exists(self.h.autostart))
        self.assertEqual(self.h.ctl("autostart", "maybe").returncode, 2)


class RunningCopyTest(unittest.TestCase):
    """The uninstaller ends a running copy first; the log-on entry starts
    the tray program under a real X server."""

    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(window_manager=True, tray=True)

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.h = Home(self.x.display)

    def tearDown(self):
        self.h.cleanup()

    def running(self):
        r = self.h.ctl("notify", "balloon", "probe")
        return r.returncode == 0

    def start_and_uninstall(self, folder, cmd):
        subprocess.run(cmd, env=self.h.env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(self.running, timeout=60), "the tray program did not start")
        r = self.h.uninstall()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertFalse(self.running(), "the uninstaller ended the running copy")
        self.assertFalse(os.path.exists(folder))

    def test_log_on_start_then_uninstall_ends_the_copy(self):
        folder = os.path.join(self.h.home, "Mornbell Home")
        r = self.h.setup("--target", folder)
        self.assertEqual(r.returncode, 0, r.stderr)
        # Debian's autostart runner, with no system autostart folders. It
        # runs Launch once that companion is built; until then the menu entry
        # starts the tray program itself.
        if os.path.exists(os.path.join(folder, "Launch")):
            cmd = ["dex", "--autostart", "--environment", "openbox"]
        else:
            cmd = ["dex", self.h.menu]
        self.start_and_uninstall(folder, cmd)

    def xdotool(self, *args, check=False):
        return subprocess.run(["xdotool", *args], env=self.h.env, capture_output=True, text=True,
                              timeout=10, check=check)

    def visible(self, title):
        found = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % title).stdout.split()
        return found[-1] if found else None

    def window(self, title, timeout=30):
        found = wait_for(lambda: self.visible(title), timeout=timeout)
        self.assertTrue(found, "no window %s among %s" % (title, self.shown_titles()))
        return found

    def shown_titles(self):
        return self.xdotool("search", "--onlyvisible", "--name", ".",
                            "getwindowname", "%@").stdout.splitlines()

    def focus(self, window):
        self.xdotool("windowactivate", window)
        return self.xdotool("getwindowfocus").stdout.strip() == window

    def press(self, window, *keys):
        """Keys for `window` once it has the focus, as a user's typing goes."""
        self.assertTrue(wait_for(lambda: self.focus(window), timeout=10),
                        "no focus for " + window)
        self.xdotool("key", *keys, check=True)

    def press_until(self, window, key, title, timeout=30):
        """`key` for `window` until a window named `title` shows: the page's
        button only takes it once the work behind it has finished."""
        def shown():
            found = self.visible(title)
            if not found and self.focus(window):
                self.xdotool("key", key, check=True)
            return found
        found = wait_for(shown, timeout=timeout, step=0.5)
        self.assertTrue(found, "no window %s among %s" % (title, self.shown_titles()))
        return found

    def test_the_uninstall_entry_leads_through_the_pages_of_its_window_program(self):
        folder = os.path.join(self.h.home, "Mornbell")
        r = self.h.setup("--target", folder, "--no-desktop")
        self.assertEqual(r.returncode, 0, r.stderr)
        window_program = os.path.join(self.h.shared, "mornbell_uninstall_window")
        self.assertTrue(filecmp.cmp(os.path.join(BIN, "mornbell_uninstall_window"),
                                    window_program, shallow=False))
        proc = subprocess.Popen(glib_exec(self.h.uninstall_entry), env=self.h.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            page = self.window("Uninstall 1/3")
            self.assertEqual(os.path.realpath("/proc/%d/exe" % proc.pid), window_program,
                             "the command-line program handed over to its window program")
            self.press(page, "Return")
            self.press(self.window("Uninstall 2/3"), "Return")  # "Yes" is the default
            done = self.window("Uninstall 3/3")
            self.assertTrue(wait_for(lambda: not os.path.exists(folder), timeout=30))
            self.press(self.press_until(done, "Return", "Mornbell uninstallation"), "Return")
            out, err = proc.communicate(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 0, err)
        self.assertFalse(os.path.exists(self.h.shared), "the last removal takes both programs")
        self.assertFalse(os.path.exists(self.h.uninstall_entry))

    def test_menu_entry_of_an_odd_folder_starts_through_glib(self):
        # Without "%": GLib looks for the program before it expands "%%".
        folder = os.path.join(self.h.home, "Mornbell $1 'q' \"x\" `b`")
        r = self.h.setup("--target", folder)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.start_and_uninstall(folder, ["gio", "launch", self.h.menu])


if __name__ == "__main__":
    unittest.main(verbosity=2)
