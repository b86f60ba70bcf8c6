#!/usr/bin/python3
"""Runs our program, the inflate-only floor and the peers on the benchmark
files side by side, and prints wall time and peak RSS (median of several runs)
with ratios and the targets. Called by bench/run.sh, which builds and
installs what this needs.

Each program gets one untimed warm-up run whose output is checked (so a
program that fails or reads the wrong number of cells shows as not available
rather than as fast); programs measured only once use that run. Targets
that set our run on one file against our run on another file (time per
row, encrypted against plain) are measured again in pairs, back to back,
each timed run right after an untimed one of the same command.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MEASURE_RUN = None  # set from --tools

# file name -> (data rows, kind, peers measured)
FILES = {
    "rows1m.xlsx": (1000000, "xlsx", True),
    "rows200k.xlsx": (200000, "xlsx", True),
    "rows1m_inline.xlsx": (1000000, "xlsx", False),
    "rows200k_inline.xlsx": (200000, "xlsx", False),
    "rows200k_secret.xlsx": (200000, "encrypted", False),
    "rows65k.xls": (65000, "xls", True),
    "rows10.xlsx": (10, "xlsx", True),
    "rows10.xls": (10, "xls", True),
}


class Result:
    def __init__(self, file, label, role, cmd, rows, runs):
        self.file, self.label, self.role = file, label, role
        self.cmd, self.rows, self.runs = cmd, rows, runs
        self.walls, self.cpus, self.rsss = [], [], []
        self.note = ""
        self.valid = False

    @property
    def ok(self):
        return bool(self.walls) and not self.note

    @property
    def wall(self):
        return statistics.median(self.walls)

    @property
    def cpu(self):
        return statistics.median(self.cpus)

    @property
    def rss(self):
        return statistics.median(self.rsss)

    def add(self, wall, rss, cpu):
        self.walls.append(wall)
        self.rsss.append(rss)
        self.cpus.append(cpu)


def run_once(cmd, out_path, env, timeout):
    """Runs cmd under the measure_run wrapper; returns (wall seconds, peak RSS
    KiB, exit status or "timeout", CPU seconds, stderr text)."""
    with open(out_path, "wb") as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile("r") as res:
        subprocess.run([MEASURE_RUN, res.name, str(int(timeout))] + cmd, stdout=out, stderr=err,
                       stdin=subprocess.DEVNULL, env=env, check=True)
        secs, rss, code, cpu = res.read().split()
        err.seek(0)
        code = code if code == "timeout" else int(code)
        return float(secs), int(rss), code, float(cpu), err.read().decode("utf-8", "replace")


def validate(role, rows, out_path, code, stderr):
    """Returns "" when the output is plausible, else the reason."""
    if code == "timeout":
        return "timed out"
    first_err = (stderr.strip().splitlines() or [""])[0][:60]
    if role == "check":
        with open(out_path, "rb") as f:
            lines = f.read().decode("utf-8", "replace").splitlines()
        if code not in (0, 1):
            errors = [l[6:66] for l in lines if l.startswith("ERROR\t")]
            return "exit %s: %s" % (code, errors[0] if errors else first_err)
        if any(l.startswith("ERROR\t") for l in lines) or not lines or not lines[-1].startswith("MSG\t"):
            return "no final message: %s" % (lines[-1][:60] if lines else first_err)
        return ""
    if code != 0:
        return "exit %s: %s" % (code, first_err)
    if role == "dump":
        with open(out_path, "rb") as f:
            n = sum(1 for _ in f)
        return "" if n == rows + 1 else "printed %d lines, expected %d" % (n, rows + 1)
    if role == "peer":
        with open(out_path, "rb") as f:
            words = f.read().split()
        want = 3 * (rows + 1)
        got = int(words[1]) if len(words) > 1 and words[0] == b"cells" else -1
        return "" if got == want else "read %d cells, expected %d" % (got, want)
    return ""


def warm_up(res, env, timeout, log):
    """Runs once with the output checked; programs measured once keep it."""
    log("  %-20s %-28s" % (res.file, res.label))
    if not os.path.exists(res.cmd[0]):
        res.note = "not available (%s not built)" % os.path.basename(res.cmd[0])
        log(" %s\n" % res.note)
        return
    tmp = tempfile.NamedTemporaryFile(delete=False)
    tmp.close()
    try:
        wall, rss, code, cpu, stderr = run_once(res.cmd, tmp.name, env, timeout)
        why = validate(res.role, res.rows, tmp.name, code, stderr)
    finally:
        os.unlink(tmp.name)
    if why:
        res.note = "not available (%s)" % why
        log(" %s\n" % res.note)
        return
    res.valid = True
    if res.runs <= 1:
        res.add(wall, rss, cpu)
    log(" %.3f s  %.1f MiB\n" % (wall, rss / 1024))


def balanced_orders(n):
    """Orders of n programs in which each program comes right after every
    other one equally often (a Williams design): n orders for an even n,
    2n for an odd one (each order and its reverse)."""
    first, lo, hi = [0], 1, n - 1
    while len(first) < n:
        first.append(lo)
        lo += 1
        if len(first) < n:
            first.append(hi)
            hi -= 1
    orders = [[(x + k) % n for x in first] for k in range(n)]
    if n % 2:
        orders += [order[::-1] for order in orders]
    return orders


def measure_all(results, env, timeout, log):
    """Timed runs in rounds, every program once per round, so that a change
    of load on the shared machine hits all programs alike. Within a file the
    order changes every round so that each program follows each of the
    others equally often: the run after a large process (a peer, the floor)
    finds the caches and fresh memory in a different state than the others
    (on this kind of machine fresh memory costs up to three times as much
    right after a large process has freed its own), and no program should
    always take that place. Turning one fixed order by one place each round
    would not do: every program would still always follow the same one."""
    rounds = max([r.runs for r in results if r.valid and r.runs > 1] or [0])
    groups = []
    for r in results:
        if groups and groups[-1][0].file == r.file:
            groups[-1].append(r)
        else:
            groups.append([r])
    for k in range(rounds):
        log("  round %d of %d\n" % (k + 1, rounds))
        order = []
        for g in groups:
            orders = balanced_orders(len(g))
            order += [g[i] for i in orders[k % len(orders)]]
        for r in order:
            if not r.valid or r.runs <= 1 or k >= r.runs or r.note:
                continue
            wall, rss, code, cpu, _ = run_once(r.cmd, os.devnull, env, timeout)
            if code not in (0, 1):
                r.note = "not available (run failed: %s)" % code
                continue
            r.add(wall, rss, cpu)


def measure_pairs(a, b, pairs, env, timeout, log):
    """Runs a and b back to back, pairs times, the first of the two turning
    each pair; returns their medians (wall, cpu) or None. For targets that
    compare two of our own runs on different files: in the rounds each file's
    runs follow that file's own programs (the 1M file's often a 228 MB floor
    process, the 200k file's a 47 MB one), and what a machine has just freed
    changes what fresh memory costs. Each timed run comes right after an
    untimed run of the same command, so that each finds what a run of its
    own kind leaves: timed right after each other, the smaller of two runs
    would always find the memory the larger one had just freed, and the
    larger one only what the smaller one had (on this kind of machine the
    1M run then took up to 1.24 times the time per row of the 200k run,
    against 0.91 times when each followed itself)."""
    if not (a and b and a.valid and b.valid and not a.note and not b.note):
        return None
    log("  pairs: %s / %s, %d pairs\n" % (a.file, b.file, pairs))
    got = {id(a): ([], []), id(b): ([], [])}
    for k in range(pairs):
        for r in ((a, b) if k % 2 == 0 else (b, a)):
            run_once(r.cmd, os.devnull, env, timeout)
            wall, _, code, cpu, _ = run_once(r.cmd, os.devnull, env, timeout)
            if code not in (0, 1):
                return None
            got[id(r)][0].append(wall)
            got[id(r)][1].append(cpu)
    med = lambda r: (statistics.median(got[id(r)][0]), statistics.median(got[id(r)][1]))
    return med(a), med(b)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True, help="personnel-checker")
    ap.add_argument("--tools", required=True, help="folder of measure_run, floor_inflate and read_freexl")
    ap.add_argument("--peers", required=True, help="folder holding node_modules/xlsx")
    ap.add_argument("--data", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--slow-runs", type=int, default=1, help="runs of the peers on the 1M file")
    ap.add_argument("--quick", action="store_true", help="skip the peers on the 1M file")
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("--files", default="", help="comma-separated subset of the files")
    ap.add_argument("--no-peers", action="store_true", help="measure only ours and the floor")
    ap.add_argument("--fast-peers", action="store_true", help="of the peers, measure only libfreexl")
    args = ap.parse_args()
    global MEASURE_RUN
    MEASURE_RUN = os.path.join(args.tools, "measure_run")

    env = dict(os.environ, PEERS_DIR=os.path.abspath(args.peers), LC_ALL="C.UTF-8")
    py = "/usr/bin/python3"
    node = shutil.which("node") or "node"
    cfg = os.path.join(args.data, "Config.ini")
    log = lambda s: (sys.stderr.write(s), sys.stderr.flush())

    results = []
    only = [f for f in args.files.split(",") if f]
    for name, (rows, kind, with_peers) in FILES.items():
        if only and name not in only:
            continue
        path = os.path.join(args.data, name)
        big = rows >= 1000000
        small = rows <= 10
        # Short runs take twice as many turns: against a run of a few
        # milliseconds the machine's noise is large, and the turns are cheap.
        runs = args.runs if big else args.runs * 2
        plan = []
        if kind == "encrypted":
            # Only ours: the same package as rows200k.xlsx, encrypted.
            pw = ["--password-file", os.path.join(args.data, "password.txt")]
            results.append(Result(name, "ours: check --tsv", "check",
                                  [args.exe, "check", "--config", cfg, "--tsv"] + pw + [path], rows, runs))
            continue
        if kind == "xlsx":
            plan.append(("floor (inflate only)", "floor", [os.path.join(args.tools, "floor_inflate"), path], runs))
        plan.append(("ours: check --tsv", "check", [args.exe, "check", "--config", cfg, "--tsv", path], runs))
        plan.append(("ours: dump", "dump", [args.exe, "dump", path], runs))
        peer_runs = args.slow_runs if big else (runs if small else max(3, args.runs // 2 + 1))
        if with_peers and not (big and args.quick) and not args.no_peers:
            if kind == "xls":
                plan.append(("libfreexl (C)", "peer", [os.path.join(args.tools, "read_freexl"), path], runs))
            if not args.fast_peers:
                if kind == "xls":
                    plan.append(("xlrd (Python)", "peer", [py, os.path.join(HERE, "peers", "read_xlrd.py"), path], peer_runs))
                else:
                    plan.append(("openpyxl read-only (Python)", "peer", [py, os.path.join(HERE, "peers", "read_openpyxl.py"), path], peer_runs))
                plan.append(("npm xlsx (node)", "peer", [node, os.path.join(HERE, "peers", "read_sheetjs.js"), path], peer_runs))
        for label, role, cmd, n in plan:
            results.append(Result(name, label, role, cmd, rows, n))
    for r in results:
        warm_up(r, env, args.timeout, log)
    measure_all(results, env, args.timeout, log)

    def find(file, role, label=None):
        for r in results:
            if r.file == file and r.role == role and (label is None or r.label == label):
                return r
        return None

    # Our run on one file against our run on another file: measured again
    # in pairs (see measure_pairs). Programs on the same file take turns in
    # the rounds already.
    paired = {}
    for key, a, b in (
            ("rows shared", find("rows1m.xlsx", "check"), find("rows200k.xlsx", "check")),
            ("rows inline", find("rows1m_inline.xlsx", "check"), find("rows200k_inline.xlsx", "check")),
            ("encrypted", find("rows200k_secret.xlsx", "check"), find("rows200k.xlsx", "check"))):
        # A median of few pairs moves with the machine's noise: at least 11
        # pairs, and twice as many where both files are below a million rows
        # (their runs are short), as in the rounds.
        pairs = max(2 * args.runs + 1, 11)
        got = measure_pairs(a, b, pairs if key != "encrypted" else 2 * pairs - 1, env, args.timeout, log)
        if got:
            paired[key] = got

    # The table.
    print()
    print("%-20s %-28s %4s %9s %9s %9s %9s  %s" % ("file", "program", "runs", "wall s", "min s", "cpu s",
                                                  "peak MiB", "ratio of wall (of cpu)"))
    print("-" * 110)
    last = None
    for r in results:
        if last and r.file != last:
            print()
        last = r.file
        if not r.ok:
            print("%-20s %-28s %4s %9s %9s %9s %9s  %s" % (r.file, r.label, "-", "-", "-", "-", "-", r.note))
            continue
        ratio = ""
        floor = find(r.file, "floor")
        ours = find(r.file, "check")
        if r.role in ("check", "dump") and floor and floor.ok:
            ratio = "ours/floor %.2f (cpu %.2f)" % (r.wall / floor.wall, r.cpu / floor.cpu)
        elif r.role == "peer" and ours and ours.ok:
            ratio = "peer/ours(check) %.2f (cpu %.2f)" % (r.wall / ours.wall, r.cpu / ours.cpu)
        print("%-20s %-28s %4d %9.4f %9.4f %9.4f %9.1f  %s" % (
            r.file, r.label, len(r.walls), r.wall, min(r.walls), r.cpu, r.rss / 1024, ratio))

    # The targets.
    print()
    print("Targets")
    print("-" * 110)

    def target(text, value, ok):
        verdict = "n/a " if ok is None else ("PASS" if ok else "FAIL")
        print("  [%s] %-66s %s" % (verdict, text, value))

    for big, shape in (("rows1m.xlsx", "shared strings"), ("rows1m_inline.xlsx", "inline strings")):
        floor = find(big, "floor")
        for role, limit in (("check", 1.2), ("dump", 1.1)):
            text = "%s of 1M-row .xlsx (%s) within %.1fx the inflate floor" % (role, shape, limit)
            r = find(big, role)
            if r and r.ok and floor and floor.ok:
                q = r.wall / floor.wall
                target(text, "%.2fx (cpu %.2fx)" % (q, r.cpu / floor.cpu), q <= limit)
            else:
                target(text, "not available", None)
    r, fx = find("rows65k.xls", "check"), find("rows65k.xls", "peer", "libfreexl (C)")
    if r and r.ok and fx and fx.ok:
        q = fx.wall / r.wall
        target("check of 65k-row .xls at least 3x faster than libfreexl",
               "%.2fx faster (cpu %.2fx)" % (q, fx.cpu / r.cpu), q >= 3)
    else:
        target("check of 65k-row .xls at least 3x faster than libfreexl", "not available", None)
    r, r2 = find("rows200k_secret.xlsx", "check"), find("rows200k.xlsx", "check")
    if r and r2 and r.ok and r2.ok and "encrypted" in paired:
        (w, _), (w2, _) = paired["encrypted"]
        target("check of encrypted 200k-row .xlsx within 1.3x the unencrypted one",
               "%.2fx (pairs: %.3f s vs %.3f s; rounds %.2fx)" % (w / w2, w, w2, r.wall / r2.wall), w <= 1.3 * w2)
    else:
        target("check of encrypted 200k-row .xlsx within 1.3x the unencrypted one", "not available", None)
    r = find("rows1m.xlsx", "check")
    if r and r.ok:
        target("peak RSS of check on 1M-row .xlsx below 150 MB", "%.0f MB" % (r.rss * 1024 / 1e6), r.rss * 1024 < 150e6)
    else:
        target("peak RSS of check on 1M-row .xlsx below 150 MB", "not available", None)
    for big, small in (("rows1m.xlsx", "rows200k.xlsx"), ("rows1m_inline.xlsx", "rows200k_inline.xlsx")):
        r, r2 = find(big, "check"), find(small, "check")
        key = "rows shared" if big == "rows1m.xlsx" else "rows inline"
        if r and r.ok and r2 and r2.ok and key in paired:
            (w, _), (w2, _) = paired[key]
            t = (w / r.rows) / (w2 / r2.rows)
            rounds = (r.wall / r.rows) / (r2.wall / r2.rows)
            m = (r.rss / r.rows) / (r2.rss / r2.rows)
            target("time per row of check, %s / %s, within 1.1x" % (big, small),
                   "%.2fx (pairs: %.3f s vs %.3f s; rounds %.2fx)" % (t, w, w2, rounds), t <= 1.1)
            target("memory per row of check, %s / %s, within 1.1x" % (big, small), "%.2fx" % m, m <= 1.1)
        else:
            target("time and memory per row of check, %s / %s" % (big, small), "not available", None)
    r, fx = find("rows10.xls", "check"), find("rows10.xls", "peer", "libfreexl (C)")
    if r and r.ok and fx and fx.ok:
        q = r.wall / fx.wall
        target("start-up: check of rows10.xls no slower than libfreexl",
               "%.2fx its time (%.1f ms against %.1f ms)" % (q, r.wall * 1000, fx.wall * 1000), q <= 1.0)
    else:
        target("start-up: check of rows10.xls no slower than libfreexl", "not available", None)
    r = find("rows10.xlsx", "check")
    if r and r.ok:
        target("start-up: check of rows10.xlsx under 20 ms",
               "%.1f ms (cpu %.1f ms)" % (r.wall * 1000, r.cpu * 1000), r.wall < 0.020)
    else:
        target("start-up: check of rows10.xlsx under 20 ms", "not available", None)
    print()
    print("Medians of runs taken in rounds (each program once per round), of pairs where a target says so;")
    print("the machine is shared, so trust ratios over seconds. Load average at the end: %s"
          % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
