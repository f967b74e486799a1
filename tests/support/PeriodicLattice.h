// A triangular lattice scheme in a periodic box, for the tests of the box, its stress and the shear runs.
#pragma once

#include <cmath>
#include <random>
#include <sstream>
#include <string>

namespace testsupport {

// L x L sites of bond length 1, periodic along x and y; each bond kept with probability p, each site moved by
// up to `jiggle` along both axes, so that the network is disordered where asked; linear springs of stiffness 1.
inline std::string periodicTriangularLattice(int L, double p, double torsion, double jiggle, unsigned seed,
                                             bool extraNodes = false) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double h = std::sqrt(3.0) / 2.0;
  std::ostringstream s;
  s.precision(17);
  s << "<data><box size=\"" << L << " " << L * h << " 0\" periodic=\"x y\"/><nodes default-mass=\"1\">";
  for (int j = 0; j < L; ++j)
    for (int i = 0; i < L; ++i)
      s << "<node>" << i + 0.5 * (j % 2) + jiggle * (2 * unit(random) - 1) << " "
        << j * h + jiggle * (2 * unit(random) - 1) << " 0</node>";
  s << "</nodes><links>";
  const auto id = [L](int i, int j) { return ((j + L) % L) * L + (i + L) % L; };
  for (int j = 0; j < L; ++j)
    for (int i = 0; i < L; ++i) {
      const int odd = j % 2;
      const int ends[3] = {id(i + 1, j), id(i, j + 1), id(odd ? i + 1 : i - 1, j + 1)};
      for (int end : ends)
        if (unit(random) < p) s << "<link>" << id(i, j) << " " << end << "</link>";
    }
  s << "</links><settings><spring-stiffness>1</spring-stiffness><torsion-stiffness>" << torsion
    << "</torsion-stiffness><use-extra-nodes>" << (extraNodes ? "true" : "false")
    << "</use-extra-nodes></settings></data>";
  return s.str();
}

}  // namespace testsupport
