// Comma-separated tables: the points file of a sweep, its manifest and its summary.
// Fields may be quoted with '"' (a doubled quote inside stands for one); lines end in "\n" or "\r\n".
// Blank lines and a leading UTF-8 byte-order mark are skipped. Every row must have as many fields as the header.
#pragma once

#include <string>
#include <vector>

namespace sweep {

struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// Parses the text; on a fault returns false with a message naming the line.
bool parseCsv(const std::string& text, CsvTable& table, std::string& error);

// One field as written: quoted when it holds a comma, a quote, a line break or surrounding spaces.
std::string csvField(const std::string& value);
// A whole line of fields, ending in "\n".
std::string csvLine(const std::vector<std::string>& fields);

}  // namespace sweep
