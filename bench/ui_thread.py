"""CPU time of a running program's UI thread (its main thread, whose id is
the process id), read from /proc, and a wait until that thread is idle."""
import os
import time


def ui_cpu(pid):
    """Seconds the main thread has run, from schedstat (nanoseconds) where
    the kernel keeps it, else from stat (clock ticks)."""
    try:
        with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
            return int(f.read().split()[0]) / 1e9
    except (FileNotFoundError, IndexError, ValueError):
        with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_idle(pid, quiet=1.0, slack=0.005, timeout=600, step=0.02, window=0.1, share=0.2):
    """Waits until the UI thread ran less than `slack` seconds over `quiet`
    seconds. Returns the monotonic time at which it was last busy: the end of
    the last `window` seconds in which it ran more than `share` of the time
    (the start, when it never was)."""
    start = time.monotonic()
    samples = [(start, ui_cpu(pid))]
    last_busy = start
    while time.monotonic() - start < timeout:
        time.sleep(step)
        now, cpu = time.monotonic(), ui_cpu(pid)
        samples.append((now, cpu))
        back = next((s for s in reversed(samples) if now - s[0] >= window), samples[0])
        if now > back[0] and (cpu - back[1]) / (now - back[0]) > share:
            last_busy = now
        while len(samples) > 1 and now - samples[1][0] >= max(quiet, window):
            samples.pop(0)
        first = next(s for s in samples if now - s[0] <= quiet + step)
        if now - start >= quiet and cpu - first[1] < slack:
            return last_busy
    raise RuntimeError("the UI thread did not become idle within %d s" % timeout)
