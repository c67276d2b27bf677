"""The companion programs and the help downloader's window as a user meets
them, on a private X server with openbox: Launch's splash, delay and lock;
upgrade against a loopback HTTPS peer; BackUp's automatic mode; manualfetch's
window through OK to the installed help. Screenshots go to the test's
folder (MORNBELL_SCREENSHOTS names another)."""
import hashlib
import os
import shutil
import socket
import stat
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import BIN, BINARY_DIR, ROOT_KEY, TrayDesktopCase, wait_for  # noqa: E402
from https_peer import HttpsPeer, Route, make_certificate, trusting  # noqa: E402

POLISH = "<html><body>Pomoc</body></html>\n".encode()


class CompanionsDesktop(TrayDesktopCase):
    TRAY = False

    def setUp(self):
        super().setUp()
        for name in ("Launch", "upgrade", "BackUp", "manualfetch"):
            shutil.copy(os.path.join(BIN, name), self.box.program)
        self.shots = os.environ.get("MORNBELL_SCREENSHOTS", self.box.root)
        self.procs = []

    def tearDown(self):
        self.tearDown_keys()
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        super().tearDown()

    def run_program(self, name, *args):
        p = subprocess.Popen([self.box.path(name), *args], env=self.box.env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(p)
        return p

    def set(self, name, value):
        self.box.ctl("settings", "set", ROOT_KEY, name, value)

    def fake_tray_program(self):
        """A stand-in for the tray program that notes each start."""
        marker = os.path.join(self.box.root, "started")
        path = self.box.path("mornbell")
        os.unlink(path)
        with open(path, "w") as f:
            f.write("#!/bin/sh\necho started >> '%s'\n" % marker)
        os.chmod(path, 0o755)
        return marker

    def tearDown_keys(self):
        # A key left down would repeat into the next test's windows.
        self.box.xdotool("keyup", "Return", "Escape")

    def window(self, name, timeout=15):
        return wait_for(lambda: self.box.visible_windows(name), timeout=timeout)

    def test_launch_waits_shows_its_splash_and_starts_one_copy(self):
        marker = self.fake_tray_program()
        self.set("_DELAY_LAUNCH_ENABLED", "1")
        self.set("_DELAY_LAUNCH_TIME", "3")
        started = time.time()
        launchers = [self.run_program("Launch"), self.run_program("Launch")]
        splash = wait_for(lambda: self.box.xdotool("search", "--onlyvisible", "--class",
                                                   "Launch"), timeout=10)
        self.assertEqual(len(splash), 1, "one splash screen")
        time.sleep(0.5)
        self.x.screenshot(os.path.join(self.shots, "launch-splash.png"))
        self.assertTrue(wait_for(lambda: any(p.poll() is not None for p in launchers), 5),
                        "the second launcher ends at once")
        for p in launchers:
            self.assertEqual(p.wait(30), 0, p.stderr.read())
        # The file's own time, not when this test looks: under load the
        # splash alone can take longer than the delay to show.
        self.assertGreaterEqual(os.stat(marker).st_mtime - started, 2.95,
                                "nothing started during the delay")
        with open(marker) as f:
            self.assertEqual(f.read(), "started\n", "one tray program")

    def test_launch_without_splash_shows_nothing(self):
        marker = self.fake_tray_program()
        self.set("_DONT_SHOW_SPLASH_", "1")
        p = self.run_program("Launch")
        self.assertEqual(p.wait(20), 0)
        self.assertTrue(wait_for(lambda: os.path.exists(marker), timeout=5))
        self.assertEqual(self.box.xdotool("search", "--onlyvisible", "--class", "Launch"), [])

    def peer(self):
        cert, key = make_certificate(self.box.root)
        peer = HttpsPeer(cert, key)
        self.addCleanup(peer.stop)
        trusting(self.box.env, cert)
        return peer

    def test_upgrade_tells_of_a_newer_version_and_downloads_no_code(self):
        peer = self.peer()
        peer.routes["/version.txt"] = Route(b"9.4.1\r\nhttps://example.invalid/get\r\n")
        self.set("UPGRADE_VERSION_URL", peer.url + "version.txt")
        self.assertEqual(self.run_program("upgrade", "2").wait(10), 0)
        self.assertEqual(peer.log, [], "no plug-in installed: mode 2 asks nothing")
        p = self.run_program("upgrade", "1")
        win = self.window("Mornbell -> upgrade")
        self.assertTrue(win, "no running copy: a window")
        time.sleep(0.5)
        self.x.screenshot(os.path.join(self.shots, "upgrade-newer.png"))
        self.box.xdotool("windowactivate", "--sync", win[0])
        self.box.xdotool("key", "Escape")
        self.assertEqual(p.wait(15), 0)
        self.assertEqual(peer.log, ["/version.txt"])

        peer.routes["/version.txt"] = Route(b"1.2.9\n")
        p = self.run_program("upgrade", "1")
        self.assertEqual(p.wait(15), 0)
        self.assertEqual(self.box.visible_windows("Mornbell -> upgrade"), [],
                         "an older published version says nothing")

    def fake_tray_socket(self):
        """Listens where the running tray program would, answers "ok" to each
        request line and keeps the lines."""
        folder = os.path.join(self.box.env["XDG_RUNTIME_DIR"], "mornbell")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(os.path.join(folder, "Mornbell.sock"))
        server.listen(4)
        lines = []

        def serve():
            while True:
                try:
                    conn, _ = server.accept()
                except OSError:
                    return
                with conn:
                    data = b""
                    while not data.endswith(b"\n"):
                        chunk = conn.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                    lines.append(data.decode("utf-8", "replace").rstrip("\n"))
                    conn.sendall(b"ok\n")

        threading.Thread(target=serve, daemon=True).start()

        def stop():
            server.shutdown(socket.SHUT_RDWR)
            server.close()
            os.unlink(os.path.join(folder, "Mornbell.sock"))
        return lines, stop

    def close_upgrade_window(self, p, shot):
        win = self.window("Mornbell -> upgrade")
        self.assertTrue(win, "the window")
        time.sleep(0.5)
        self.x.screenshot(os.path.join(self.shots, shot))
        self.box.xdotool("windowactivate", "--sync", win[0])
        self.box.xdotool("key", "Escape")
        return p.wait(15)

    def test_upgrade_two_tells_of_newer_plugin_builds(self):
        with open(os.path.join(BINARY_DIR, "tests", "plugin_fixtures", "every.so"), "rb") as f:
            every = f.read()
        with open(os.path.join(BINARY_DIR, "tests", "plugin_fixtures", "untitled.so"), "rb") as f:
            untitled = f.read()
        peer = self.peer()
        peer.routes["/plugins.dat"] = Route(
            ("Every plug-in\r\n%d\r\nEvery.so\r\nsha256=%s\r\n\r\n"
             % (len(every), hashlib.sha256(every).hexdigest())).encode())
        peer.routes["/version.txt"] = Route(b"0.0.1\n")
        self.set("PLUGINS_CATALOGUE_URL", peer.url)
        self.set("UPGRADE_VERSION_URL", peer.url + "version.txt")
        library = self.box.path("Plugins", "Every.so")
        os.makedirs(os.path.dirname(library))
        with open(library, "wb") as f:
            f.write(untitled)
        lines, stop = self.fake_tray_socket()

        p = self.run_program("upgrade", "2")
        self.assertEqual(p.wait(20), 0, p.stderr.read())
        self.assertEqual(peer.log, ["/plugins.dat"], "the catalogue once, no library")
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("balloon 15000\tMornbell\t"), lines[0])
        self.assertIn("Newer builds of these plug-ins are available: Every plug-in.", lines[0])
        self.assertEqual(self.box.visible_windows("Mornbell -> upgrade"), [])
        with open(library, "rb") as f:
            self.assertEqual(f.read(), untitled, "mode 2 changes nothing")

        with open(library, "wb") as f:
            f.write(every)
        p = self.run_program("upgrade", "2")
        self.assertEqual(p.wait(20), 0)
        self.assertEqual(len(lines), 1, "the same build: nothing to tell")

        peer.routes["/plugins.dat"] = Route(b"gone", status=503)
        p = self.run_program("upgrade", "2")
        self.assertEqual(p.wait(20), 1, "an unreadable catalogue fails quietly")
        self.assertEqual(len(lines), 1)
        self.assertEqual(self.box.visible_windows("Mornbell -> upgrade"), [])

        # No tray program to take the balloon: a window.
        stop()
        peer.routes["/plugins.dat"] = Route(
            ("Every plug-in\r\n%d\r\nEvery.so\r\nsha256=%s\r\n\r\n"
             % (len(untitled), hashlib.sha256(untitled).hexdigest())).encode())
        p = self.run_program("upgrade", "2")
        self.assertEqual(self.close_upgrade_window(p, "upgrade-plugins.png"), 0)

        # Without a mode: the version and the plug-ins in one window.
        peer.log.clear()
        p = self.run_program("upgrade")
        self.assertEqual(self.close_upgrade_window(p, "upgrade-both.png"), 0)
        self.assertEqual(sorted(peer.log), ["/plugins.dat", "/version.txt"])

    def test_backup_mode_one_writes_the_stored_folder(self):
        os.makedirs(self.box.path("Reminders"))
        with open(self.box.path("Reminders", "2026_01_01.rem"), "wb") as f:
            f.write(b"r")
        self.set("PATH", self.box.program)
        target = os.path.join(self.box.root, "media", "ZQ_CONFIG")
        self.set("BACKUP_auto_check_path", os.path.join(self.box.root, "media"))
        p = self.run_program("BackUp", "1")
        self.assertEqual(p.wait(15), 0)
        self.assertFalse(os.path.exists(target), "automatic backup is off")
        self.set("BACKUP_auto_check", "1")
        p = self.run_program("BackUp", "1")
        self.assertEqual(p.wait(15), 0, p.stderr.read())
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o700)
        self.assertTrue(os.path.exists(os.path.join(target, "Reminders", "2026_01_01.rem")))
        self.assertTrue(os.path.exists(os.path.join(target, "settings.txt")))

    def test_manualfetch_window_downloads_checks_and_installs(self):
        peer = self.peer()
        peer.routes["/misc/help_pl.html"] = Route(POLISH)
        with open(self.box.path("help.html"), "wb") as f:
            f.write(b"English")
        self.set("PATH", self.box.program)
        self.set("SELECTED_LAN", "2")
        self.set("HELP_PL_URL", peer.url + "misc/help_pl.html")
        self.set("HELP_PL_SHA256", hashlib.sha256(POLISH).hexdigest())
        p = self.run_program("manualfetch")
        win = self.window("Mornbell -> manualfetch")
        self.assertTrue(win, "the question window")
        self.x.screenshot(os.path.join(self.shots, "manualfetch.png"))
        self.assertEqual(peer.log, [], "nothing is fetched before OK")
        self.box.xdotool("windowactivate", "--sync", win[0])
        self.box.xdotool("key", "Return")
        box = self.window("^Mornbell$", timeout=20)
        self.assertTrue(wait_for(lambda: peer.log == ["/misc/help_pl.html"], timeout=10))
        time.sleep(0.5)
        self.x.screenshot(os.path.join(self.shots, "manualfetch-done.png"))
        self.box.xdotool("windowactivate", "--sync", box[0])
        self.box.xdotool("key", "Return")
        self.assertEqual(p.wait(20), 0)
        self.assertTrue(box)
        with open(self.box.path("help.html"), "rb") as f:
            self.assertEqual(f.read(), POLISH)


if __name__ == "__main__":
    unittest.main()
