#!/usr/bin/python3
"""The stiffness of each point of a diagram sweep: the grip's force over its move along the pull.

For every point of a flexon-sweep folder whose run is done, reads the nodes the scheme's <force> holds and the
last rest state of the point's .sta, and prints one CSV row: the point's parameters, the force F, the grip's
mean move u along the pull from the rest at force 0, and F / u (force per length; 0 when the point failed,
as a network with no rest under the pull has no stiffness).

  scripts/grip-stiffness.py p-sweep > stiffness.csv
"""
import csv
import glob
import os
import sys
import xml.etree.ElementTree as ET


def rests(path):
    """Every record of a .sta file: (force, {node id: (x, y, z)})."""
    records, current, force = [], None, None
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) == 2 and words[0] == "force":
                force, current = float(words[1]), {}
                records.append((force, current))
            elif current is not None and len(words) == 7:
                current[int(words[0])] = tuple(float(w) for w in words[1:4])
    return records


def main():
    sweep = sys.argv[1]
    with open(os.path.join(sweep, "manifest.csv")) as f:
        points = list(csv.DictReader(f))
    names = [k for k in points[0] if k not in ("point", "folder")]
    out = csv.writer(sys.stdout)
    out.writerow(names + ["force", "grip_move", "stiffness"])
    for point in points:
        folder = os.path.join(sweep, point["folder"])
        root = ET.parse(os.path.join(folder, "scheme.xml")).getroot()
        grip = root.find("force")
        pull = [float(v) for v in grip.get("value").split()]
        axis = max(range(3), key=lambda k: abs(pull[k]))
        held = [int(n.text) for n in grip.findall("node")]
        result = os.path.join(folder, "result.txt")
        done = os.path.exists(result) and "exit_code 0" in open(result).read()
        states = sorted(glob.glob(os.path.join(folder, "scheme.xml_*.sta")))
        row = [point[k] for k in names]
        if not done or not states:
            out.writerow(row + ["", "", 0])
            continue
        records = rests(states[-1])
        (f0, first), (force, last) = records[0], records[-1]
        move = sum(last[i][axis] - first[i][axis] for i in held) / len(held)
        out.writerow(row + [force, f"{move:.6g}", f"{force / move:.6g}"])


if __name__ == "__main__":
    main()
