// The strict test every generated scheme must pass: the solver's reader accepts it.
#pragma once

#include <string>
#include <vector>

namespace sweep {

// True when the scheme reads without refusal or warning; otherwise the messages say why.
bool passesStrictCheck(const std::string& schemePath, std::vector<std::string>& messages);

}  // namespace sweep
