"""Reads extended XYZ files with ASE and prints what it found, for the export tests to compare.

Usage: read_extxyz.py FILE...  Per file: "file NAME FRAMES", then per frame "frame ATOMS VALUE PBC SPECIES"
(VALUE: Time, or Force and Strain) and one "id x y z vx vy vz" line per atom, numbers as Python's repr.
"""
import sys
import warnings

warnings.simplefilter("ignore")
import ase.io  # noqa: E402

for name in sys.argv[1:]:
    frames = ase.io.read(name, index=":", format="extxyz")
    print("file", name, len(frames))
    for atoms in frames:
        info = atoms.info
        value = repr(float(info["Time"])) if "Time" in info else "%r,%r" % (float(info["Force"]), float(info["Strain"]))
        species = ",".join(sorted(set(atoms.get_chemical_symbols())))
        pbc = "".join("T" if p else "F" for p in atoms.pbc)
        print("frame", len(atoms), value, pbc, species)
        # The cell must hold every atom: positions relative to Origin, as fractions of the lattice.
        origin = info.get("Origin")
        lengths = atoms.cell.lengths()
        for i, (p, v) in enumerate(zip(atoms.positions, atoms.arrays["velo"])):
            inside = all(origin[k] < p[k] < origin[k] + lengths[k] for k in range(3))
            if not inside:
                print("outside", i)
            print(int(atoms.arrays["id"][i]), *(repr(float(c)) for c in (*p, *v)))
