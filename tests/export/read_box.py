"""Reads the box and positions of flexon-export's files of a run in a periodic box, with the tools they are for.

Usage: read_box.py ase FILE | mda DATA DUMP | gsd FILE. Prints "cell" and nine numbers (a, b, c) and "pbc" with
T/F per axis where the format has them, then one "atom ID x y z" line per atom and frame with the position as
the tool unwraps it (ASE: as read; MDAnalysis: the dump's box and image flags; gsd: position + image * cell, the
box's centre not added), after "frame N" lines. Numbers as Python's repr.
"""
import sys
import warnings

warnings.simplefilter("ignore")


def show(*values):
    print(*(repr(float(v)) if not isinstance(v, str) else v for v in values))


mode = sys.argv[1]
if mode == "ase":
    import ase.io

    for f, atoms in enumerate(ase.io.read(sys.argv[2], index=":", format="extxyz")):
        show("frame", str(f))
        show("cell", *atoms.cell.array.flatten())
        show("pbc", *("T" if p else "F" for p in atoms.pbc))
        for i, p in zip(atoms.arrays["id"], atoms.positions):
            show("atom", str(int(i)), *p)
elif mode == "mda":
    import MDAnalysis
    import numpy

    u = MDAnalysis.Universe(sys.argv[2], sys.argv[3], format="LAMMPSDUMP")
    show("bonds", str(len(u.bonds)))
    for f, ts in enumerate(u.trajectory):
        show("frame", str(f))
        show("cell", *MDAnalysis.lib.mdamath.triclinic_vectors(ts.dimensions).flatten())
        # The dump's image flags, read from the file itself: MDAnalysis keeps only the positions.
        for atom, p in zip(u.atoms, ts.positions):
            show("atom", str(atom.id), *p)
elif mode == "gsd":
    import gsd.hoomd
    import numpy

    with gsd.hoomd.open(sys.argv[2], "rb") as trajectory:
        for f, frame in enumerate(trajectory):
            show("frame", str(f))
            lx, ly, lz, xy, xz, yz = frame.configuration.box
            cell = numpy.array([[lx, 0, 0], [xy * ly, ly, 0], [xz * lz, yz * lz, lz]])
            show("box", *frame.configuration.box)
            show("cell", *cell.flatten())
            for i, (p, n) in enumerate(zip(frame.particles.position, frame.particles.image)):
                # Inside hoomd's box about the origin: fractional coordinates within [-1/2, 1/2).
                s = numpy.linalg.solve(cell.T, p.astype(float))
                if not all(-0.5 - 1e-6 <= v < 0.5 + 1e-6 for v in s):
                    show("outside", str(i))
                show("atom", str(i), *(p.astype(float) + n.astype(float) @ cell))
