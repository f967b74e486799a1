// A scheme with {name} placeholders in attribute values and element texts, one of which a sweep point fills.
// Placeholders in element or attribute names, comments and processing instructions are not looked at.
// Everything but the placeholders is copied byte for byte, so a filled scheme reads like its template.
// A brace that does not open a {name} (letters, digits, '_' and '-', starting with a letter or '_') stays as it is.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace sweep {

class SchemeTemplate {
 public:
  // Reads the template; on a fault returns false with the XML library's message.
  bool load(const std::string& path, std::string& error);

  // The names of all placeholders, sorted.
  std::set<std::string> placeholders() const;

  // Writes the scheme with every placeholder replaced by its value (escaped as XML needs).
  // Returns false with a message when a placeholder has no value or the file cannot be written.
  bool write(const std::map<std::string, std::string>& values, const std::string& path, std::string& error) const;

 private:
  enum class Kind { Text, Attribute, CData };
  // A stretch of the template in which placeholders count.
  struct Value {
    size_t begin, end;
    Kind kind;
  };
  static std::string escape(const std::string& value, Kind kind);

  std::string text;
  std::vector<Value> values;
};

// True when `name` may stand between the braces of a placeholder.
bool isPlaceholderName(const std::string& name);

}  // namespace sweep
