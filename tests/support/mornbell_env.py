"""Helpers for tests that run the real programs: a private HOME and XDG
folders, a program folder with the shipped language file, Xvfb."""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get("MORNBELL_SOURCE_DIR", os.getcwd())
BINARY_DIR = os.environ.get("MORNBELL_BINARY_DIR", os.path.join(SOURCE_DIR, "build"))
BIN = os.path.join(BINARY_DIR, "bin")
ROOT_KEY = "Software\\Kestrowan\\Mornbell"


def wait_for(predicate, timeout=20.0, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Xvfb:
    """A private X server on a free display number, optionally with a window
    manager (openbox) so that windows can be minimised and restored, and a
    tray host (trayer, which embeds icons by the XEmbed tray protocol) along
    the bottom edge."""

    def __init__(self, window_manager=False, tray=False, max_clients=None):
        read_fd, write_fd = os.pipe()
        # The server's default of 256 clients is too few for a desktop of
        # hundreds of one-window programs.
        more = ["-maxclients", str(max_clients)] if max_clients else []
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0",
             "1024x768x24", *more],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.wm = None
        if window_manager:
            env = dict(os.environ, DISPLAY=self.display)
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                capture_output=True, text=True).stdout.find("window id") >= 0, timeout=10)
        self.tray = None
        if tray:
            env = dict(os.environ, DISPLAY=self.display)
            self.tray = subprocess.Popen(
                ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                 "--height", "24", "--SetDockType", "true", "--SetPartialStrut", "true",
                 "--transparent", "false", "--tint", "0xc0c0c0"],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: self.tray_manager(), timeout=10)

    def tray_manager(self):
        """trayer's windows once it runs (its dock window holds the icons)."""
        r = subprocess.run(["xdotool", "search", "--class", "trayer"],
                           env=dict(os.environ, DISPLAY=self.display), capture_output=True,
                           text=True)
        return r.stdout.split()

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path],
                       env=dict(os.environ, DISPLAY=self.display), check=True, timeout=30)

    def stop(self):
        if self.tray:
            self.tray.terminate()
            self.tray.wait(5)
        if self.wm:
            self.wm.terminate()
            self.wm.wait(5)
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Sandbox:
    """HOME, XDG folders and a program folder of our own."""

    def __init__(self, display=None):
        self.root = tempfile.mkdtemp(prefix="mornbell-e2e-")
        self.home = os.path.join(self.root, "home")
        self.program = os.path.join(self.root, "prog")
        runtime = os.path.join(self.root, "run")
        for d in (self.home, self.program, runtime):
            os.makedirs(d)
        os.chmod(runtime, 0o700)
        os.makedirs(os.path.join(self.program, "Languages"))
        shutil.copy(os.path.join(SOURCE_DIR, "data", "English.lan"),
                    os.path.join(self.program, "Languages", "English.lan"))
        shutil.copy(os.path.join(BIN, "mornbell"), self.program)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
        })
        if display:
            self.env["DISPLAY"] = display
            self.env["QT_QPA_PLATFORM"] = "xcb"
        else:
            self.env.pop("DISPLAY", None)
            self.env["QT_QPA_PLATFORM"] = "offscreen"

    def path(self, *parts):
        return os.path.join(self.program, *parts)

    def ctl(self, *args, check=True, input_text=None):
        r = subprocess.run([os.path.join(BIN, "mornbellctl"), *args], env=self.env,
                           capture_output=True, text=True, timeout=60, input=input_text)
        if check and r.returncode != 0:
            raise AssertionError("mornbellctl %s failed: %s" % (args, r.stderr))
        return r

    def setting(self, name, key=ROOT_KEY):
        r = self.ctl("settings", "get", key, name, check=False)
        return r.stdout.rstrip("\n") if r.returncode == 0 else None

    def start(self, *args):
        log = open(os.path.join(self.root, "mornbell-%d.log" % len(os.listdir(self.root))), "wb")
        proc = subprocess.Popen([self.path("mornbell"), *args], env=self.env,
                                stdout=log, stderr=subprocess.STDOUT)
        log.close()
        return proc

    def stop(self, proc, sig=signal.SIGTERM, timeout=30):
        if proc.poll() is None:
            proc.send_signal(sig)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise AssertionError("program did not end after signal %d" % sig)
        return proc.returncode

    def boot_log(self):
        try:
            with open(self.path("boot.log"), "rb") as f:
                return f.read().decode().split("\r\n")[:-1]
        except FileNotFoundError:
            return None

    def xdotool(self, *args):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                           timeout=30)
        return r.stdout.split()

    def visible_windows(self, name):
        return self.xdotool("search", "--onlyvisible", "--name", name)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def window_tree(env):
    return subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True,
                          text=True).stdout.splitlines()


def embedded_icon(env):
    """Absolute (x, y, w, h) of the program's window inside trayer's panel."""
    lines = window_tree(env)
    for i, line in enumerate(lines):
        if '("panel" "trayer")' not in line:
            continue
        depth = len(line) - len(line.lstrip())
        for inner in lines[i + 1:]:
            if len(inner) - len(inner.lstrip()) <= depth:
                break
            if '("mornbell" "Mornbell")' in inner:
                m = re.search(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", inner)
                if m:
                    w, h, x, y = map(int, m.groups())
                    return (x, y, w, h)
    return None


def geometry(box, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=box.env,
                         capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


class TrayDesktopCase(unittest.TestCase):
    """A test on one private X server with openbox and a tray host (unless a
    subclass sets TRAY to False); each test gets its own sandbox with the
    English language file chosen, and the program it started in self.proc is
    killed at the end."""

    TRAY = True

    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(window_manager=True, tray=cls.TRAY)

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.box = Sandbox(self.x.display)
        self.box.ctl("settings", "set", ROOT_KEY, "szLanguagePath",
                     self.box.path("Languages", "English.lan"))
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.box.cleanup()
