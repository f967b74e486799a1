// Reading a program's flat --json report into named fields.
#include <gtest/gtest.h>

#include "FlatJson.h"

namespace {

using sweep::JsonFields;

// Checks that parseFlatJson turns one JSON object into pairs of name and text, and that it returns
// false for malformed input. Values stay text throughout, so the expected results are plain
// strings.
TEST(FlatJson, fieldsInTheirOrderWithValuesAsAFieldShowsThem) {
  JsonFields f;
  ASSERT_TRUE(sweep::parseFlatJson(
      "{\"model\": \"wlc\", \"Lp\": 4.1e-21, \"n\":-3, \"sigma\": null, \"ok\": true,\n"
      " \"path\": \"a \\\"b\\\" \\\\ c\\/d\\u00e9\", \"nested\": {\"x\": [1, \"}\"]}, \"after\": 0}\n",
      f));
  const JsonFields expected = {{"model", "wlc"},
                               {"Lp", "4.1e-21"},
                               {"n", "-3"},
                               {"sigma", ""},
                               {"ok", "true"},
                               {"path", "a \"b\" \\ c/d\xc3\xa9"},
                               {"nested", "{\"x\": [1, \"}\"]}"},
                               {"after", "0"}};
  EXPECT_EQ(f, expected);
  // f still holds the fields of the first parse, so an empty result also shows that a call
  // replaces what was there.
  ASSERT_TRUE(sweep::parseFlatJson("{}", f));
  EXPECT_TRUE(f.empty());
}

// A summary shows a program's numbers with the digits it wrote, and a report ends where its object does.
TEST(FlatJson, numbersKeepTheirDigits) {
  JsonFields f;
  ASSERT_TRUE(
      sweep::parseFlatJson("{\"a\": 1.220000e-21, \"b\": 1E5, \"c\": -0.0, \"d\": [1.50, {\"e\": 2e0}]}\nmore", f));
  const JsonFields expected = {{"a", "1.220000e-21"}, {"b", "1E5"}, {"c", "-0.0"}, {"d", "[1.50, {\"e\": 2e0}]"}};
  EXPECT_EQ(f, expected);
}

TEST(FlatJson, malformedRefused) {
  JsonFields f;
  for (const char* bad : {"", "[1]", "{", "{\"a\"}", "{\"a\": }", "{\"a\": 1,}", "{\"a\": \"open}", "{a: 1}",
                          "{\"a\": \"\\u12\"}", "error: no diagram"})
    EXPECT_FALSE(sweep::parseFlatJson(bad, f)) << bad;
}

}  // namespace
