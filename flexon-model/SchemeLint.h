// Checks a parsed scheme against the names and value forms the reader knows, without changing what it reads.
//
// Every element, attribute or setting the reader would pass over, and every value it would use only in part
// (trailing text, commas, too few numbers in a triple, a flag that is neither yes nor no), gives one warning
// naming its line and, when one is close, the known name meant. Values whose misreading refuses the scheme
// anyway (a node position, a link) are left to the reader's own message.
#pragma once

#include <cstddef>
#include <pugixml.hpp>
#include <string>
#include <vector>

// Where the scheme's lines start, so that the XML library's byte offsets become line numbers.
class SchemeLines {
 public:
  SchemeLines(std::string file, const char* text, size_t size);
  // "FILE:LINE" of the element (its line; 0 when the library kept no offset).
  std::string place(const pugi::xml_node& node) const;
  const std::string& file() const { return name; }

 private:
  std::string name;
  std::vector<size_t> lineStarts;
};

// The warning lines, "warning: FILE:LINE: ...", in document order.
std::vector<std::string> lintScheme(const pugi::xml_document& doc, const SchemeLines& lines);

// The known name closest to `name` when it is close enough to be a slip of the keyboard; empty otherwise.
std::string closestName(const std::string& name, const std::vector<std::string>& known);
