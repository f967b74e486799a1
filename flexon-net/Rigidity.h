// The rigidity of a scheme's network of bars: the scheme read as the solver reads it, the pebble game played
// on its links, and the counts the report gives.
//
// The links are taken as central-force bars between the scheme's nodes; the solver's extra nodes along links
// and its torsion springs are not part of the count. Only networks whose nodes lie in one plane are judged.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Network.h"

struct SchemeGraph {
  Network net;
  // The nodes the scheme fixes and the nodes its system grip (<force>) holds, among the scheme's own nodes.
  std::vector<uint32_t> fixed, gripped;
  // The solver would put extra nodes along the links.
  bool extraNodes = false;
};

// Reads the scheme; throws NetInputError with the reader's message when the reader refuses it.
SchemeGraph readSchemeGraph(const std::string& path);

// Throws NetInputError unless every node lies within a small tolerance of one plane.
void requirePlanar(const Network& net, const std::string& what);

struct RigidityResult {
  size_t nodes = 0, bonds = 0, redundantBonds = 0, floppyModes = 0, rigidClusters = 0, largestCluster = 0;
  bool spanning = false;
};
RigidityResult analyseRigidity(const SchemeGraph& graph);

// "key value" lines, or with json one object with the same keys.
std::string rigidityReport(const RigidityResult& r, bool json);
