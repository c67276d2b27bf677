"""mornbellctl with a settings store that is full, read-only or damaged.

The full disk is real: a 1 MB tmpfs mounted over the configuration folder
inside a user and mount namespace of our own (no root needed), filled to the
last block after an account was added."""
import json
import os
import shutil
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import BIN, ROOT_KEY, Sandbox  # noqa: E402

CTL = os.path.join(BIN, "mornbellctl")


def ctl(env, *args, stdin=None):
    r = subprocess.run([CTL, *args], env=env, input=stdin, capture_output=True, text=True,
                       timeout=60)
    return {"rc": r.returncode, "out": r.stdout, "err": r.stderr}


def add_account(env, name="a"):
    return ctl(env, "mail", "add-account", "--email", name + "@example.org", "--short-name", name,
               "--server", "127.0.0.1", "--port", "1", "--security", "none",
               "--password-stdin", stdin="secret\n")


def fill(folder):
    """Writes a file until the filesystem has no block left."""
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 4096)
        except OSError:
            pass
        try:
            while True:
                f.write(b"\0")
        except OSError:
            pass


def inside_namespace(mount_point):
    """Runs in the namespace: mounts the tmpfs, fills it, reports results."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mount_point], check=True)
    env = dict(os.environ)
    results = {"added": add_account(env)}
    results["before"] = ctl(env, "--json", "mail", "accounts")
    fill(mount_point)
    st = os.statvfs(mount_point)
    results["free_blocks"] = st.f_bavail
    results["accounts"] = ctl(env, "--json", "mail", "accounts")
    results["get"] = ctl(env, "settings", "get", ROOT_KEY + "\\EmailAccounts",
                         "_Setup_Email_Konto0_sEmail")
    results["set"] = ctl(env, "settings", "set", ROOT_KEY, "x", "y")
    print(json.dumps(results))


class StoreCli(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.store = os.path.join(self.box.env["XDG_CONFIG_HOME"], "Kestrowan",
                                  "settings.sqlite3")

    def tearDown(self):
        self.box.cleanup()

    def accounts(self, r):
        self.assertEqual(r["rc"], 0, r["err"])
        return [a["shortName"] for a in json.loads(r["out"])["accounts"]]

    def test_a_full_disk_still_reads_and_says_why_it_cannot_write(self):
        config = self.box.env["XDG_CONFIG_HOME"]
        os.makedirs(config)
        probe = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "true"],
                               capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no user namespaces here to mount a small filesystem")
        r = subprocess.run(["unshare", "--user", "--map-root-user", "--mount",
                            sys.executable, __file__, "--inside", config],
                           env=self.box.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        got = json.loads(r.stdout)
        self.assertEqual(got["added"]["rc"], 0, got["added"]["err"])
        self.assertEqual(self.accounts(got["before"]), ["a"])
        self.assertEqual(got["free_blocks"], 0)
        self.assertEqual(self.accounts(got["accounts"]), ["a"], "reading needs no room")
        self.assertEqual(got["get"]["rc"], 0, got["get"]["err"])
        self.assertEqual(got["get"]["out"], "a@example.org\n")
        self.assertEqual(got["set"]["rc"], 1)
        self.assertIn("is read-only (No space left on device)", got["set"]["err"])
        self.assertEqual(len(got["set"]["err"].splitlines()), 1)

    def test_a_read_only_store_keeps_its_mode(self):
        self.assertEqual(add_account(self.box.env)["rc"], 0)
        os.chmod(self.store, 0o400)
        self.assertEqual(self.accounts(ctl(self.box.env, "--json", "mail", "accounts")), ["a"])
        r = ctl(self.box.env, "settings", "set", ROOT_KEY, "x", "y")
        self.assertEqual(r["rc"], 1)
        self.assertIn(self.store + " is read-only", r["err"])
        r = add_account(self.box.env, "b")
        self.assertEqual(r["rc"], 1)
        self.assertIn("is read-only", r["err"])
        self.assertEqual(stat.S_IMODE(os.stat(self.store).st_mode), 0o400)
        os.chmod(self.store, 0o600)
        self.assertEqual(ctl(self.box.env, "settings", "set", ROOT_KEY, "x", "y")["rc"], 0)

    def test_a_store_that_cannot_be_opened_is_an_error_not_an_empty_store(self):
        self.assertEqual(add_account(self.box.env)["rc"], 0)
        for suffix in ("-wal", "-shm"):
            if os.path.exists(self.store + suffix):
                os.unlink(self.store + suffix)
        with open(self.store, "wb") as f:
            f.write(b"this is not a database" * 200)
        data = os.path.join(self.box.root, "data")
        os.makedirs(data)
        for args in (["mail", "accounts"], ["--json", "mail", "accounts"],
                     ["mail", "check-all", "--data", data],
                     ["settings", "get", ROOT_KEY, "PATH"]):
            r = ctl(self.box.env, *args)
            self.assertEqual(r["rc"], 1, args)
            self.assertEqual(r["out"], "", args)
            self.assertIn(self.store + " cannot be opened", r["err"], args)

    def test_a_store_in_a_folder_that_cannot_be_made_is_an_error(self):
        env = dict(self.box.env, XDG_CONFIG_HOME="/proc/no-such-folder")
        r = ctl(env, "mail", "accounts")
        self.assertEqual(r["rc"], 1)
        self.assertIn("/proc/no-such-folder/Kestrowan/settings.sqlite3 cannot be opened", r["err"])


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        inside_namespace(sys.argv[2])
        sys.exit(0)
    unittest.main()
