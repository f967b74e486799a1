// Template schemes: finding placeholders and filling them, keeping the rest of the document as written.
#include "SchemeTemplate.h"

#include <functional>

namespace sweep {

namespace {

// Whole document, comments and white space included, so a filled scheme reads like its template.
constexpr unsigned kParseOptions = pugi::parse_full;
constexpr unsigned kWriteOptions = pugi::format_raw | pugi::format_no_declaration;

bool nameChar(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return first ? letter : (letter || (c >= '0' && c <= '9') || c == '-');
}

// Calls `found(name, begin, end)` for every placeholder in the text; [begin, end) spans the braces.
void scan(const std::string& text, const std::function<void(const std::string&, size_t, size_t)>& found) {
  size_t pos = 0;
  while ((pos = text.find('{', pos)) != std::string::npos) {
    size_t end = pos + 1;
    while (end < text.size() && nameChar(text[end], end == pos + 1)) ++end;
    if (end < text.size() && text[end] == '}' && end > pos + 1) {
      found(text.substr(pos + 1, end - pos - 1), pos, end + 1);
      pos = end + 1;
    } else {
      ++pos;
    }
  }
}

// Every string of the document that may hold placeholders: attribute values and texts.
void forEachValue(pugi::xml_node node,
                  const std::function<void(const char*, const std::function<void(const char*)>&)>& f) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) {
      for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
        f(a.value(), [a](const char* v) mutable { a.set_value(v); });
      forEachValue(child, f);
    } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      f(child.value(), [child](const char* v) mutable { child.set_value(v); });
    }
  }
}

}  // namespace

bool isPlaceholderName(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (!nameChar(name[i], i == 0)) return false;
  return true;
}

bool SchemeTemplate::load(const std::string& path, std::string& error) {
  const pugi::xml_parse_result result = doc.load_file(path.c_str(), kParseOptions);
  if (!result) {
    error = path + ": " + result.description();
    return false;
  }
  return true;
}

std::set<std::string> SchemeTemplate::placeholders() const {
  std::set<std::string> names;
  forEachValue(doc, [&](const char* value, const std::function<void(const char*)>&) {
    scan(value, [&](const std::string& name, size_t, size_t) { names.insert(name); });
  });
  return names;
}

bool SchemeTemplate::write(const std::map<std::string, std::string>& values, const std::string& path,
                           std::string& error) const {
  pugi::xml_document filled;
  filled.reset(doc);
  std::string missing;
  forEachValue(filled, [&](const char* value, const std::function<void(const char*)>& set) {
    const std::string text = value;
    std::string out;
    size_t copied = 0;
    scan(text, [&](const std::string& name, size_t begin, size_t end) {
      const auto it = values.find(name);
      if (it == values.end()) {
        if (missing.empty()) missing = name;
        return;
      }
      out += text.substr(copied, begin - copied) + it->second;
      copied = end;
    });
    if (copied) set((out + text.substr(copied)).c_str());
  });
  if (!missing.empty()) {
    error = "placeholder {" + missing + "} has no value";
    return false;
  }
  if (!filled.save_file(path.c_str(), "", kWriteOptions)) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace sweep
