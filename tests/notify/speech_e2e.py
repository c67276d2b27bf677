"""Speech of the assistant characters through mornbellctl assistant say,
measured with sox: lengths fit the texts, whisper is clearly quieter, think
writes no sound, and a long text is spoken whole."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from mornbell_env import BIN, Sandbox  # noqa: E402

SHORT = "You have new mail!"
LONG = "Sorry to disturb you, but new mail has arrived. " * 4


class Speech(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.out = tempfile.mkdtemp(dir=self.box.root)

    def tearDown(self):
        self.box.cleanup()

    def say(self, text, mode, name):
        wav = os.path.join(self.out, name)
        r = self.box.ctl("--json", "assistant", "say", text, "--mode", mode, "--wav", wav)
        return json.loads(r.stdout), wav

    def seconds(self, wav):
        return float(subprocess.run(["sox", "--i", "-D", wav], capture_output=True, text=True,
                                    check=True).stdout)

    def rms(self, wav):
        r = subprocess.run(["sox", wav, "-n", "stat"], capture_output=True, text=True)
        line = [l for l in r.stderr.splitlines() if l.startswith("RMS     amplitude")][0]
        return float(line.split(":")[1])

    def test_lengths_volume_and_think(self):
        short, short_wav = self.say(SHORT, "speak", "short.wav")
        long_, long_wav = self.say(LONG, "speak", "long.wav")
        whisper, whisper_wav = self.say(LONG, "whisper", "whisper.wav")
        self.assertEqual(short["voice"], "en")
        self.assertEqual(whisper["voice"], "en+whisper")
        # About a second for the short text, many for the long one.
        self.assertTrue(0.6 < self.seconds(short_wav) < 3, self.seconds(short_wav))
        self.assertGreater(self.seconds(long_wav), 4 * self.seconds(short_wav))
        self.assertAlmostEqual(self.seconds(long_wav) * 1000, long_["ms"], delta=5)
        self.assertLess(self.rms(whisper_wav), self.rms(long_wav) / 2,
                        "whisper is clearly quieter")
        think, think_wav = self.say(LONG, "think", "think.wav")
        self.assertEqual(think["ms"], 0)
        self.assertFalse(os.path.exists(think_wav), "think writes no sound")

    def test_long_text_is_spoken_whole(self):
        # Far beyond any old 4000-character wrapper.
        words = " ".join(["bell"] * 1200)
        spoken, wav = self.say(words, "whisper", "many.wav")
        self.assertGreater(len(words), 5000)
        self.assertGreater(self.seconds(wav), 100, "every word was spoken")

    def test_markup_is_read_as_text(self):
        plain, plain_wav = self.say("one two", "speak", "plain.wav")
        marked, marked_wav = self.say("<speak>one two</speak>%s%d", "speak", "marked.wav")
        self.assertGreater(self.seconds(marked_wav), self.seconds(plain_wav))


if __name__ == "__main__":
    unittest.main()
