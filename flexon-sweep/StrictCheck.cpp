// Strict scheme test through the solver's own reader, so a sweep refuses exactly what a run would warn of.
#include "StrictCheck.h"

#include "SchemeReader.h"

namespace sweep {

bool passesStrictCheck(const std::string& schemePath, std::vector<std::string>& messages) {
  const SchemeCheck check = checkSchemeFile(schemePath);
  if (check.refused) messages.push_back(check.refusal.empty() ? "the solver refuses the scheme" : check.refusal);
  messages.insert(messages.end(), check.warnings.begin(), check.warnings.end());
  return !check.refused && check.warnings.empty();
}

}  // namespace sweep
