// The scheme's elements and settings, and the unsigned value form, as the reader and the lint share them.
#include "SchemeGrammar.h"

#include <cctype>
#include <cstdlib>
#include <limits>

#include "NodeSystemBuilder.h"

namespace {

// Keeps the scheme's grammar as constant tables and reads the unsigned values in it. One table of
// settings serves two ends: its functions convert a text and hand it to the builder, and its names
// and value forms become the children of the settings element. The element rules form a tree that
// points from parent to child by address, so each child is defined before its parent and must stay
// in place for the whole run.
double number(const pugi::xml_text& t) { return t.as_double(0.0); }
bool flag(const pugi::xml_text& t) { return t.as_bool(false); }

// The names are matched letter for letter against the scheme, so a changed spelling here stops
// existing schemes from being understood. A null function marks a setting that is not handed to
// the builder; whoever applies the table must test for it. The lambdas capture nothing, which lets
// them convert to plain function pointers.
const std::vector<SchemeSettingRule> kSettings = {
    {"resistance", SchemeValue::Number, nullptr},
    {"spring-stiffness", SchemeValue::Number,
     [](NodeSystemBuilder& b, const pugi::xml_text& t) { b.setDefaultSpringStiffness(number(t)); }},
    {"torsion-stiffness", SchemeValue::Number,
     [](NodeSystemBuilder& b, const pugi::xml_text& t) { b.setDefaultTorsionSpringStiffness(number(t)); }},
    {"persistance-length", SchemeValue::Number,
     [](NodeSystemBuilder& b, const pugi::xml_text& t) { b.setDefaultPersistanceLength(number(t)); }},
    {"absolute-temperature", SchemeValue::Number,
     [](NodeSystemBuilder& b, const pugi::xml_text& t) { b.setDefaultTemperature(number(t)); }},
    {"contour-length-multipler", SchemeValue::Number,
     [](NodeSystemBuilder& b, const pugi::xml_text& t) { b.setDefaultContourLengthMultiper(number(t)); }},
    {"units-per-extra-node", SchemeValue::Number,
     [](NodeSystemBuilder& b, const pugi::xml_text& t) { b.setDefaultUnitsPerExtraNode(number(t)); }},
    {"extra-nodes-per-edge", SchemeValue::Whole,
     [](NodeSystemBuilder& b, const pugi::xml_text& t) { b.setDefaultExtraNodesPerEdge(readSchemeUnsigned(t, 0)); }},
    {"use-extra-nodes", SchemeValue::Flag,
     [](NodeSystemBuilder& b, const pugi::xml_text& t) { b.useExtraNodes(flag(t)); }},
    {"constant-extra-nodes", SchemeValue::Flag,
     [](NodeSystemBuilder& b, const pugi::xml_text& t) { b.usingConstantNumberOfExtraNodes(flag(t)); }},
    {"worm-like", SchemeValue::Flag,
     [](NodeSystemBuilder& b, const pugi::xml_text& t) { b.enableWormLikeChains(flag(t)); }},
};

// Built from the settings table, so a setting added there becomes known to the lint too. It runs
// during static initialisation and relies on kSettings being defined above it in this file.
std::vector<SchemeElementRule> settingElements() {
  std::vector<SchemeElementRule> elements;
  for (const SchemeSettingRule& s : kSettings) elements.push_back({s.name, s.value, {}, {}, false});
  return elements;
}

const std::vector<SchemeElementRule> kSettingElements = settingElements();

// The pointers lead into the caller's vector: it must outlive them and must not grow afterwards,
// and a temporary would leave them dangling.
std::vector<const SchemeElementRule*> pointers(const std::vector<SchemeElementRule>& rules) {
  std::vector<const SchemeElementRule*> out;
  for (const SchemeElementRule& r : rules) out.push_back(&r);
  return out;
}

// Two rules share the name "node": this one holds an id, the next one a position. The parent's
// list of children decides which applies.
const SchemeElementRule kIdNode{"node", SchemeValue::Id, {}, {}, true};
const SchemeElementRule kSchemeNode{"node", SchemeValue::Position, {{"mass", SchemeValue::Number}}, {}, true};
const SchemeElementRule kNodes{
    "nodes", SchemeValue::None, {{"default-mass", SchemeValue::Number}}, {&kSchemeNode}, false};
const SchemeElementRule kLink{"link", SchemeValue::Pair, {}, {}, true};
const SchemeElementRule kLinks{"links", SchemeValue::None, {}, {&kLink}, false};
const SchemeElementRule kSettingsElement{"settings", SchemeValue::None, {}, pointers(kSettingElements), false};
const SchemeElementRule kForce{"force", SchemeValue::None, {{"value", SchemeValue::Triple}}, {&kIdNode}, false};
const SchemeElementRule kGrip{"grip", SchemeValue::None, {{"value", SchemeValue::Triple}}, {&kIdNode}, true};
const SchemeElementRule kCentral{"central",
                                 SchemeValue::None,
                                 {{"center", SchemeValue::Triple},
                                  {"small-radius", SchemeValue::Number},
                                  {"big-radius", SchemeValue::Number},
                                  {"stiffness", SchemeValue::Number}},
                                 {},
                                 true};
const SchemeElementRule kForces{"forces", SchemeValue::None, {}, {&kGrip, &kCentral}, false};
const SchemeElementRule kFixed{"fixed", SchemeValue::None, {}, {&kIdNode}, false};
// The attributes are listed so that their names are known; their values are left to the reader,
// which refuses a bad box itself.
const SchemeElementRule kBox{
    "box",
    SchemeValue::None,
    {{"size", SchemeValue::Checked}, {"tilt", SchemeValue::Checked}, {"periodic", SchemeValue::Checked}},
    {},
    false};
const SchemeElementRule kData{
    "data", SchemeValue::None, {}, {&kNodes, &kLinks, &kSettingsElement, &kForce, &kForces, &kFixed, &kBox}, false};

}  // namespace

const std::vector<SchemeSettingRule>& schemeSettings() { return kSettings; }
const SchemeElementRule& schemeData() { return kData; }
// Must return the object in the tree and not a copy, because the lint recognises the settings by
// its address.
const SchemeElementRule& schemeSettingsElement() { return kSettingsElement; }

const char* unsignedStart(const char* text, int& base) {
  const char* s = text;
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  // The sign is passed over only to find the base; the returned pointer still stands on it. For "
  // -0x1F" it points at the minus sign and the base is 16.
  const char* digits = (*s == '-' || *s == '+') ? s + 1 : s;
  // Only 10 or 16 is chosen, so "010" is ten; letting strtoul pick the base would make it octal
  // eight.
  base = (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) ? 16 : 10;
  return s;
}

unsigned int readSchemeUnsigned(const pugi::xml_text& text, unsigned int fallback) {
  // The fallback serves missing or empty text only; text without digits comes out of strtoul as 0.
  if (text.empty()) return fallback;
  int base = 10;
  const char* s = unsignedStart(text.get(), base);
  const unsigned long value = std::strtoul(s, nullptr, base);
  // Compared before the cast, which would otherwise cut off the high bits: where long has 64 bits,
  // 4294967296 would become 0, and here it becomes 4294967295.
  return value > std::numeric_limits<unsigned int>::max() ? std::numeric_limits<unsigned int>::max()
                                                          : static_cast<unsigned int>(value);
}
