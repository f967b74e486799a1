// Reading one flat JSON object (the --json report of a program) into its fields, in their order.
// Strings are unescaped, numbers kept as written, null is empty, true and false are those words;
// a nested object or array is kept as JSON text (", " and ": " between its parts, numbers as written).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sweep {

using JsonFields = std::vector<std::pair<std::string, std::string>>;

// False when the text does not start with a well-formed object.
bool parseFlatJson(const std::string& text, JsonFields& fields);

}  // namespace sweep
