// Warnings for the parts of a scheme that the reader does not know or uses only in part.
#include "SchemeLint.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "SchemeGrammar.h"
#include "TextScan.h"

namespace {

// Walks the parsed scheme and the grammar's rule tree side by side and collects a warning for what
// the reader would ignore or read only in part. Each element has its attributes, its own text and
// then its children checked, and a known child is entered with its own rule. An unknown or surplus
// child is not entered, so one warning stands for everything below it. Values go through the same
// kind of conversion as in the reader, to see where it stops. Byte offsets become line numbers
// through a sorted table of line starts, and misspelt names are matched by edit distance.
bool blank(const char* s) {
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  return *s == '\0';
}

std::string quoted(const char* s) { return std::string("\"") + s + "\""; }

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of neighbours cost 1.
size_t editDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of a and the first j letters of b, so the
  // extra row and column stand for the empty string.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three ways to get here: drop a letter of a, insert one of b, or pair the two letters,
      // which is free when they are equal.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours in swapped order count as one slip, so "ndoe" is 1 away from "node" instead
      // of 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// Holds references to the line table and the warning list, so both must outlive it.
class Linter {
 public:
  Linter(const SchemeLines& a_lines, std::vector<std::string>& a_out) : lines(a_lines), out(a_out) {}

  // The caller must already have matched the node to the rule, since the name is not compared
  // here.
  void element(const pugi::xml_node& node, const SchemeElementRule& rule) {
    attributes(node, rule);
    if (rule.text != SchemeValue::None)
      value(node, node.text().get(), rule.text, "the text of <" + std::string(rule.name) + ">");
    // Holds the known names met so far under this element, to spot a repeated one that counts only
    // once.
    std::vector<std::string> seen;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
        if (rule.text == SchemeValue::None && !blank(child.value()))
          warn(child, "text " + quoted(trimmed(child.value()).c_str()) + " inside <" + rule.name + "> is ignored");
        continue;
      }
      // Comments and processing instructions are passed over without a warning.
      if (child.type() != pugi::node_element) continue;
      const std::string name = child.name();
      const SchemeElementRule* known = nullptr;
      for (const SchemeElementRule* c : rule.children)
        if (name == c->name) known = c;
      if (!known) {
        std::vector<std::string> names;
        for (const SchemeElementRule* c : rule.children) names.push_back(c->name);
        // Compares addresses, not names: only the grammar's own settings rule gives the word
        // "setting".
        std::string what = "unknown " + std::string(&rule == &schemeSettingsElement() ? "setting" : "element") + " <" +
                           name + "> in <" + rule.name + "> is ignored";
        const std::string near = closestName(name, names);
        if (!near.empty()) what += "; did you mean <" + near + ">?";
        warn(child, what);
        continue;
      }
      // The reader asks for such a child by name and gets the first match, so later ones have no
      // effect.
      if (!known->repeats && std::find(seen.begin(), seen.end(), name) != seen.end()) {
        warn(child, "a second <" + name + "> in <" + rule.name + "> is ignored; only the first one is read");
        continue;
      }
      seen.push_back(name);
      element(child, *known);
    }
  }

  void root(const pugi::xml_document& doc) {
    bool dataSeen = false;
    for (pugi::xml_node child = doc.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const std::string name = child.name();
      if (name == "data" && !dataSeen) {
        dataSeen = true;
        element(child, schemeData());
      } else if (name == "data") {
        warn(child, "a second <data> is ignored; only the first one is read");
      } else {
        std::string what = "unknown element <" + name + "> at the top is ignored";
        // With a single candidate, the result only tells whether the name is near enough to
        // "data".
        if (!closestName(name, {"data"}).empty()) what += "; did you mean <data>?";
        warn(child, what);
      }
    }
  }

 private:
  static std::string trimmed(const char* s) {
    std::string t(s);
    const size_t first = t.find_first_not_of(" \t\r\n");
    const size_t last = t.find_last_not_of(" \t\r\n");
    // Text of nothing but white space has no first character to keep, and substr would throw on
    // npos.
    return first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
  }

  void warn(const pugi::xml_node& at, const std::string& what) {
    out.push_back("warning: " + lines.place(at) + ": " + what);
  }

  // Goes over the attributes present first, then over the rule's list for a vector that is missing
  // altogether.
  void attributes(const pugi::xml_node& node, const SchemeElementRule& rule) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const std::string name = a.name();
      const SchemeAttributeRule* known = nullptr;
      for (const SchemeAttributeRule& r : rule.attributes)
        if (name == r.name) known = &r;
      if (!known) {
        std::vector<std::string> names;
        for (const SchemeAttributeRule& r : rule.attributes) names.push_back(r.name);
        std::string what = "unknown attribute " + name + "= on <" + rule.name + "> is ignored";
        const std::string near = closestName(name, names);
        if (!near.empty()) what += "; did you mean " + near + "=?";
        warn(node, what);
        continue;
      }
      value(node, a.value(), known->value, name + "=" + quoted(a.value()) + " on <" + rule.name + ">");
    }
    // The vector of a force is what makes the element count.
    for (const SchemeAttributeRule& r : rule.attributes)
      if (r.value == SchemeValue::Triple && !node.attribute(r.name))
        warn(node, "<" + std::string(rule.name) + "> has no " + r.name + "=, so the element is ignored");
  }

  // Checks one value the way the reader converts it; `what` names it in the warning.
  void value(const pugi::xml_node& at, const char* text, SchemeValue kind, const std::string& what) {
    // A blank value of any other kind passes without a warning.
    if (blank(text)) {
      // An absent or empty triple leaves the element out just as a short one does.
      if (kind == SchemeValue::Triple) warn(at, what + " holds no numbers; the element is ignored");
      return;
    }
    // Made only for a warning: most values need none, and a large scheme has a great many.
    const auto shown = [&] { return quoted(trimmed(text).c_str()); };
    switch (kind) {
      case SchemeValue::None:
      case SchemeValue::Checked:
        return;
      case SchemeValue::Number: {
        char* end = nullptr;
        // The end pointer tells the cases apart: "kg" leaves it at the start, so nothing was read,
        // while "2.5kg" leaves it on "kg". Trailing white space is accepted.
        std::strtod(text, &end);
        if (end == text)
          warn(at, what + ": " + shown() + " is not a number and is read as 0");
        else if (!blank(end))
          warn(at, what + ": only the number at the start of " + shown() + " is read");
        return;
      }
      case SchemeValue::Whole:
      case SchemeValue::Id: {
        int base = 10;
        // Uses the same start and base as the reader's own conversion, so both stop at the same
        // character.
        const char* s = unsignedStart(text, base);
        char* end = nullptr;
        std::strtoul(s, &end, base);
        if (end == s)
          warn(at, what + ": " + shown() + " is not a whole number and is read as 0");
        else if (!blank(end))
          warn(at, what + ": only the whole number at the start of " + shown() + " is read");
        return;
      }
      case SchemeValue::Flag: {
        // The XML library decides a flag by its first character alone. The lint therefore asks for
        // one of these whole words in any case: "on" is reported as read as no, and "yep" as read
        // as yes.
        static const char* const kWords[] = {"1", "0", "t", "f", "y", "n", "true", "false", "yes", "no"};
        const std::string word = trimmed(text);
        std::string lower;
        for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        bool plain = false;
        for (const char* w : kWords) plain = plain || lower == w;
        // Tested on the untrimmed text, because a leading space is itself the first character: "
        // yes" counts as no although the word is plain.
        if (std::isspace(static_cast<unsigned char>(text[0])))
          warn(at, what + ": " + shown() + " begins with white space and is read as no");
        else if (!plain)
          warn(at, what + ": " + shown() + " is read as " + (std::strchr("1tTyY", text[0]) ? "yes" : "no") +
                       " (write yes or no)");
        return;
      }
      case SchemeValue::Triple:
      case SchemeValue::Position:
      case SchemeValue::Pair: {
        const bool pair = kind == SchemeValue::Pair;
        int used = -1;
        const int wanted = pair ? 2 : 3;
        // The null pointers only choose the number type; the count and the place where reading
        // stopped are all that is needed here.
        const int count = pair ? scanNumbers(text, static_cast<unsigned long*>(nullptr), 2, &used)
                               : scanNumbers(text, static_cast<double*>(nullptr), 3, &used);
        const bool commas = std::strchr(text, ',') != nullptr;
        const std::string hint = commas ? " (numbers are separated by spaces, not commas)" : "";
        if (count < wanted) {
          // A short position or link refuses the scheme with its own message.
          if (kind == SchemeValue::Triple)
            warn(at, what + " gives " + std::to_string(count < 0 ? 0 : count) + " of 3 numbers" + hint +
                         "; the element is ignored");
          return;
        }
        // A negative offset means that no stopping place is known, and it must not be added to the
        // text pointer.
        if (used >= 0 && !blank(text + used))
          warn(at, what + ": only the first " + std::to_string(wanted) + " numbers of " + shown() + " are read" + hint);
        return;
      }
    }
  }

  const SchemeLines& lines;
  std::vector<std::string>& out;
};

}  // namespace

