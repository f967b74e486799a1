// Grid points: value lists and even ranges, combined in nested order.
#include "Grid.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sweep {

namespace {

// The whole text must be one finite number: strtod has to stop at the terminator, so "1.5x" fails,
// as do "inf", "nan" and an overflowing "1e999". strtod sets errno on error but doesn't reset it,
// hence the clearing first. `value` may be overwritten even when the result is false.
bool parseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno == 0 && std::isfinite(value);
}

// Keeps empty parts and returns at least one: "1,,2" gives "1", "" and "2", and an empty text
// gives one empty part. gridPoints relies on this to find empty values.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0, pos;
  while ((pos = text.find(separator, start)) != std::string::npos) {
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Twelve significant digits: 0.1 steps print as 0.3, not as 0.30000000000000004.
std::string formatValue(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.12g", v);
  return buffer;
}

// The caller must have checked that the text has exactly three parts; they are indexed here
// without a test.
bool rangeValues(const std::string& text, std::vector<std::string>& values, std::string& error) {
  const std::vector<std::string> parts = split(text, ':');
  double a, b, n;
  if (!parseNumber(parts[0], a) || !parseNumber(parts[1], b) || !parseNumber(parts[2], n) || n < 1 ||
      n != std::floor(n) || n > 1e6) {
    error = "a range is written a:b:n with numbers a, b and a count n of at least 1";
    return false;
  }
  const long count = static_cast<long>(n);
  // For 0:1:5 this gives 0, 0.25, 0.5, 0.75 and 1. With a count of 1 only a is produced, and the
  // division by count - 1 is not reached.
  for (long i = 0; i < count; ++i) {
    // The ends exactly as written; the points between evenly spaced.
    const double v = (i == 0) ? a : (i == count - 1) ? b : a + (b - a) * static_cast<double>(i) / (count - 1);
    values.push_back(formatValue(v));
  }
  return true;
}

}  // namespace

bool gridPoints(const std::vector<std::string>& items, CsvTable& table, std::string& error) {
  table = CsvTable();
  std::vector<std::vector<std::string>> axes;
  for (const std::string& item : items) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) {
      error = "grid item '" + item + "' is not name=values";
      return false;
    }
    const std::string name = item.substr(0, eq), text = item.substr(eq + 1);
    std::vector<std::string> values;
    // Only a text without commas and with exactly two colons is a range; "1:2" stays a single
    // literal value.
    if (text.find(',') == std::string::npos && split(text, ':').size() == 3) {
      if (!rangeValues(text, values, error)) {
        error = "grid item '" + item + "': " + error;
        return false;
      }
    } else {
      values = split(text, ',');
      // An empty value would fill its placeholder with nothing, which the solver reads as 0.
      if (std::find(values.begin(), values.end(), std::string()) != values.end()) {
        error = "grid item '" + item + "' has an empty value";
        return false;
      }
    }
    table.header.push_back(name);
    axes.push_back(values);
  }
  if (axes.empty()) {
    error = "the grid names no parameter";
    return false;
  }
  // Multiplied as double, since a size_t product could wrap round and pass the limit; tested
  // before any row is built.
  double total = 1;
  for (const auto& axis : axes) total *= static_cast<double>(axis.size());
  if (total > 1e6) {
    error = "the grid has more than a million points";
    return false;
  }
  // Counting in mixed radix, the last axis fastest.
  std::vector<size_t> at(axes.size(), 0);
  // Each axis holds at least one value, so index 0 is valid throughout. With a=1,2 and b=x,y the
  // rows are 1x, 1y, 2x, 2y.
  for (;;) {
    std::vector<std::string> row;
    for (size_t k = 0; k < axes.size(); ++k) row.push_back(axes[k][at[k]]);
    table.rows.push_back(row);
    // An axis that reaches its end goes back to 0 and carries into the one before it; when the
    // first axis wraps too, k is 0 and every combination has been written.
    size_t k = axes.size();
    while (k > 0 && ++at[k - 1] == axes[k - 1].size()) at[--k] = 0;
    if (k == 0) break;
  }
  return true;
}

}  // namespace sweep
