// Settings checked by handing a two-node scheme that holds them to the scheme reader.
#include "SettingsCheck.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <glm/geometric.hpp>
#include <iostream>
#include <pugixml.hpp>
#include <sstream>

#include "SchemeReader.h"

namespace {

// A name the XML can hold as an element; anything else cannot be a setting.
bool elementName(const std::string& key) {
  if (key.empty() || !(std::isalpha(static_cast<unsigned char>(key[0])) || key[0] == '_')) return false;
  for (char c : key)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
  return true;
}

// What the reader says about a scheme of two linked nodes with these settings: its first warning, else its
// refusal; empty when it reads the scheme cleanly.
std::string readerVerdict(const Settings& settings) {
  const std::string scheme =
      "<data>\n<nodes default-mass=\"1\"><node>0 0 0</node><node>1 0 0</node></nodes>\n"
      "<links><link>0 1</link></links>\n" +
      settingsText(settings) + "</data>\n";
  std::ostringstream said, warned;
  std::streambuf* const out = std::cout.rdbuf(said.rdbuf());
  std::streambuf* const err = std::cerr.rdbuf(warned.rdbuf());
  std::shared_ptr<INodeSystem> system;
  try {
    system = createNodeSystemFromBuffer(scheme.data(), scheme.size());
  } catch (...) {
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    throw;
  }
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  std::istringstream warnings(warned.str());
  for (std::string line; std::getline(warnings, line);) {
    // "warning: scheme:LINE: what" -> "what"
    const size_t at = line.find(": ", line.find("scheme:"));
    if (line.rfind("warning: ", 0) == 0 && at != std::string::npos) return line.substr(at + 2);
  }
  if (!system) {
    std::istringstream lines(said.str());
    std::string last;
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) last = line;
    const std::string prefix = "scheme error: ";
    return last.rfind(prefix, 0) == 0 ? last.substr(prefix.size()) : last;
  }
  return std::string();
}

}  // namespace

Settings checkedSettings(const std::vector<std::string>& assignments) {
  Settings settings{{"use-extra-nodes", "no"}};
  std::vector<std::string> given;
  for (const std::string& a : assignments) {
    const size_t eq = a.find('=');
    if (eq == std::string::npos) throw NetInputError("--set " + a + ": write it KEY=VALUE");
    const std::string key = a.substr(0, eq), value = a.substr(eq + 1);
    if (!elementName(key)) throw NetInputError("--set " + a + ": \"" + key + "\" is not a setting of the scheme");
    for (const std::string& g : given)
      if (g == key) throw NetInputError("--set " + key + " is given twice");
    given.push_back(key);
    bool replaced = false;
    for (auto& s : settings)
      if (s.first == key) s.second = value, replaced = true;
    if (!replaced) settings.emplace_back(key, value);
    const std::string verdict = readerVerdict({{key, value}});
    if (!verdict.empty()) throw NetInputError("--set " + a + ": " + verdict);
  }
  // Settings that are sound alone can still refuse together (extra nodes by length with no length per node).
  const std::string verdict = readerVerdict(settings);
  if (!verdict.empty()) throw NetInputError("the settings together: " + verdict);
  return settings;
}

double plannedNodes(const Network& net, const Settings& settings) {
  // Read back with the XML library's own conversions, as the reader reads them.
  pugi::xml_document doc;
  const std::string text = settingsText(settings);
  doc.load_buffer(text.data(), text.size());
  const pugi::xml_node s = doc.child("settings");
  const double nodes = static_cast<double>(net.nodes.size());
  if (!s.child("use-extra-nodes").text().as_bool(true)) return nodes;
  if (s.child("constant-extra-nodes").text().as_bool(true)) {
    const pugi::xml_text count = s.child("extra-nodes-per-edge").text();
    // Base 16 after "0x", else base 10, as the reader takes a count.
    const char* c = count.get();
    while (std::isspace(static_cast<unsigned char>(*c))) ++c;
    const char* digits = (*c == '-' || *c == '+') ? c + 1 : c;
    const int base = (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) ? 16 : 10;
    const double perEdge = count ? static_cast<double>(std::strtoul(c, nullptr, base)) : 1.0;
    return nodes + perEdge * static_cast<double>(net.links.size());
  }
  const double units = s.child("units-per-extra-node").text().as_double(1.0);
  double total = nodes;
  for (const Link& l : net.links) total += std::floor(glm::length(net.linkVector(l)) / units + 0.5);
  return total;
}
