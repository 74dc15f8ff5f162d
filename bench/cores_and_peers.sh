#!/bin/sh
# tessgrid against the CPUs it is given, in one run: the most threads and the
# wall times under taskset on two CPUs, under a CPU quota of two CPUs and on
# every CPU (threads_seen.py); core_scaling.py; peers.py on two CPUs and on
# every CPU. Each part prints the load average before and after it.
#
# usage: bench/cores_and_peers.sh BUILD [RUNS]     (RUNS 5 by default)
#   BUILD holds cli/tessgrid and, where libvips-dev is installed, bench/vips_grid:
#     cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSIO_BUILD_APP=OFF -DTESSIO_BUILD_TESTS=OFF
#     cmake --build build-rel --target tessgrid vips_grid
#   BEFORE=path/to/tessgrid puts an older build beside it in core_scaling.py's table.
#   TWO_CPUS (0,1) are peers.py's two CPUs, THREAD_CPUS (13,14) threads_seen.py's;
#   PARTS=threads,scaling,peers2,peersall runs those parts alone.
# As root every run is at nice -20; the quota needs a cgroup of its own, made
# (v1's cpu hierarchy, else v2) and removed again by this script.
set -eu
cd "$(dirname "$0")/.."
BUILD=$(realpath "$1")
RUNS=${2:-5}
TESSGRID=$BUILD/cli/tessgrid
TWO_CPUS=${TWO_CPUS:-0,1}
THREAD_CPUS=${THREAD_CPUS:-13,14}
PARTS=${PARTS:-threads,scaling,peers2,peersall}
ALL_CPUS=$(taskset -pc $$ | sed 's/.*: //')
PHOTO=/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg
[ -x "$TESSGRID" ] || { echo "no tessgrid in $BUILD/cli" >&2; exit 2; }

NICE=""
if [ "$(nice -n -20 nice 2>/dev/null)" = "-20" ]; then NICE="nice -n -20"; fi

part() { case ",$PARTS," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }
load() { echo; echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at $(date -u +%H:%M:%S)"; }

SOURCE=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)
BUILD_TYPE=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)
echo "## $(date -u '+%Y-%m-%d %H:%M') UTC; $TESSGRID (${BUILD_TYPE:-?} build)"
[ -n "$SOURCE" ] && echo "source: $SOURCE at $(git -C "$SOURCE" log -1 --oneline | cut -c1-100)"
echo "CPUs: $ALL_CPUS; $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); ${NICE:-niceness 0}; $RUNS runs"
load

if part threads; then
  # A cgroup allowing two CPUs' time (200 ms every 100 ms) on all of them.
  if [ -f /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]; then
    QUOTA=/sys/fs/cgroup/cpu/tessio-bench-quota
    mkdir -p "$QUOTA"
    echo 100000 > "$QUOTA/cpu.cfs_period_us"
    echo 200000 > "$QUOTA/cpu.cfs_quota_us"
    QUOTA_KIND="v1, cpu.cfs_quota_us 200000 of cpu.cfs_period_us 100000"
  else
    own=$(sed -n 's/^0:://p' /proc/self/cgroup)
    QUOTA=/sys/fs/cgroup$own/tessio-bench-quota
    mkdir -p "$QUOTA"
    echo "200000 100000" > "$QUOTA/cpu.max"
    QUOTA_KIND="v2, cpu.max 200000 100000"
  fi
  trap 'rmdir "$QUOTA" 2>/dev/null || true' EXIT
  echo
  echo "### Threads: the most seen (threads_seen.py), then the median wall time and the range, $RUNS runs"
  echo "quota: $QUOTA ($QUOTA_KIND)"
  /usr/bin/python3 - "$TESSGRID" "$RUNS" "$THREAD_CPUS" "$ALL_CPUS" "$QUOTA" "$PHOTO" "$NICE" <<'EOF'
import os, re, statistics, subprocess, sys, tempfile
tessgrid, runs, two, every, quota, photo, nice = sys.argv[1:]
here = os.path.join(os.getcwd(), "bench", "threads_seen.py")
grids = [("3 × 2 JPEG", "jpg", 3, 2), ("1 × 1 JPEG", "jpg", 1, 1), ("10 × 10 PNG", "png", 10, 10),
         ("3 × 2 TIFF", "tif", 3, 2)]
n_all = len(os.sched_getaffinity(0))
settings = [(f"taskset -c {two}", ["taskset", "-c", two]),
            ("quota of 2", ["sh", "-c", f'echo $$ > {quota}/cgroup.procs && exec "$@"', "sh"]),
            (f"all {n_all}", ["taskset", "-c", every])]
work = tempfile.mkdtemp(prefix="tessio-threads-")
seen = {}
for _ in range(int(runs)):
    for title, ext, cols, rows in grids:
        for name, prefix in settings:
            # Only tessgrid is pinned or in the cgroup (taskset and sh exec it),
            # not the poller.
            cmd = (nice.split() + ["/usr/bin/python3", here] + prefix + [tessgrid, "-q", "-c", str(cols), "-r", str(rows),
                   "-g", "5", photo, os.path.join(work, f"grid.{ext}")])
            out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
            m = re.search(r"threads (\d+), ([\d.]+) s, exit 0", out)
            seen.setdefault((title, name), []).append((int(m.group(1)), float(m.group(2))))
print("\n| grid | " + " | ".join(name for name, _ in settings) + " |")
print("| --- |" + " --- |" * len(settings))
for title, _, _, _ in grids:
    cells = []
    for name, _ in settings:
        threads = [t for t, _ in seen[title, name]]
        times = [s for _, s in seen[title, name]]
        most = f"{min(threads)}" if min(threads) == max(threads) else f"{min(threads)} to {max(threads)}"
        cells.append(f"{most}: {statistics.median(times):.2f} s ({min(times):.2f} to {max(times):.2f})")
    print(f"| {title} | " + " | ".join(cells) + " |")
for f in os.listdir(work):
    os.remove(os.path.join(work, f))
os.rmdir(work)
EOF
  load
fi

if part scaling; then
  echo
  echo "### core_scaling.py"
  NICE=$([ -n "$NICE" ] && echo -20 || true) /usr/bin/python3 bench/core_scaling.py ${BEFORE:+"$BEFORE"} "$TESSGRID" "$RUNS"
  load
fi

if part peers2; then
  echo
  echo "### peers.py on two CPUs: $NICE taskset -c $TWO_CPUS"
  $NICE taskset -c "$TWO_CPUS" /usr/bin/python3 bench/peers.py "$TESSGRID" "$RUNS"
  load
fi

if part peersall; then
  echo
  echo "### peers.py on every CPU: $NICE taskset -c $ALL_CPUS"
  $NICE taskset -c "$ALL_CPUS" /usr/bin/python3 bench/peers.py "$TESSGRID" "$RUNS"
  load
fi
