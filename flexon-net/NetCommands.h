// The commands of flexon-net: each checks its options, makes the network, and writes the scheme or report.
// Input they refuse throws NetInputError before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Lattices.h"

// Options every generator takes.
struct CommonOptions {
  std::string output;  // empty: standard output
  uint64_t seed = 1;
  std::string pullAxis = "x";
  double force = 1.0;
  std::vector<std::string> settings;  // KEY=VALUE
  int dim = 2;
  // "x", "y" or "x,y": the periodic axes of the box (lattices and Mikado networks); empty: none.
  std::string periodic;
  // Whether --pull-axis and --force were given, which a periodic pull axis refuses.
  bool pullAxisGiven = false, forceGiven = false;
  // The arguments after the program's name, for the scheme's first comment.
  std::vector<std::string> command;
};

struct LatticeRequest {
  LatticeKind kind = LatticeKind::Triangular;
  std::string size;  // "N,M"
  double bondP = 1.0, siteP = 1.0;
};

struct MikadoRequest {
  std::string box;  // "W,H"
  double length = 0.0, density = 0.0;
  bool keepEnds = false;
  // Nodes closer than this along a fibre are merged, so that no link is shorter; 0: none merged.
  double minSegment = 0.0;
};

struct TessellationRequest {
  bool voronoi = false;
  long long points = 0;
  double scale = 1.0;
};

// Each returns the exit code: 0 when the scheme was written, 1 when writing it failed.
int generateLattice(const LatticeRequest& request, const CommonOptions& common);
int generateMikado(const MikadoRequest& request, const CommonOptions& common);
int generateTessellation(const TessellationRequest& request, const CommonOptions& common);
// Writes the report to standard output; 0.
int reportRigidity(const std::string& scheme, bool json);

// "N,M" as two whole numbers; throws NetInputError naming `option` otherwise.
std::vector<double> parseList(const std::string& text, const std::string& option);
