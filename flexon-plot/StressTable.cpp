// Reading a box run's stress table; the differential modulus of a curve.
#include "StressTable.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A row of a few dozen numbers is far shorter; a longer line is no row of a stress table.
constexpr size_t kLongestLine = 1 << 16;

// Splits at runs of whitespace, so a carriage return before the line break is dropped too, and a
// blank line gives an empty list.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The whole word must be a number: "1.5x" stops strtod early, and "nan", "inf" or an overflowing
// "1e999" parse but fail isfinite. Callers pass non-empty words, as an empty text would count as
// 0.
bool finiteNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value);
}

}  // namespace

int StressTable::column(const std::string& name) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return static_cast<int>(i);
  return -1;
}

std::vector<std::pair<double, double>> StressTable::curve(const std::string& name) const {
  std::vector<std::pair<double, double>> xy;
  const int c = column(name);
  // An unknown name and a table without rows both give an empty list; a caller that must tell them
  // apart asks column() first.
  if (c < 0) return xy;
  for (const auto& row : rows) xy.emplace_back(row[0], row[static_cast<size_t>(c)]);
  return xy;
}

bool readStressTable(const std::string& path, StressTable& table, std::string& error) {
  table = StressTable{};
  struct stat info {};
  // stat follows symbolic links, so a link to a table passes. A FIFO is refused before the open,
  // which could block on it.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = path + ": is not a regular file; a stress table is read from one";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets the stream's fail bit without its end-of-file bit, and this test catches
  // that.
  if (!in.good() && !in.eof()) {
    error = path + ": cannot be read";
    return false;
  }
  size_t lineNumber = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    ++lineNumber;
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
    if (end == std::string::npos) {
      table.tornLastLine = true;  // cut off while the run wrote it
      break;
    }
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() > kLongestLine) {
      error = where + "a line of more than " + std::to_string(kLongestLine) + " bytes: not a row of numbers";
      return false;
    }
    const std::vector<std::string> w = words(line);
    // The first line must be the header, even before any blank line. Three words are the least:
    // "#", the strain column and one stress column.
    if (table.columns.empty()) {
      if (w.size() < 3 || w[0] != "#") {
        error = where + "no header: a stress table starts with \"# gamma sxx syy szz sxy sxz syz energy\"";
        return false;
      }
      // The "#" is dropped, so that index i in columns is also index i in a row.
      table.columns.assign(w.begin() + 1, w.end());
      continue;
    }
    // A blank line is no row, but it has been counted, so later messages still name the right
    // line.
    if (w.empty()) continue;
    if (w.size() != table.columns.size()) {
      error = where + "holds " + std::to_string(w.size()) + " numbers, the header names " +
              std::to_string(table.columns.size()) + " columns";
      return false;
    }
    std::vector<double> row(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
      if (!finiteNumber(w[i], row[i])) {
        error = where + "\"" + w[i] + "\" is not a finite number";
        return false;
      }
    }
    // A row gets here only with one number per column, and curve() relies on this when it indexes
    // rows without a check.
    table.rows.push_back(std::move(row));
  }
  if (table.columns.empty()) {
    error = path + ": is empty: a stress table starts with \"# gamma sxx syy szz sxy sxz syz energy\"";
    return false;
  }
  return true;
}

std::string boxBeside(const std::string& path) {
  // A dot before the last slash belongs to a directory: "run.d/table" becomes "run.d/table.box",
  // while "a/b.shear" becomes "a/b.box".
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".box";
  return path.substr(0, dot) + ".box";
}

std::vector<std::pair<double, double>> differentialModulus(const std::vector<std::pair<double, double>>& curve) {
  std::vector<std::pair<double, double>> out;
  for (size_t i = 1; i + 1 < curve.size(); ++i) {
    // For the points (0,0), (1,1), (3,9) the steps are 1 and 2, and the slope at 1 is (1*9 - 4*0 +
    // 3*1) / (1*2*3) = 2, that of x² there.
    const double h1 = curve[i].first - curve[i - 1].first, h2 = curve[i + 1].first - curve[i].first;
    // Each factor of the divisor is tested. The sum is zero when x turns back to where it was, as
    // in 0, 1, 0.
    if (!(h1 != 0 && h2 != 0 && h1 + h2 != 0)) continue;
    // f'(x) = (h1² f+ − h2² f− + (h2² − h1²) f) / (h1 h2 (h1 + h2))
    const double slope =
        (h1 * h1 * curve[i + 1].second - h2 * h2 * curve[i - 1].second + (h2 * h2 - h1 * h1) * curve[i].second) /
        (h1 * h2 * (h1 + h2));
    out.emplace_back(curve[i].first, slope);
  }
  return out;
}
