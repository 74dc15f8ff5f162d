#!/usr/bin/python3
# Usage: make_manyscans.py testorig.jpg manyscans.jpg (needs jpegtran)
# Builds a valid progressive JPEG with more scans than jpegtran's script limit
# allows, by splicing the AC scans of several jpegtran outputs of one source.
import subprocess, sys, tempfile
src, out = sys.argv[1], sys.argv[2]
ac = [f"{c}: {k}-{k}, {ah}, {al};" for c in range(3) for k in range(1, 64) for ah, al in ((0, 2), (2, 1), (1, 0))]
def segments(b):
    i, segs = 2, []
    while i < len(b):
        assert b[i] == 0xFF
        m = b[i + 1]
        if m == 0xD9:
            segs.append((m, b[i:i + 2])); break
        n = int.from_bytes(b[i + 2:i + 4], 'big')
        j = i + 2 + n
        if m == 0xDA:  # entropy data up to the next marker that is not stuffing or RST
            while not (b[j] == 0xFF and b[j + 1] != 0 and not 0xD0 <= b[j + 1] <= 0xD7):
                j += 1
        segs.append((m, b[i:j])); i = j
    return segs
header, scans = None, []
for part in range(0, len(ac), 96):
    script = "0,1,2: 0-0, 0, 0;\n" + "\n".join(ac[part:part + 96]) + "\n"
    with tempfile.NamedTemporaryFile('w', suffix='.txt') as f:
        f.write(script)
        f.flush()
        b = subprocess.run(['jpegtran', '-copy', 'none', '-scans', f.name, src],
                           capture_output=True, check=True).stdout
    segs = segments(b)
    first_sos = next(i for i, s in enumerate(segs) if s[0] == 0xDA)
    if header is None:
        header = b[:2] + b''.join(s for _, s in segs[:first_sos + 1])
    # every scan after the DC one, with the tables written just before it
    pending = b''
    for m, s in segs[first_sos + 1:]:
        if m == 0xD9: break
        pending += s
        if m == 0xDA:
            scans.append(pending); pending = b''
open(out, 'wb').write(header + b''.join(scans) + b'\xff\xd9')
print(len(scans) + 1, "scans")