// Stores offset 0 and the offset after each newline, so "a\nb" gives 0 and 2. The offsets rise, as
// the binary search in place() requires. The text itself is not kept.
SchemeLines::SchemeLines(std::string file, const char* text, size_t size) : name(std::move(file)) {
  lineStarts.push_back(0);
  for (size_t i = 0; i < size; ++i)
    if (text[i] == '\n') lineStarts.push_back(i + 1);
}

std::string SchemeLines::place(const pugi::xml_node& node) const {
  const ptrdiff_t offset = node.offset_debug();
  size_t line = 0;
  if (offset >= 0)
    line = static_cast<size_t>(std::upper_bound(lineStarts.begin(), lineStarts.end(), static_cast<size_t>(offset)) -
                               lineStarts.begin());
  return name + ":" + std::to_string(line);
}

std::vector<std::string> lintScheme(const pugi::xml_document& doc, const SchemeLines& lines) {
  std::vector<std::string> warnings;
  Linter(lines, warnings).root(doc);
  return warnings;
}

// Finds the nearest known name first and only then judges whether it is near enough. On a tie the
// earlier name in the list stays.
std::string closestName(const std::string& name, const std::vector<std::string>& known) {
  std::string best;
  // No known name is near one this long, and the distance table would grow with it.
  if (name.size() > 64) return best;
  size_t bestDistance = 0;
  for (const std::string& k : known) {
    const size_t d = editDistance(name, k);
    // An empty best means that none has been taken yet, so the known names must not be empty
    // strings.
    if (best.empty() || d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  // Reached with an empty list, as for an element that takes no children or attributes.
  if (best.empty()) return best;
  // Two slips, or one in four letters of the longer name; a short name is close when it begins the known one.
  const size_t longer = std::max(name.size(), best.size());
  // Helps abbreviations: "stiff" is 4 away from "stiffness", too far for the other two tests, but
  // it begins the name. Only the nearest name is tried, and a single letter is too little.
  const bool prefix = name.size() >= 2 && best.compare(0, name.size(), name) == 0;
  // Three slips need a longer name of at least 12 letters, since 3 * 4 <= 12.
  if (bestDistance <= 2 || bestDistance * 4 <= longer || prefix) return best;
  return std::string();
}
