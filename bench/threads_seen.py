#!/usr/bin/python3
"""Runs a command and prints the most threads its process had at once
(/proc/PID/task, polled every half millisecond) and its wall time.

usage: bench/threads_seen.py COMMAND [ARGS...]
   e.g. taskset -c 2,3 bench/threads_seen.py build/cli/tessgrid -c 3 -r 2 photo.jpg grid.jpg
"""
import os
import subprocess
import sys
import time

start = time.perf_counter()
process = subprocess.Popen(sys.argv[1:])
most = 0
while process.poll() is None:
    try:
        most = max(most, len(os.listdir(f"/proc/{process.pid}/task")))
    except FileNotFoundError:
        break
    time.sleep(0.0005)
process.wait()
print(f"threads {most}, {time.perf_counter() - start:.2f} s, exit {process.returncode}")
sys.exit(process.returncode)
