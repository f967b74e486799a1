// The scheme file's grammar, written once: the elements, attributes and settings the reader knows and how it
// takes each value. The reader applies the settings from it; the lint checks a document against it.
#pragma once

#include <cstddef>
#include <pugixml.hpp>
#include <vector>

class NodeSystemBuilder;

// How the reader takes a text or attribute value.
// Checked: a value the reader checks in full itself, refusing the scheme with its own message.
enum class SchemeValue { None, Number, Whole, Flag, Triple, Position, Pair, Id, Checked };

struct SchemeAttributeRule {
  const char* name;
  SchemeValue value;
};

struct SchemeElementRule {
  const char* name;
  SchemeValue text;
  std::vector<SchemeAttributeRule> attributes;
  std::vector<const SchemeElementRule*> children;
  // Several elements of this name are read; otherwise the first one counts and later ones are passed over.
  bool repeats;
};

// One child of <settings>: its name, its value's form, and the builder default it sets (none for the
// resistance, which the reader makes a force of).
struct SchemeSettingRule {
  const char* name;
  SchemeValue value;
  void (*apply)(NodeSystemBuilder& builder, const pugi::xml_text& text);
};

// The settings in the order the reader applies them.
const std::vector<SchemeSettingRule>& schemeSettings();
// <data>, the root element, with everything below it; and its <settings>, whose children are the settings.
const SchemeElementRule& schemeData();
const SchemeElementRule& schemeSettingsElement();

// Where strtoul starts on an unsigned text, and its base: leading white space and a sign passed over, 16 after
// "0x". Whole numbers and node ids are read this way.
const char* unsignedStart(const char* text, int& base);
// An unsigned text as strtoul reads it, held to 32 bits. Values past them, and negative ones, which strtoul
// wraps, become the largest 32-bit value, so that they never name an existing node by accident; the XML
// library would turn "-1" into 0, node 0.
unsigned int readSchemeUnsigned(const pugi::xml_text& text, unsigned int fallback);
