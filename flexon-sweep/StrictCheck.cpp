// Strict scheme test through the solver's own reader, so a sweep refuses exactly what a run would.
#include "StrictCheck.h"

#include <iostream>
#include <sstream>

#include "SchemeReader.h"

namespace sweep {

bool passesStrictCheck(const std::string& schemePath, std::vector<std::string>& messages) {
  // The reader writes its lines to standard output; they are kept here instead, the last one being its reason.
  std::ostringstream captured;
  std::streambuf* const saved = std::cout.rdbuf(captured.rdbuf());
  const bool built = static_cast<bool>(createNodeSystem(schemePath.c_str()));
  std::cout.rdbuf(saved);
  if (built) return true;
  std::istringstream lines(captured.str());
  std::string line, last;
  while (std::getline(lines, line))
    if (!line.empty()) last = line;
  messages.push_back(last.empty() ? "the solver refuses the scheme" : last);
  return false;
}

}  // namespace sweep
