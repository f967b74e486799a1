// A flat JSON object reader: enough for a report of named numbers and strings.
#include "FlatJson.h"

#include <cstdlib>

namespace sweep {

namespace {

struct Reader {
  const std::string& s;
  size_t pos = 0;

  void space() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
  }
  bool take(char c) {
    space();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  static void utf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  bool string(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    while (pos < s.size() && s[pos] != '"') {
      char c = s[pos++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos >= s.size()) return false;
      c = s[pos++];
      switch (c) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (pos + 4 > s.size()) return false;
          const std::string hex = s.substr(pos, 4);
          if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
          utf8(static_cast<unsigned>(std::strtoul(hex.c_str(), nullptr, 16)), out);
          pos += 4;
          break;
        }
        default:
          out += c;  // \" \\ \/
      }
    }
    return take('"');
  }
  // A nested value, kept as its text: brackets balanced outside strings.
  bool nested(std::string& out) {
    const size_t start = pos;
    int depth = 0;
    while (pos < s.size()) {
      const char c = s[pos];
      if (c == '"') {
        std::string ignored;
        if (!string(ignored)) return false;
        continue;
      }
      ++pos;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) {
        out = s.substr(start, pos - start);
        return true;
      }
    }
    return false;
  }
  bool value(std::string& out) {
    space();
    if (pos >= s.size()) return false;
    const char c = s[pos];
    if (c == '"') return string(out);
    if (c == '{' || c == '[') return nested(out);
    const size_t start = pos;
    while (pos < s.size() && s[pos] != ',' && s[pos] != '}' && s[pos] != ' ' && s[pos] != '\n' && s[pos] != '\t' &&
           s[pos] != '\r')
      ++pos;
    out = s.substr(start, pos - start);
    if (out == "null") out.clear();
    return pos > start;
  }
};

}  // namespace

bool parseFlatJson(const std::string& text, JsonFields& fields) {
  fields.clear();
  Reader r{text};
  if (!r.take('{')) return false;
  if (r.take('}')) return true;
  do {
    std::string key, value;
    if (!r.string(key) || !r.take(':') || !r.value(value)) return false;
    fields.emplace_back(key, value);
  } while (r.take(','));
  return r.take('}');
}

}  // namespace sweep
