// Template schemes: where placeholders count, how values are escaped, and that the rest is kept byte for byte.
#include <gtest/gtest.h>

#include "SchemeTemplate.h"
#include "SweepTestSupport.h"

namespace {

using sweeptest::readFile;
using sweeptest::TempDir;
using sweeptest::writeFile;

// Loads a small XML template from a temporary folder, fills its placeholders and compares the
// written file with a text built by hand. The same template serves the finding and the filling
// tests, so the names expected in the one are the places replaced in the other. A load comes
// before each write, and both report failure by returning false with a reason in the caller's
// string. Braces in the comment, doctype and processing instruction must come through untouched.
const char* kTemplate = R"(<?xml version="1.0"?>
<!-- {inComment} is not a placeholder; neither is {this one} or {1st} -->
<!DOCTYPE data [ <!ENTITY e "{inDoctype}"> ]>
<data>
  <nodes default-mass='{mass}'>
    <node>{x} 0 0</node>
    <node mass="{mass}">1 0 {z}</node>
  </nodes>
  <links><![CDATA[{cdata}]]></links>
  <?pi {inPi}?>
  <{inName}-not-read/>
</data>
)";

TEST(SchemeTemplate, placeholdersOnlyInValuesAndTexts) {
  TempDir dir;
  // A tag named with braces is not XML; the document without it is.
  std::string text = kTemplate;
  text.replace(text.find("<{inName}-not-read/>"), std::string("<{inName}-not-read/>").size(), "<empty/>");
  writeFile(dir / "t.xml", text);
  sweep::SchemeTemplate t;
  std::string error;
  ASSERT_TRUE(t.load((dir / "t.xml").string(), error)) << error;
  // A set, so mass counts once although it stands in two attributes.
  EXPECT_EQ(t.placeholders(), (std::set<std::string>{"cdata", "mass", "x", "z"}));
}

TEST(SchemeTemplate, fillsValuesEscapedAndKeepsTheRest) {
  TempDir dir;
  std::string text = kTemplate;
  text.replace(text.find("<{inName}-not-read/>"), std::string("<{inName}-not-read/>").size(), "<empty/>");
  writeFile(dir / "t.xml", text);
  sweep::SchemeTemplate t;
  std::string error;
  ASSERT_TRUE(t.load((dir / "t.xml").string(), error)) << error;
  // The mass value holds both kinds of quote and an ampersand; a value no placeholder asks for
  // must not make the write fail.
  const std::map<std::string, std::string> values = {
      {"mass", "2'\"&"}, {"x", "1<2>"}, {"z", "3"}, {"cdata", "a]]>b"}, {"unused", "u"}};
  ASSERT_TRUE(t.write(values, (dir / "out.xml").string(), error)) << error;
  std::string expected = text;
  // Replaces only the first match, so each pattern carries enough neighbouring text to pick its
  // place: the quotes tell the two {mass} attributes apart.
  auto put = [&](const std::string& from, const std::string& to) {
    const size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  put("'{mass}'", "'2&apos;&quot;&amp;'");
  put("{x} 0 0", "1&lt;2&gt; 0 0");
  put("\"{mass}\"", "\"2&apos;&quot;&amp;\"");
  put("0 {z}", "0 3");
  // A value's ]]> would end the CDATA section early, so it is split: the first section ends after
  // a]], and a second one opens for >b.
  put("{cdata}]]>", "a]]]]><![CDATA[>b]]>");
  EXPECT_EQ(readFile(dir / "out.xml"), expected);
}

TEST(SchemeTemplate, placeholderWithoutValueRefused) {
  TempDir dir;
  writeFile(dir / "t.xml", "<data a=\"{a}\">{b}</data>");
  sweep::SchemeTemplate t;
  std::string error;
  ASSERT_TRUE(t.load((dir / "t.xml").string(), error)) << error;
  EXPECT_FALSE(t.write({{"a", "1"}}, (dir / "out.xml").string(), error));
  EXPECT_EQ(error, "placeholder {b} has no value");
}

TEST(SchemeTemplate, malformedTemplateRefusedWithTheReason) {
  TempDir dir;
  writeFile(dir / "t.xml", "<data><nodes></data>");
  sweep::SchemeTemplate t;
  std::string error;
  EXPECT_FALSE(t.load((dir / "t.xml").string(), error));
  EXPECT_NE(error.find("t.xml: "), std::string::npos) << error;
  EXPECT_FALSE(t.load((dir / "missing.xml").string(), error));
}

TEST(SchemeTemplate, placeholderNames) {
  // A letter or underscore comes first; digits and hyphens may only follow, so k-2 passes while 9k
  // and -k do not.
  for (const char* good : {"k", "spring_k", "k-2", "_x", "K9"}) EXPECT_TRUE(sweep::isPlaceholderName(good)) << good;
  for (const char* bad : {"", "9k", "-k", "a b", "a{b", "k.x"}) EXPECT_FALSE(sweep::isPlaceholderName(bad)) << bad;
}

}  // namespace
