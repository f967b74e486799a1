// Grid points: value lists, even ranges and their combination.
#include <gtest/gtest.h>

#include "Grid.h"

namespace {

// Checks how gridPoints expands items of the form name=values into a table with one column per
// item and one row per combination. One table of cases holds items with their exact rows, the
// other items that must be refused with an error text.
struct GridCase {
  const char* name;
  std::vector<std::string> items;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};
// gtest names a case by its name, not by its bytes.
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

// A range is start:end:count, with both ends included: 0:1:3 has a step of 1 / (3 - 1) = 0.5. For
// 0:0.3:4 the step is 0.1, and 3 * 0.1 in doubles is 0.30000000000000004, yet the text must be
// "0.3". A count of 1 has no step and gives the start alone. Only the first equals sign splits an
// item, so e=a=b gives the value "a=b".
const GridCase kCases[] = {
    {"list", {"k=1,2,5"}, {"k"}, {{"1"}, {"2"}, {"5"}}},
    {"listKeepsTextAsWritten", {"wl=yes,no"}, {"wl"}, {{"yes"}, {"no"}}},
    {"rangeIncludesBothEnds", {"k=0:1:3"}, {"k"}, {{"0"}, {"0.5"}, {"1"}}},
    {"rangeWithoutRoundingNoise", {"k=0:0.3:4"}, {"k"}, {{"0"}, {"0.1"}, {"0.2"}, {"0.3"}}},
    {"rangeDownwards", {"k=2:1:2"}, {"k"}, {{"2"}, {"1"}}},
    {"rangeOfOneIsItsStart", {"k=3:9:1"}, {"k"}, {{"3"}}},
    {"firstNameSlowest", {"a=1,2", "b=x,y"}, {"a", "b"}, {{"1", "x"}, {"1", "y"}, {"2", "x"}, {"2", "y"}}},
    {"valueWithEquals", {"e=a=b"}, {"e"}, {{"a=b"}}},
};

class GridCases : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridCases, givesEveryCombination) {
  sweep::CsvTable table;
  std::string error;
  ASSERT_TRUE(sweep::gridPoints(GetParam().items, table, error)) << error;
  EXPECT_EQ(table.header, GetParam().header);
  EXPECT_EQ(table.rows, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Table, GridCases, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

struct BadGridCase {
  const char* name;
  std::vector<std::string> items;
};
// gtest names a case by its name, not by its bytes.
void PrintTo(const BadGridCase& c, std::ostream* os) { *os << c.name; }

// The tooManyPoints case asks for 1000 * 1000 * 2 = 2,000,000 combinations.
const BadGridCase kBadCases[] = {
    {"noEquals", {"k"}},
    {"noName", {"=1,2"}},
    {"countZero", {"k=0:1:0"}},
    {"countNotWhole", {"k=0:1:2.5"}},
    {"endNotANumber", {"k=0:x:3"}},
    {"endInfinite", {"k=0:inf:3"}},
    {"nothing", {}},
    {"tooManyPoints", {"a=0:1:1000", "b=0:1:1000", "c=0:1:2"}},
    {"emptyValueBetween", {"k=1,,2"}},
    {"emptyValueAtTheEnd", {"k=1,2,"}},
    {"noValue", {"k="}},
};

class BadGridCases : public ::testing::TestWithParam<BadGridCase> {};

TEST_P(BadGridCases, refused) {
  sweep::CsvTable table;
  std::string error;
  EXPECT_FALSE(sweep::gridPoints(GetParam().items, table, error));
  // The wording is left open here; a refusal just has to give some reason.
  EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, BadGridCases, ::testing::ValuesIn(kBadCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
