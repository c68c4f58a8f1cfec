#!/usr/bin/env python3
"""Salvage from cut backups: how many whole files (right name, right bytes) the engine gives back
from a backup cut inside its central directory, against 7-Zip and bsdtar on the same cuts, and
how many wrong ones (a name the tree does not have, or other bytes) each gives back.

Backups of one tree of FILES files are written by the engine (arcbench), by Info-ZIP into a pipe
(data descriptors) and by bsdtar (data descriptors); each is cut at CUTS places spread over its
central directory (WHERE "directory"), or over the whole file (WHERE "anywhere"), and every cut
is extracted by each program into an empty folder.

Usage: bench/salvage_cuts.py [BUILD_DIR] [WORK_DIR] [FILES] [CUTS] [WHERE]
"""
import os
import random
import shutil
import struct
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "/tmp/tarvelo-salvage")
files = int(sys.argv[3]) if len(sys.argv) > 3 else 100
cuts = int(sys.argv[4]) if len(sys.argv) > 4 else 8
where = sys.argv[5] if len(sys.argv) > 5 else "directory"
arcbench = os.path.abspath(os.path.join(build, "bench", "arcbench"))

shutil.rmtree(work, ignore_errors=True)
tree = os.path.join(work, "tree")
rng = random.Random(38)
source = {}
for i in range(files):
    rel = "folder%d/file%03d.%s" % (i % 7, i, "txt" if i % 3 else "bin")
    if i % 3:
        data = ("line %d of file %d\n" % (rng.randrange(1000), i)).encode() * rng.randrange(1, 400)
    else:
        data = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 20000)))
    path = os.path.join(tree, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    source[rel] = data


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw).returncode


backups = {}
backups["engine"] = os.path.join(work, "engine.zip")
run([arcbench, "compress", tree, backups["engine"]])
backups["zip piped"] = os.path.join(work, "piped.zip")
with open(backups["zip piped"], "wb") as out:
    subprocess.run("zip -q -r - . | cat", shell=True, cwd=tree, stdout=out, check=True)
backups["bsdtar"] = os.path.join(work, "bsdtar.zip")
run(["bsdtar", "--format", "zip", "-cf", backups["bsdtar"], "."], cwd=tree)


def directory_span(data):
    end = data.rfind(b"PK\x05\x06")
    size, offset = struct.unpack_from("<II", data, end + 12)
    return end - size, end


def count(folder):
    whole = wrong = 0
    for root, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(root, n)
            rel = os.path.relpath(p, folder).replace(os.sep, "/")
            with open(p, "rb") as f:
                got = f.read()
            if source.get(rel) == got:
                whole += 1
            else:
                wrong += 1
    return whole, wrong


readers = {
    "engine": lambda a, o: run([arcbench, "extract", a, o]),
    "7z x": lambda a, o: run(["7zz", "x", "-y", "-o" + o, a]),
    "bsdtar -xf": lambda a, o: run(["bsdtar", "-xf", a, "-C", o]),
}
print("tree: %d files; %d cuts %s" % (files, cuts, "inside each backup's central directory" if where == "directory"
                                      else "spread over each backup"))
totals = {r: [0, 0] for r in readers}
for writer, path in backups.items():
    with open(path, "rb") as f:
        data = f.read()
    start, end = directory_span(data) if where == "directory" else (1, len(data))
    row = {r: [0, 0] for r in readers}
    for k in range(cuts):
        at = start + (end - start) * k // cuts
        cut = os.path.join(work, "cut.zip")
        with open(cut, "wb") as f:
            f.write(data[:at])
        for reader, extract in readers.items():
            out = os.path.join(work, "out")
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            extract(cut, out)
            whole, wrong = count(out)
            row[reader][0] += whole
            row[reader][1] += wrong
    for reader in readers:
        totals[reader][0] += row[reader][0]
        totals[reader][1] += row[reader][1]
        whole, wrong = row[reader]
        print("%-10s %-11s whole %5d of %5d   wrong %d" % (writer, reader, whole, files * cuts, wrong))
for reader in readers:
    print("%-10s %-11s whole %5d of %5d   wrong %d" % ("all", reader, totals[reader][0], files * cuts * len(backups),
                                                      totals[reader][1]))
