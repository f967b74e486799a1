// The periodic box a run's solutions were computed in, read from the side file BASE.box beside BASE.sol:
//
//   box_size Lx Ly Lz
//   box_tilt xy xz yz
//   box_periodic x y
//
// The cell has its origin at (0, 0, 0) and the vectors a = (Lx, 0, 0), b = (xy, Ly, 0), c = (xz, yz, Lz), the
// tilt factors as LAMMPS defines them; the last line names the periodic axes (none: the word alone). Node
// positions in the .sol are not wrapped into the cell, so a link across a periodic face joins nodes that lie far
// apart in the file: its true extent is the minimum image of the difference of its ends.
#pragma once

#include <string>

#include "PeriodicBox.h"

// "X.box" for "X.sol"; empty when the name does not end in ".sol".
std::string boxFileFor(const std::string& solutionFile);

enum class BoxFileStatus { Absent, Read, Invalid };

// Reads the side file at `path`. Absent when there is no such file; Invalid, with `why`, when its text is not a
// box (a line missing or out of order, a number unreadable or not finite, a negative length, an unknown or
// repeated axis, a periodic axis of length 0).
BoxFileStatus readBoxFile(const std::string& path, PeriodicBox& box, std::string& why);

// The side file's text for a box, its numbers with every digit.
std::string boxFileText(const PeriodicBox& box);
// Writes BASE.box; false when it cannot be written.
bool writeBoxFile(const std::string& base, const PeriodicBox& box);
