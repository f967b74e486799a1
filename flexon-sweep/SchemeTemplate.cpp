// Template schemes: the stretches that hold values are found by a small lexer; the rest is copied as it is.
#include "SchemeTemplate.h"

#include <fstream>
#include <functional>
#include <pugixml.hpp>
#include <sstream>

namespace sweep {

namespace {

bool nameChar(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return first ? letter : (letter || (c >= '0' && c <= '9') || c == '-');
}

// Calls `found(name, begin, end)` for every placeholder in [from, to); [begin, end) spans the braces.
void scan(const std::string& text, size_t from, size_t to,
          const std::function<void(const std::string&, size_t, size_t)>& found) {
  size_t pos = from;
  while ((pos = text.find('{', pos)) != std::string::npos && pos < to) {
    size_t end = pos + 1;
    while (end < to && nameChar(text[end], end == pos + 1)) ++end;
    if (end < to && text[end] == '}' && end > pos + 1) {
      found(text.substr(pos + 1, end - pos - 1), pos, end + 1);
      pos = end + 1;
    } else {
      ++pos;
    }
  }
}

// The position after `marker` at or after `pos`, or the end of the text.
size_t after(const std::string& text, size_t pos, const char* marker) {
  const size_t found = text.find(marker, pos);
  return found == std::string::npos ? text.size() : found + std::char_traits<char>::length(marker);
}

}  // namespace

bool isPlaceholderName(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (!nameChar(name[i], i == 0)) return false;
  return true;
}

bool SchemeTemplate::load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::ostringstream contents;
  contents << in.rdbuf();
  text = contents.str();
  // The lexer below trusts the document to be well formed; the XML library says whether it is.
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
  if (!parsed) {
    error = path + ": " + parsed.description();
    return false;
  }
  values.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] != '<') {
      const size_t end = std::min(text.find('<', pos), text.size());
      values.push_back({pos, end, Kind::Text});
      pos = end;
    } else if (text.compare(pos, 4, "<!--") == 0) {
      pos = after(text, pos + 4, "-->");
    } else if (text.compare(pos, 9, "<![CDATA[") == 0) {
      const size_t end = std::min(text.find("]]>", pos + 9), text.size());
      values.push_back({pos + 9, end, Kind::CData});
      pos = after(text, end, "]]>");
    } else if (text.compare(pos, 2, "<?") == 0) {
      pos = after(text, pos + 2, "?>");
    } else if (text.compare(pos, 2, "<!") == 0) {
      // A declaration such as DOCTYPE, possibly with an internal subset in brackets.
      int depth = 0;
      for (++pos; pos < text.size(); ++pos) {
        if (text[pos] == '[') ++depth;
        if (text[pos] == ']') --depth;
        if (text[pos] == '>' && depth <= 0) break;
      }
      ++pos;
    } else {
      // A tag: only its quoted attribute values hold values.
      for (++pos; pos < text.size() && text[pos] != '>'; ++pos) {
        if (text[pos] == '"' || text[pos] == '\'') {
          const size_t end = std::min(text.find(text[pos], pos + 1), text.size());
          values.push_back({pos + 1, end, Kind::Attribute});
          pos = end;
        }
      }
      ++pos;
    }
  }
  return true;
}

std::set<std::string> SchemeTemplate::placeholders() const {
  std::set<std::string> names;
  for (const Value& v : values)
    scan(text, v.begin, v.end, [&](const std::string& name, size_t, size_t) { names.insert(name); });
  return names;
}

std::string SchemeTemplate::escape(const std::string& value, Kind kind) {
  std::string out;
  for (char c : value) {
    if (kind == Kind::CData) {
      out += c;
      // "]]>" would end the section: end it after "]]" and open a new one for the ">".
      if (c == '>' && out.size() >= 3 && out.compare(out.size() - 3, 3, "]]>") == 0)
        out.replace(out.size() - 1, 1, "]]><![CDATA[>");
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += kind == Kind::Attribute ? "&quot;" : "\"";
        break;
      case '\'':
        out += kind == Kind::Attribute ? "&apos;" : "'";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool SchemeTemplate::write(const std::map<std::string, std::string>& filling, const std::string& path,
                           std::string& error) const {
  std::string out;
  size_t copied = 0;
  std::string missing;
  for (const Value& v : values) {
    scan(text, v.begin, v.end, [&](const std::string& name, size_t begin, size_t end) {
      const auto it = filling.find(name);
      if (it == filling.end()) {
        if (missing.empty()) missing = name;
        return;
      }
      out.append(text, copied, begin - copied);
      out += escape(it->second, v.kind);
      copied = end;
    });
  }
  out.append(text, copied, std::string::npos);
  if (!missing.empty()) {
    error = "placeholder {" + missing + "} has no value";
    return false;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << out;
  file.flush();
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace sweep
