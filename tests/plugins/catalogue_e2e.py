"""The plug-in catalogue and verified downloads through mornbellctl, against
a scripted HTTPS peer on 127.0.0.1 and a logging proxy. Nothing refused may
leave a file in Plugins/."""
import gzip
import hashlib
import io
import json
import os
import shutil
import sys
import tarfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import BINARY_DIR, ROOT_KEY, Sandbox  # noqa: E402
from https_peer import ConnectProxy, HttpsPeer, Route, make_certificate, trusting  # noqa: E402

FIXTURES = os.path.join(BINARY_DIR, "tests", "plugin_fixtures")


def fixture(name):
    with open(os.path.join(FIXTURES, name + ".so"), "rb") as f:
        return f.read()


def sha(data):
    return hashlib.sha256(data).hexdigest()


def record(name, size, file, extra):
    return ("%s\r\n%s\r\n%s\r\n%s\r\n\r\n" % (name, size, file, extra)).encode()


def tar_gz(members):
    """members: (name, kind, data-or-target); kind file, dir, symlink, hardlink."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w") as tar:
        for name, kind, payload in members:
            info = tarfile.TarInfo(name)
            if kind == "file":
                info.size = len(payload)
                tar.addfile(info, io.BytesIO(payload))
            elif kind == "dir":
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            elif kind == "symlink":
                info.type = tarfile.SYMTYPE
                info.linkname = payload
                tar.addfile(info)
            elif kind == "hardlink":
                info.type = tarfile.LNKTYPE
                info.linkname = payload
                tar.addfile(info)
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE
                tar.addfile(info)
    return gzip.compress(raw.getvalue())


def bomb(name):
    """A library and a data file that unpacks to 300 MB of zeros."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w") as tar:
        lib = fixture("none")
        info = tarfile.TarInfo(name + ".so")
        info.size = len(lib)
        tar.addfile(info, io.BytesIO(lib))
        info = tarfile.TarInfo(name + "_plugin_/zeros")
        info.size = 300 << 20

        class Zeros(io.RawIOBase):
            left = info.size

            def readinto(self, b):
                n = min(len(b), self.left)
                b[:n] = bytes(n)
                self.left -= n
                return n

        tar.addfile(info, Zeros())
    return gzip.compress(raw.getvalue(), compresslevel=1)


class CatalogueTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = Sandbox()
        cls.cert, key = make_certificate(cls.box.root)
        other_cert, other_key = make_certificate(cls.box.root, "untrusted")
        cls.peer = HttpsPeer(cls.cert, key)
        cls.untrusted = HttpsPeer(other_cert, other_key)
        cls.proxy = ConnectProxy()
        trusting(cls.box.env, cls.cert)
        cls.plugins = cls.box.path("Plugins")
        os.makedirs(cls.plugins)
        cls.box.ctl("settings", "set", ROOT_KEY, "PATH", cls.box.program)

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()
        cls.untrusted.stop()
        cls.proxy.stop()
        cls.box.cleanup()

    def setUp(self):
        self.peer.routes.clear()
        self.peer.log.clear()
        self.proxy.log.clear()
        for name in os.listdir(self.plugins):
            path = os.path.join(self.plugins, name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            else:
                os.unlink(path)

    def serve(self, records, files=None):
        self.peer.routes["/plugins.dat"] = Route(b"".join(records))
        for path, route in (files or {}).items():
            self.peer.routes["/" + path] = route

    def download(self, file, url=None, timeout="5"):
        r = self.box.ctl("--json", "plugins", "download", file, "--url", url or self.peer.url,
                         "--timeout", timeout, check=False)
        return r

    def leftovers(self):
        return sorted(os.listdir(self.plugins))

    def assert_refused(self, file, *, says=None, requested=True):
        r = self.download(file)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        if says:
            self.assertIn(says, r.stderr)
        self.assertEqual(self.leftovers(), [], "nothing refused leaves a file")
        self.assertEqual("/" + file in self.peer.log, requested, self.peer.log)
        return r

    def test_a_good_library_is_verified_and_installed(self):
        lib = fixture("every")
        self.serve([record("Every", len(lib), "Every.so", "sha256=" + sha(lib))],
                   {"Every.so": Route(lib)})
        r = self.download("Every.so")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = json.loads(r.stdout)
        self.assertEqual(out["size"], len(lib))
        self.assertEqual(out["sha256"], sha(lib))
        self.assertEqual(out["installed"], os.path.join(self.plugins, "Every.so"))
        self.assertEqual(self.leftovers(), ["Every.so"])
        with open(os.path.join(self.plugins, "Every.so"), "rb") as f:
            self.assertEqual(f.read(), lib)
        # Listed from its note; nothing enabled by the download.
        listed = json.loads(self.box.ctl("--json", "plugins", "list").stdout)["plugins"]
        self.assertEqual(listed[0]["name"], "Every")
        self.assertFalse(listed[0]["enabled"])
        self.assertTrue(listed[0]["loadable"])
        # An installed library is never fetched again nor opened for writing.
        self.peer.log.clear()
        r = self.download("Every.so")
        self.assertEqual(r.returncode, 1)
        self.assertNotIn("/Every.so", self.peer.log)
        with open(os.path.join(self.plugins, "Every.so"), "rb") as f:
            self.assertEqual(f.read(), lib)

    def test_a_good_archive_with_its_data_folder(self):
        lib = fixture("none")
        body = tar_gz([("Pack.so", "file", lib), ("Pack_plugin_", "dir", None),
                       ("Pack_plugin_/sub/readme.txt", "file", b"hello")])
        self.serve([record("Pack", len(body), "Pack.tar.gz", "v1 sha256=" + sha(body))],
                   {"Pack.tar.gz": Route(body)})
        r = self.download("Pack.tar.gz")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.leftovers(), ["Pack.so", "Pack_plugin_"])
        with open(os.path.join(self.plugins, "Pack_plugin_", "sub", "readme.txt"), "rb") as f:
            self.assertEqual(f.read(), b"hello")

    def test_tampered_lying_and_undigested_records(self):
        lib = fixture("every")
        tampered = lib[:-1] + bytes([lib[-1] ^ 1])
        self.serve([
            record("T", len(lib), "Tampered.so", "sha256=" + sha(lib)),
            record("S", len(lib) - 10, "Short.so", "sha256=" + sha(lib)),
            record("L", len(lib) + 10, "Long.so", "sha256=" + sha(lib)),
            record("N", len(lib), "Nodigest.so", "version 1"),
        ], {"Tampered.so": Route(tampered), "Short.so": Route(lib), "Long.so": Route(lib),
            "Nodigest.so": Route(lib)})
        self.assert_refused("Tampered.so", says=sha(tampered))
        self.assert_refused("Short.so")
        self.assert_refused("Long.so", says=str(len(lib)) + " bytes")
        self.assert_refused("Nodigest.so", says="no checksum", requested=False)

    def test_names_that_are_not_plain(self):
        lib = fixture("none")
        names = ["../x.so", ".x.so", "a/b.so", "/tmp/abs.so"]
        self.serve([record("x", len(lib), n, "sha256=" + sha(lib)) for n in names])
        for name in names:
            with self.subTest(name=name):
                self.assert_refused(name, says="not a plain file name", requested=False)
        self.assertEqual([p for p in self.peer.log if p != "/plugins.dat"], [])

    def test_archives_that_break_the_rules(self):
        lib = fixture("none")
        cases = {
            "Up.tar.gz": [("Up.so", "file", lib), ("../evil.so", "file", b"x")],
            "Abs.tar.gz": [("Abs.so", "file", lib), ("/tmp/evil.so", "file", b"x")],
            "Sym.tar.gz": [("Sym.so", "file", lib), ("Sym_plugin_/l", "symlink", "/etc/passwd")],
            "Hard.tar.gz": [("Hard.so", "file", lib), ("Hard_plugin_/h", "hardlink", "Hard.so")],
            "Fifo.tar.gz": [("Fifo.so", "file", lib), ("Fifo_plugin_/f", "fifo", None)],
            "Other.tar.gz": [("Other.so", "file", lib), ("Another.so", "file", lib)],
            "Nolib.tar.gz": [("Nolib_plugin_/a", "file", b"a")],
        }
        bodies = {name: tar_gz(m) for name, m in cases.items()}
        bodies["Bomb.tar.gz"] = bomb("Bomb")
        self.serve([record(n, len(b), n, "sha256=" + sha(b)) for n, b in bodies.items()],
                   {n: Route(b) for n, b in bodies.items()})
        for name in bodies:
            with self.subTest(name=name):
                self.assert_refused(name, says="may not hold")
        self.assertFalse(os.path.exists(os.path.join(self.box.program, "evil.so")))

    def test_statuses_redirects_certificates_and_stalls(self):
        lib = fixture("none")
        digest = "sha256=" + sha(lib)
        self.serve([
            record("a", len(lib), "Missing.so", digest),
            record("b", len(lib), "Plain.so", digest),
            record("c", len(lib), "Stall.so", digest),
            record("d", len(lib), "Error.so", digest),
        ], {"Plain.so": Route(redirect="http://127.0.0.1:%d/Missing.so" % self.peer.port),
            "Stall.so": Route(lib, stall_after=1000),
            "Error.so": Route(lib, status=500)})
        self.assert_refused("Missing.so", says="404")
        self.assert_refused("Plain.so", says='"http"')
        self.assertNotIn("/Missing.so", self.peer.log[-1:])
        started = time.monotonic()
        self.assert_refused("Stall.so", says="too slow")
        self.assertLess(time.monotonic() - started, 20, "the stall was given up")
        self.assert_refused("Error.so", says="500")
        r = self.box.ctl("plugins", "catalogue", "--url", self.untrusted.url, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("certificate", r.stderr.lower())
        # A corrupted catalogue and one with a failure status.
        self.peer.routes["/plugins.dat"] = Route(b"name\r\n12\r\nfile.so")
        r = self.box.ctl("plugins", "catalogue", "--url", self.peer.url, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Recived corupted data.", r.stderr)
        self.peer.routes["/plugins.dat"] = Route(b"oops", status=503)
        r = self.box.ctl("plugins", "catalogue", "--url", self.peer.url, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("503", r.stderr)

    def test_the_catalogue_through_the_proxy_settings(self):
        lib = fixture("none")
        self.serve([record("Every plug-in", len(lib), "Every.so", "sha256=" + sha(lib)),
                    record("No digest", "12", "x.so", "-")])
        r = self.box.ctl("--json", "plugins", "catalogue", "--url", self.peer.url)
        records = json.loads(r.stdout)["records"]
        self.assertEqual(records, [
            {"name": "Every plug-in", "file": "Every.so", "size": len(lib), "sha256": sha(lib)},
            {"name": "No digest", "file": "x.so", "size": 12, "sha256": ""}])
        self.assertEqual(self.proxy.log, [])

        target = "CONNECT 127.0.0.1:%d HTTP/1.1" % self.peer.port
        for use, port, through in (("1", str(self.proxy.port), True), ("1", "0", False)):
            self.proxy.log.clear()
            self.box.ctl("settings", "set", ROOT_KEY, "PROXY_USE", use)
            self.box.ctl("settings", "set", ROOT_KEY, "PROXY_SERVER", "127.0.0.1")
            self.box.ctl("settings", "set", ROOT_KEY, "PROXY_PORT", port)
            self.box.ctl("plugins", "catalogue", "--url", self.peer.url)
            self.assertEqual(self.proxy.log == [target], through, (port, self.proxy.log))
        # Off: the environment's proxy applies, as for every program.
        self.proxy.log.clear()
        self.box.ctl("settings", "set", ROOT_KEY, "PROXY_USE", "0")
        self.box.env["https_proxy"] = "http://127.0.0.1:%d" % self.proxy.port
        try:
            self.box.ctl("plugins", "catalogue", "--url", self.peer.url)
        finally:
            self.box.env.pop("https_proxy")
        self.assertEqual(self.proxy.log, [target])

    def updates(self, check=True):
        r = self.box.ctl("--json", "plugins", "updates", "--url", self.peer.url,
                         "--timeout", "5", check=False)
        if check:
            self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout) if r.stdout else None, r.returncode

    def test_updates_of_libraries_and_archives(self):
        found, _ = self.updates()
        self.assertEqual(found, {"checked": True, "updates": [], "error": ""})
        self.assertEqual(self.peer.log, [], "nothing installed: nothing asked")

        every, untitled = fixture("every"), fixture("untitled")
        pack = tar_gz([("Pack.so", "file", fixture("none")),
                       ("Pack_plugin_/readme.txt", "file", b"first")])
        for file, data in (("Every.so", untitled), ("Bare.so", untitled)):
            with open(os.path.join(self.plugins, file), "wb") as f:
                f.write(data)
        records = [record("Every plug-in", len(every), "Every.so", "sha256=" + sha(every)),
                   record("Pack", len(pack), "Pack.tar.gz", "sha256=" + sha(pack)),
                   record("Bare", len(every), "Bare.so", "v2"),
                   record("Gone", len(every), "Gone.so", "sha256=" + sha(every))]
        self.serve(records, {"Every.so": Route(every), "Pack.tar.gz": Route(pack)})
        self.assertEqual(self.download("Pack.tar.gz").returncode, 0)
        self.peer.log.clear()
        found, _ = self.updates()
        self.assertEqual(found["updates"], [{
            "name": "Every plug-in", "file": "Every.so", "installedSha256": sha(untitled),
            "catalogueSha256": sha(every)}], "the archive it came from is the catalogue's")
        self.assertEqual(self.peer.log, ["/plugins.dat"])

        r = self.download("Every.so")
        self.assertEqual(r.returncode, 1, "an update only with --update")
        r = self.box.ctl("--json", "plugins", "download", "Every.so", "--update", "--url",
                         self.peer.url, check=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(json.loads(r.stdout)["replaced"])
        with open(os.path.join(self.plugins, "Every.so"), "rb") as f:
            self.assertEqual(f.read(), every)

        # A new archive: the library is replaced, the user's data file stays
        # and the new one is added.
        with open(os.path.join(self.plugins, "Pack_plugin_", "readme.txt"), "wb") as f:
            f.write(b"the user's")
        newer = tar_gz([("Pack.so", "file", every),
                        ("Pack_plugin_/readme.txt", "file", b"second"),
                        ("Pack_plugin_/new.txt", "file", b"new")])
        records[1] = record("Pack", len(newer), "Pack.tar.gz", "sha256=" + sha(newer))
        self.serve(records, {"Every.so": Route(every), "Pack.tar.gz": Route(newer)})
        found, _ = self.updates()
        self.assertEqual([u["file"] for u in found["updates"]], ["Pack.tar.gz"])
        self.assertEqual(found["updates"][0]["installedSha256"], sha(fixture("none")))
        r = self.box.ctl("--json", "plugins", "download", "Pack.tar.gz", "--update", "--url",
                         self.peer.url, check=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.plugins, "Pack.so"), "rb") as f:
            self.assertEqual(f.read(), every)
        data = os.path.join(self.plugins, "Pack_plugin_")
        for name, kept in (("readme.txt", b"the user's"), ("new.txt", b"new")):
            with open(os.path.join(data, name), "rb") as f:
                self.assertEqual(f.read(), kept)
        self.assertEqual(self.leftovers(), ["Bare.so", "Every.so", "Pack.so", "Pack_plugin_"])
        found, _ = self.updates()
        self.assertEqual(found["updates"], [])

        for args in (("extra",), ("--url", "http://127.0.0.1/"), ("--timeout", "0")):
            r = self.box.ctl("plugins", "updates", *args, check=False)
            self.assertEqual(r.returncode, 2, args)

        self.peer.routes["/plugins.dat"] = Route(b"oops", status=503)
        found, code = self.updates(check=False)
        self.assertEqual(code, 1)
        self.assertFalse(found["checked"])
        self.assertIn("503", found["error"])

    def test_list_enable_and_disable_load_nothing(self):
        marker = os.path.join(self.box.root, "marker")
        self.box.env["MORNBELL_FIXTURE_MARKER"] = marker
        for name, file in (("no_note", "NoNote.so"), ("abi2", "Abi2.so"), ("every", "Every.so")):
            with open(os.path.join(self.plugins, file), "wb") as f:
                f.write(fixture(name))
        self.box.ctl("plugins", "enable", "NoNote.so")
        self.box.ctl("plugins", "enable", "Every.so")
        self.box.ctl("plugins", "disable", "Every.so")
        listed = json.loads(self.box.ctl("--json", "plugins", "list").stdout)["plugins"]
        by_file = {p["file"]: p for p in listed}
        self.assertEqual([p["file"] for p in listed], ["Abi2.so", "Every.so", "NoNote.so"])
        self.assertTrue(by_file["NoNote.so"]["enabled"])
        self.assertFalse(by_file["NoNote.so"]["loadable"])
        self.assertIn("note", by_file["NoNote.so"]["reason"])
        self.assertEqual(by_file["Abi2.so"]["abi"], 2)
        self.assertFalse(by_file["Every.so"]["enabled"])
        self.assertEqual(by_file["Every.so"]["version"], "1.0")
        self.assertFalse(os.path.exists(marker), "listing ran nothing of a library")
        r = self.box.ctl("plugins", "enable", "../x.so", check=False)
        self.assertEqual(r.returncode, 2)
        self.box.ctl("plugins", "disable", "NoNote.so")
        del self.box.env["MORNBELL_FIXTURE_MARKER"]


if __name__ == "__main__":
    unittest.main(verbosity=2)
