"""Reads LAMMPS data + dump pairs with MDAnalysis and prints what it found, for the export tests to compare.

Usage: read_lammps.py DATA DUMP [DATA DUMP]...  Per pair: "file DATA FRAMES ATOMS BONDS", then "bond A B TYPE"
per bond (LAMMPS ids), then per frame "frame STEP" and one "id type x y z" line per atom. MDAnalysis moves
the box's lower corner to 0, so positions are printed as read: the tests add the box back.
"""
import sys
import warnings

warnings.simplefilter("ignore")
import MDAnalysis  # noqa: E402

args = sys.argv[1:]
for data, dump in zip(args[0::2], args[1::2]):
    u = MDAnalysis.Universe(data, dump, format="LAMMPSDUMP")
    print("file", data, len(u.trajectory), len(u.atoms), len(u.bonds))
    for bond in u.bonds:
        print("bond", bond.atoms[0].id, bond.atoms[1].id, bond.type)
    for ts in u.trajectory:
        print("frame", ts.data["step"])
        for atom, p in zip(u.atoms, ts.positions):
            print(atom.id, atom.type, *(repr(float(c)) for c in p))
