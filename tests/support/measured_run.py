"""A program run under /usr/bin/time -v: its wall time, CPU time, peak
memory and output, for the benchmarks."""
import re
import subprocess
from collections import namedtuple

Measured = namedtuple("Measured", "seconds cpu rss stdout")


def measure(argv, env=None, timeout=None):
    """Runs `argv`; raises with its error output when it fails."""
    r = subprocess.run(["/usr/bin/time", "-v", *argv], env=env, capture_output=True, text=True,
                       timeout=timeout)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (argv[0], r.stderr[-2000:]))
    h, m, s = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)",
                        r.stderr).groups()
    seconds = int(h or 0) * 3600 + int(m) * 60 + float(s)
    cpu = (float(re.search(r"User time \(seconds\): ([\d.]+)", r.stderr).group(1)) +
           float(re.search(r"System time \(seconds\): ([\d.]+)", r.stderr).group(1)))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))
    return Measured(seconds, cpu, rss, r.stdout)


def timed(argv, env=None):
    """Wall seconds and peak memory in KB."""
    m = measure(argv, env)
    return m.seconds, m.rss
