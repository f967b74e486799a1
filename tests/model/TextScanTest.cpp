// Scheme numbers: every text read exactly as sscanf reads it, count, values and end alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "TextScan.h"

namespace {

// Feeds each text to scanNumbers and to sscanf, asking for two and then three values, first as
// doubles and then as unsigned longs. The return count, the stored values and the end offset from
// %n must agree, and a repeat call with a null output must report the same count and offset.
// Doubles are compared by their bytes, since == would take -0.0 for 0.0 and would fail a NaN
// against itself.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const char* const kTexts[] = {
    // the plain texts the fast path takes
    "1 2 3",
    "0.86602540378443871 0.49999999999999994 0",
    " 1\t 2\n3 ",
    "-0 +0 -0.0",
    ".5 5. 1e5",
    "1E+05 2e-3 -7",
    "1e400 -1e400 1e-400",
    "1.e5 +.5 -5.",
    "0e0 1e+5 1E-05",
    "4.9406564584124654e-324 2.2250738585072014e-308 1.7976931348623157e308",
    "123456789012345678 1 2",
    "1 2 3 4",
    "1 2 3 junk",
    // and those it leaves to sscanf
    "",
    "   ",
    "1",
    "1 2",
    "1,2,3",
    "1, 2, 3",
    "1;2;3",
    "1 2 3x",
    "1e 2 3",
    "1e+ 2 3",
    "- 1 2 3",
    "-- 1 2",
    ". 1 2",
    "1.2.3 4 5",
    "1-2 3 4",
    "inf 1 2",
    "-INF nan 1",
    "nan(123) 1 2",
    "0x1p3 1 2",
    "0X10 2 3",
    "1 2 0x",
    "+1 -2 +3",
    "99999999999999999999 1 2",
    "-1 2 3",
    "1 two 3",
    "one 2 3",
    "1 2 3\x01",
};

}  // namespace

TEST(TextScan, readsEveryTextAsSscanfDoes) {
  for (const char* text : kTexts) {
    SCOPED_TRACE(std::string("text \"") + text + "\"");
    for (const int wanted : {2, 3}) {
      double got[3] = {-7, -7, -7}, expected[3] = {-7, -7, -7};
      // sscanf writes %n only when every conversion before it succeeded. For "1" with two wanted
      // it returns 1 and the offset stays -1, so scanNumbers must leave its own untouched too.
      int gotUsed = -1, expectedUsed = -1;
      const int count = scanNumbers(text, got, wanted, &gotUsed);
      const int reference =
          wanted == 2 ? std::sscanf(text, "%lf %lf%n", &expected[0], &expected[1], &expectedUsed)
                      : std::sscanf(text, "%lf %lf %lf%n", &expected[0], &expected[1], &expected[2], &expectedUsed);
      ASSERT_EQ(count, reference) << wanted << " doubles";
      EXPECT_EQ(gotUsed, expectedUsed) << wanted << " doubles";
      // An empty or blank text makes sscanf return EOF, which is negative, so the bound is clamped
      // to 0. Slots past the count are not compared.
      for (int i = 0; i < (reference > 0 ? reference : 0); ++i)
        EXPECT_TRUE(sameBits(got[i], expected[i])) << got[i] << " vs " << expected[i];
      // Counting only, as the scheme's checks do.
      int countedUsed = -1;
      // The cast gives the null a type, which selects reading as doubles.
      EXPECT_EQ(scanNumbers(text, static_cast<double*>(nullptr), wanted, &countedUsed), reference);
      EXPECT_EQ(countedUsed, expectedUsed);

      unsigned long ids[3] = {7, 7, 7}, expectedIds[3] = {7, 7, 7};
      gotUsed = expectedUsed = -1;
      const int idCount = scanNumbers(text, ids, wanted, &gotUsed);
      // %lu stops at a point or exponent, so "1.e5 +.5 -5." yields one id, and it accepts a minus
      // sign, wrapping -1 to the largest unsigned long.
      const int idReference =
          wanted == 2
              ? std::sscanf(text, "%lu %lu%n", &expectedIds[0], &expectedIds[1], &expectedUsed)
              : std::sscanf(text, "%lu %lu %lu%n", &expectedIds[0], &expectedIds[1], &expectedIds[2], &expectedUsed);
      ASSERT_EQ(idCount, idReference) << wanted << " ids";
      EXPECT_EQ(gotUsed, expectedUsed) << wanted << " ids";
      for (int i = 0; i < (idReference > 0 ? idReference : 0); ++i) EXPECT_EQ(ids[i], expectedIds[i]);
      int countedIdsUsed = -1;
      EXPECT_EQ(scanNumbers(text, static_cast<unsigned long*>(nullptr), wanted, &countedIdsUsed), idReference);
      EXPECT_EQ(countedIdsUsed, expectedUsed);
    }
  }
}
