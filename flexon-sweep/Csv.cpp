// Comma-separated tables: reading with quotes, writing with quotes only where a field needs them.
#include "Csv.h"

namespace sweep {

namespace {

// Splits one record starting at `pos`; a quoted field may span lines. Returns false on an unclosed quote.
// Spaces around a field that was not quoted are not part of it ("a, b" names a and b).
std::string finish(const std::string& field, bool wasQuoted) {
  if (wasQuoted) return field;
  const size_t first = field.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

bool readRecord(const std::string& text, size_t& pos, size_t& line, std::vector<std::string>& fields) {
  fields.clear();
  std::string field;
  bool quoted = false, wasQuoted = false;
  while (pos < text.size()) {
    const char c = text[pos];
    if (quoted) {
      if (c == '"') {
        if (pos + 1 < text.size() && text[pos + 1] == '"') {
          field += '"';
          pos += 2;
          continue;
        }
        quoted = false;
        ++pos;
        continue;
      }
      if (c == '\n') ++line;
      field += c;
      ++pos;
      continue;
    }
    if (c == '"' && !wasQuoted && field.find_first_not_of(" \t") == std::string::npos) {
      field.clear();
      quoted = wasQuoted = true;
      ++pos;
    } else if (c == ',') {
      fields.push_back(finish(field, wasQuoted));
      field.clear();
      wasQuoted = false;
      ++pos;
    } else if (c == '\n' || (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')) {
      pos += (c == '\r') ? 2 : 1;
      ++line;
      fields.push_back(finish(field, wasQuoted));
      return true;
    } else {
      field += c;
      ++pos;
    }
  }
  if (quoted) return false;
  fields.push_back(finish(field, wasQuoted));
  return true;
}

bool blank(const std::vector<std::string>& fields) {
  return fields.size() == 1 && fields[0].find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

bool parseCsv(const std::string& text, CsvTable& table, std::string& error) {
  table = CsvTable();
  // Spreadsheets often save UTF-8 with a byte-order mark, which is not part of the first name.
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0, line = 1;
  bool haveHeader = false;
  std::vector<std::string> fields;
  while (pos < text.size()) {
    const size_t startLine = line;
    if (!readRecord(text, pos, line, fields)) {
      error = "line " + std::to_string(startLine) + ": a quoted field is not closed";
      return false;
    }
    if (blank(fields)) continue;
    if (!haveHeader) {
      table.header = fields;
      haveHeader = true;
    } else if (fields.size() != table.header.size()) {
      error = "line " + std::to_string(startLine) + ": " + std::to_string(fields.size()) + " fields, the header has " +
              std::to_string(table.header.size());
      return false;
    } else {
      table.rows.push_back(fields);
    }
  }
  if (!haveHeader) {
    error = "no header line";
    return false;
  }
  return true;
}

std::string csvField(const std::string& value) {
  const bool needsQuotes = value.find_first_of(",\"\r\n") != std::string::npos ||
                           (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needsQuotes) return value;
  std::string quoted = "\"";
  for (char c : value) quoted += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string csvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += csvField(fields[i]);
  }
  return line + "\n";
}

}  // namespace sweep
