"""mornbellctl mail decode and mail folders."""
import json
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import BINARY_DIR, Sandbox  # noqa: E402

RECORDS = os.path.join(BINARY_DIR, "fixtures", "mailfile")


class MailCli(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()

    def tearDown(self):
        self.box.cleanup()

    def test_bad_arguments_exit_2_with_one_line(self):
        for args in (["mail"], ["mail", "frob"], ["mail", "decode"],
                     ["mail", "decode", "a", "b"], ["mail", "folders", "--data"],
                     ["mail", "folders", "../x", "--data", "/tmp"]):
            r = self.box.ctl(*args, check=False)
            self.assertEqual(r.returncode, 2, args)
            self.assertEqual(r.stdout, "", args)
            self.assertEqual(len(r.stderr.strip().splitlines()), 1, (args, r.stderr))
        r = self.box.ctl("mail", "decode", "/no/such/file", check=False)
        self.assertEqual(r.returncode, 1)

    def test_folders_and_a_stored_record(self):
        data = self.box.path("data")
        trash = os.path.join(data, "email_messages", "ZQ_trash")
        os.makedirs(trash)
        shutil.copy(os.path.join(RECORDS, "short.zq_mail"), trash)
        os.makedirs(os.path.join(data, "email_messages", "USER_Friends"))
        got = json.loads(self.box.ctl("--json", "mail", "folders", "--data", data).stdout)
        self.assertEqual([(f["name"], f["count"]) for f in got["folders"]],
                         [("ZQ_sent", 0), ("ZQ_trash", 1), ("ZQ_spam", 0),
                          ("USER_Friends", 0)])
        self.assertEqual(got["folders"][3]["shown"], "Friends")
        listed = json.loads(self.box.ctl("--json", "mail", "folders", "ZQ_trash", "--data",
                                         data).stdout)
        self.assertEqual(listed["messages"][0]["subject"], "hi")
        self.assertEqual(listed["messages"][0]["account"], "home")
        decoded = json.loads(self.box.ctl("--json", "mail", "decode",
                                          os.path.join(trash, "short.zq_mail")).stdout)
        self.assertEqual(decoded["headers"]["subject"], "hi")
        self.assertEqual(decoded["text"], "body\r\n")
        self.assertIsNone(decoded["html"])

    def test_a_folder_that_does_not_exist_is_an_error(self):
        data = self.box.path("data")
        os.makedirs(os.path.join(data, "email_messages", "USER_Friends"))
        r = self.box.ctl("mail", "folders", "USER_Nobody", "--data", data, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertIn("USER_Nobody", r.stderr)
        for folder in ("USER_Friends", "ZQ_sent"):
            got = self.box.ctl("--json", "mail", "folders", folder, "--data", data)
            self.assertEqual(json.loads(got.stdout)["messages"], [], folder)


if __name__ == "__main__":
    unittest.main()
