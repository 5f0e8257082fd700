#!/usr/bin/env python3
"""Measures what Velmora costs while it only shows its Clock page, beside a minimal Qt clock
and tty-clock, all in one run.

  idle.py measure --velmora BIN --minimal BIN [--seconds S] [--starts N] [--cpus LIST]
                  [--only qt,offscreen,terminal]
  idle.py exec STAMPFILE COMMAND [ARGS...]   (used by measure: stamps the exec, then execs)

Per program: CPU seconds per minute (every thread's on-CPU time from schedstat), context
switches per second (voluntary + involuntary, all threads), peak RSS (VmHWM), and the median
time from exec to the first frame over N starts. The first frame is what the program writes
to the descriptor named by VELMORA_FIRST_FRAME_FD ("frame <CLOCK_MONOTONIC ns>"); tty-clock
has no such report. The idle figures are taken after the first frame and a settling pause,
over S seconds, so start-up work is reported on its own; the two programs of one display
idle side by side, one display after the other.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SETTLE_SECONDS = 2.0
FRAME_TIMEOUT = 20.0


def exec_stamped(stamp, command):
    fd = os.open(stamp, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    os.set_inheritable(fd, True)
    env = dict(os.environ, VELMORA_FIRST_FRAME_FD=str(fd))
    # What this wrapper spent before the exec is left out of the program's start-up.
    with open("/proc/self/schedstat") as f:
        spent = int(f.read().split()[0])
    os.write(fd, b"exec %d %d %d\n" % (os.getpid(), time.monotonic_ns(), spent))
    os.execvpe(command[0], command, env)


def read_stamp(stamp):
    pid = start = frame = None
    spent = 0
    try:
        with open(stamp) as f:
            for line in f:
                words = line.split()
                if words[:1] == ["exec"] and len(words) == 4:
                    pid, start, spent = int(words[1]), int(words[2]), int(words[3])
                elif words[:1] == ["frame"] and len(words) == 2:
                    frame = int(words[1])
    except FileNotFoundError:
        pass
    return pid, start, frame, spent


def wait_stamp(stamp, want_frame, proc, timeout=FRAME_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc and proc.poll() is not None:
            raise RuntimeError(f"{stamp}: the program ended with status {proc.returncode} before its first frame")
        pid, start, frame, spent = read_stamp(stamp)
        if pid and (frame or not want_frame):
            return pid, start, frame, spent
        time.sleep(0.002)
    raise RuntimeError(f"no {'first frame' if want_frame else 'start'} in {stamp} after {timeout} s")


def threads(pid):
    """tid -> (on-CPU ns, context switches) for every live thread of pid."""
    out = {}
    base = f"/proc/{pid}/task"
    try:
        tids = os.listdir(base)
    except FileNotFoundError:
        return out
    for tid in tids:
        try:
            with open(f"{base}/{tid}/schedstat") as f:
                cpu = int(f.read().split()[0])
            switches = 0
            with open(f"{base}/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
            continue
        out[int(tid)] = (cpu, switches)
    return out


def peak_rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return None


class Account:
    """Totals of one process's threads from a starting point on; a thread that ends keeps the
    last figures seen for it."""

    def __init__(self, pid):
        self.pid = pid
        self.base = threads(pid)
        self.last = dict(self.base)
        self.start = time.monotonic()
        self.end = self.start

    def sample(self):
        self.last.update(threads(self.pid))
        self.end = time.monotonic()

    def totals(self):
        cpu = sum(c - self.base.get(t, (0, 0))[0] for t, (c, _) in self.last.items())
        switches = sum(s - self.base.get(t, (0, 0))[1] for t, (_, s) in self.last.items())
        return cpu, switches, self.end - self.start


def stop(pid, timeout=3.0):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                return
        except ChildProcessError:
            if not os.path.exists(f"/proc/{pid}"):
                return
        time.sleep(0.01)
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


class Xvfb:
    def __init__(self, work, cpus):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "ab"),
            preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start (see xvfb.log)")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        self.pid = self.proc.pid

    def close(self):
        self.proc.terminate()
        self.proc.wait()


class Tmux:
    def __init__(self, work, name):
        self.socket = os.path.join(work, f"tmux-{name}")
        self.pid = None

    def run(self, command, cwd):
        subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", "new-session", "-d", "-x", "100",
                        "-y", "30", "-c", cwd, command], check=True)
        out = subprocess.run(["tmux", "-S", self.socket, "display-message", "-p", "#{pid}"],
                             capture_output=True, text=True, check=True)
        self.pid = int(out.stdout.strip())

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], stderr=subprocess.DEVNULL)
        self.pid = None


class Subject:
    """One program in one display: how to start it under the stamping wrapper, and its figures."""

    def __init__(self, name, command, kind, work, cpus, server=None, hooked=True):
        self.name, self.command, self.kind, self.work = name, command, kind, work
        self.cpus, self.server, self.hooked = cpus, server, hooked
        self.frames_ms = []
        self.account = self.server_account = None
        self.rss_kb = None
        self.starts = 0
        self.proc = None
        self.pid = None
        self.startup_cpu = None

    def wrapped(self, stamp):
        pin = ["taskset", "-c", ",".join(map(str, sorted(self.cpus)))] if self.cpus else []
        return pin + [sys.executable, os.path.abspath(__file__), "exec", stamp] + self.command

    def launch(self):
        self.starts += 1
        stamp = os.path.join(self.work, f"{self.name}.{self.starts}.stamp")
        cwd = os.path.join(self.work, self.name)
        os.makedirs(cwd, exist_ok=True)
        if self.kind == "tmux":
            self.server.run(" ".join(map(shlex_quote, self.wrapped(stamp))), cwd)
            self.proc = None
        else:
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
            env["XDG_RUNTIME_DIR"] = self.work
            if self.kind == "xvfb":
                env.update(QT_QPA_PLATFORM="xcb", DISPLAY=self.server.display)
            else:
                env.update(QT_QPA_PLATFORM="offscreen")
            self.proc = subprocess.Popen(self.wrapped(stamp), env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL,
                                         stderr=open(os.path.join(self.work, f"{self.name}.log"), "ab"))
        pid, start, frame, self.spent = wait_stamp(stamp, self.hooked, self.proc)
        self.pid = pid
        if frame:
            self.frames_ms.append((frame - start) / 1e6)
        return pid

    def end(self):
        if self.kind == "tmux":
            self.server.close()
        elif self.proc:
            stop(self.proc.pid)
        self.proc = self.pid = None


def shlex_quote(word):
    import shlex
    return shlex.quote(word)


def measure(args):
    cpus = set(int(c) for part in args.cpus.split(",") if part for c in expand(part)) if args.cpus else None
    args.velmora, args.minimal = os.path.abspath(args.velmora), os.path.abspath(args.minimal)
    work = tempfile.mkdtemp(prefix="velmora-idle-")
    only = set(args.only.split(","))
    servers, subjects = [], []
    load_before = os.getloadavg()
    try:
        if "qt" in only:
            for name, command in (("velmora", [args.velmora, "--display", "qt"]), ("minimal", [args.minimal])):
                x = Xvfb(work, cpus)
                servers.append(x)
                subjects.append(Subject(f"{name}-xvfb", command, "xvfb", work, cpus, x))
        if "offscreen" in only:
            subjects.append(Subject("velmora-offscreen", [args.velmora, "--display", "qt"], "offscreen", work, cpus))
            subjects.append(Subject("minimal-offscreen", [args.minimal], "offscreen", work, cpus))
        if "terminal" in only:
            if not shutil.which("tty-clock"):
                raise RuntimeError("tty-clock is not installed (Debian package tty-clock)")
            subjects.append(Subject("velmora-terminal", [args.velmora, "--display", "terminal"], "tmux", work,
                                    cpus, Tmux(work, "velmora")))
            subjects.append(Subject("tty-clock", ["tty-clock", "-s", "-c"], "tmux", work, cpus,
                                    Tmux(work, "ttyclock"), hooked=False))

        # Start-up: each program started and stopped N times, in turns.
        for _ in range(args.starts):
            for s in subjects:
                if s.hooked:
                    s.launch()
                    time.sleep(0.3)
                    s.end()
                    time.sleep(0.2)

        # Idle: one display at a time, each program started once more beside its yardstick and
        # left alone. Programs of the other displays running meanwhile change what the two
        # cost, and not by the same amount.
        for pair in (subjects[i:i + 2] for i in range(0, len(subjects), 2)):
            idle(pair, args.seconds)
    finally:
        for s in subjects:
            if s.pid:
                s.end()
        for x in servers:
            x.close()
        if sys.exc_info()[0] is not None:
            print(f"idle.py: logs kept in {work}", file=sys.stderr)
    load_after = os.getloadavg()
    report(subjects, args, load_before, load_after, cpus)
    shutil.rmtree(work, ignore_errors=True)
    return 0 if all(ok for _, ok in checks(subjects)) else 1


def idle(pair, seconds):
    for s in pair:
        pid = s.launch()
        if not s.hooked:
            time.sleep(1.0)
        time.sleep(SETTLE_SECONDS)
        s.startup_cpu = (sum(c for c, _ in threads(pid).values()) - s.spent) / 1e9
        s.account = Account(pid)
        server_pid = s.server.pid if s.server else None
        s.server_account = Account(server_pid) if server_pid else None
    running = list(pair)
    while running:
        time.sleep(0.5)
        for s in list(running):
            s.account.sample()
            if s.server_account:
                s.server_account.sample()
            if s.account.end - s.account.start >= seconds:
                s.rss_kb = peak_rss_kb(s.pid)
                s.end()
                running.remove(s)


def expand(part):
    if "-" in part:
        low, high = part.split("-")
        return range(int(low), int(high) + 1)
    return [int(part)]


def figures(s):
    cpu_ns, switches, seconds = s.account.totals()
    server = None
    if s.server_account:
        server_ns, _, server_seconds = s.server_account.totals()
        server = server_ns / 1e9 * 60 / server_seconds
    return {
        "cpu": cpu_ns / 1e9 * 60 / seconds,
        "switches": switches / seconds,
        "rss": s.rss_kb / 1024 if s.rss_kb else float("nan"),
        "frame": statistics.median(s.frames_ms) if s.frames_ms else None,
        "server": server,
        "startup": s.startup_cpu,
        "seconds": seconds,
    }


def checks(subjects):
    by = {s.name: figures(s) for s in subjects}
    out = []
    for display in ("xvfb", "offscreen"):
        v, m = by.get(f"velmora-{display}"), by.get(f"minimal-{display}")
        if v and m:
            out.append((f"{display}: CPU {v['cpu'] / m['cpu']:.2f}x the minimal clock's (<= 1.0)", v["cpu"] <= m["cpu"]))
            out.append((f"{display}: {v['switches']:.2f} context switches/s (<= 8)", v["switches"] <= 8))
            out.append((f"{display}: RSS {v['rss'] - m['rss']:+.1f} MB beside the minimal clock's (<= +6)",
                        v["rss"] <= m["rss"] + 6))
            out.append((f"{display}: first frame {v['frame'] / m['frame']:.2f}x the minimal clock's (<= 1.2)",
                        v["frame"] <= 1.2 * m["frame"]))
    v, t = by.get("velmora-terminal"), by.get("tty-clock")
    if v and t:
        ratio = v["cpu"] / t["cpu"] if t["cpu"] else float("inf")
        out.append((f"terminal: CPU {ratio:.2f}x tty-clock's (<= 4)", ratio <= 4))
        out.append((f"terminal: RSS {v['rss']:.1f} MB (<= 8)", v["rss"] <= 8))
        out.append((f"terminal: first frame {v['frame']:.1f} ms after exec (<= 20)", v["frame"] <= 20))
    return out


def report(subjects, args, load_before, load_after, cpus):
    def cell(value, form):
        return "-" if value is None else format(value, form)

    print(f"idle {args.seconds:g} s per program after a {SETTLE_SECONDS:g} s pause; first frame: median of "
          f"{args.starts} starts; {os.cpu_count()} CPUs"
          + (f", pinned to {','.join(map(str, sorted(cpus)))}" if cpus else "")
          + f"; load average {load_before[0]:.2f} before, {load_after[0]:.2f} after")
    header = ("program", "CPU s/min", "ctx sw/s", "peak RSS MB", "first frame ms", "start-up CPU s",
              "server CPU s/min")
    rows = []
    for s in subjects:
        f = figures(s)
        rows.append((s.name, cell(f["cpu"], ".4f"), cell(f["switches"], ".2f"), cell(f["rss"], ".1f"),
                     cell(f["frame"], ".1f"), cell(f["startup"], ".3f"), cell(f["server"], ".4f")))
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(c.ljust(widths[0]) if i == 0 else c.rjust(widths[i]) for i, c in enumerate(r)))
    print("(server: the Xvfb or tmux server that shows the program)")
    for text, ok in checks(subjects):
        print(f"{'ok  ' if ok else 'MISS'} {text}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="what", required=True)
    m = sub.add_parser("measure")
    m.add_argument("--velmora", required=True)
    m.add_argument("--minimal", required=True)
    m.add_argument("--seconds", type=float, default=60)
    m.add_argument("--starts", type=int, default=11)
    m.add_argument("--cpus", default="")
    m.add_argument("--only", default="qt,offscreen,terminal")
    if sys.argv[1:2] == ["exec"] and len(sys.argv) > 3:
        exec_stamped(sys.argv[2], sys.argv[3:])
    return measure(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
