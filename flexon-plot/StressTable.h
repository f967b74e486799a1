// The stress table of a box run of flexon-model (BASE.shear: "# gamma sxx syy szz sxy sxz syz energy", or
// BASE.strain with "strain" first); its box is the BASE.box beside it.
//
// The header names the columns, so further columns are read too; every row must hold one finite number per
// column. A last line without its line break was cut off while the run wrote it and is left out. The
// differential modulus is taken by central differences, weighted for uneven steps.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct StressTable {
  std::vector<std::string> columns;       // from the header, in order
  std::vector<std::vector<double>> rows;  // one number per column
  bool tornLastLine = false;              // a last line without its break was left out

  // The index of the named column, or -1.
  int column(const std::string& name) const;
  // (first column, named column) for every row.
  std::vector<std::pair<double, double>> curve(const std::string& name) const;
};

// Reads the table; false with a message naming the file and line.
bool readStressTable(const std::string& path, StressTable& table, std::string& error);

// The box file written beside a table: its name with the last extension replaced by ".box".
std::string boxBeside(const std::string& path);

// dy/dx at every inner point of the curve: the three-point derivative for uneven steps, which is exact for a
// parabola and the central difference for even steps. Points between two equal x are left out.
std::vector<std::pair<double, double>> differentialModulus(const std::vector<std::pair<double, double>>& curve);
