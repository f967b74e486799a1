// The scheme text of a generated network, as `flexon-model --strict` reads it.
//
// Comments first (the command that made it, a description), then the periodic box if there is one, the nodes
// (all of mass 1), the links, the settings, the system's grip along the pull axis and the fixed nodes. Numbers are the
// shortest text that reads back to the same double, so a scheme holds exactly the positions generated.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Network.h"

using Settings = std::vector<std::pair<std::string, std::string>>;

// The nodes that the pull holds: those within 1e-9 of the smallest coordinate along the axis are fixed, those
// within 1e-9 of the largest gripped.
struct PullEnds {
  std::vector<uint32_t> fixed, gripped;
};
// Throws NetInputError when the network has no extent along the axis.
PullEnds pullEnds(const Network& net, int axis);

struct SchemeHeader {
  // The program's arguments after its name; written as the first comment.
  std::vector<std::string> command;
  // Further comment lines: what the network is.
  std::vector<std::string> description;
  Settings settings;
  int axis = 0;
  double force = 1.0;
  // False when the pull axis is periodic: no side to fix or pull, so no grip and no fixed nodes are written.
  bool pull = true;
};

// Writes the scheme to `out`; false when a write failed.
bool writeScheme(const Network& net, const SchemeHeader& header, std::FILE* out);
// The <box> element of a network periodic along some axis (empty when none is):
// <box size="Lx Ly Lz" periodic="x y"/>.
std::string boxText(const Network& net);
// The <settings> element, as writeScheme writes it (empty when there are none).
std::string settingsText(const Settings& settings);
// The command as one line a comment may hold and a shell reads back: every second dash of "--" written "\-",
// arguments that need it in single quotes.
std::string commandComment(const std::vector<std::string>& args);
// The shortest text that reads back to v ("0" for either zero).
std::string numberText(double v);
