// The settings of --set KEY=VALUE, judged by the scheme reader itself: the names it knows, the values it
// reads in full, the extra-node settings it can build.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "SchemeWriter.h"

// The settings to write: use-extra-nodes no (a generated network's nodes are its nodes), then each KEY=VALUE
// in order, a key given again replacing the default. Throws NetInputError with the reader's own words
// (and its did-you-mean) for anything it would warn about or refuse.
Settings checkedSettings(const std::vector<std::string>& assignments);

// The nodes the solver builds for `nodes` nodes and these links under the settings: the extra nodes along links
// included, as the reader counts them.
double plannedNodes(const Network& net, const Settings& settings);
