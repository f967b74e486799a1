// A flat JSON object on one line, as the programs' --json reports print it: {"key": value, "key": value}.
#pragma once

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace flexon {

// Keys keep the order they were added in.
using JsonObject = nlohmann::ordered_json;

// Keys, strings, integers, booleans and null are written by nlohmann-json: strings with every character outside
// ASCII escaped, so that no control character (C0, DEL, C1) from a file name reaches a terminal, and bytes that
// are not UTF-8 as U+FFFD. A floating-point value has 12 significant digits, as "%.12g" writes it, and is null
// when it is not finite: nlohmann-json's own shortest form has up to 17 digits for about one value in a thousand.
// Between members ", ", after a key ": ", then a line break.
inline std::string jsonLine(const JsonObject& object) {
  const auto text = [](const JsonObject& value) -> std::string {
    if (!value.is_number_float()) return value.dump(-1, ' ', true, JsonObject::error_handler_t::replace);
    const double x = value.get<double>();
    if (!std::isfinite(x)) return "null";
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.12g", x);
    return digits;
  };
  std::string line = "{";
  for (const auto& member : object.items()) {
    if (line.size() > 1) line += ", ";
    line += text(member.key()) + ": " + text(member.value());
  }
  return line + "}\n";
}

}  // namespace flexon
