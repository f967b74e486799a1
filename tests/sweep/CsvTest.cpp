// Points tables: quoting, line ends, blank lines and malformed rows.
#include <gtest/gtest.h>

#include "Csv.h"

namespace {

using sweep::CsvTable;

// Runs parseCsv over one table of texts that must parse and one of texts that must be refused,
// then feeds it the output of csvLine. Each entry becomes a test of its own through ValuesIn, with
// the entry's name as suffix. A refusal shows as a false return plus an error text, which the
// tests search for the line at fault.
struct CsvCase {
  const char* name;
  const char* text;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};
// gtest names a case by its name, not by its bytes.
void PrintTo(const CsvCase& c, std::ostream* os) { *os << c.name; }

// Spaces are dropped around a bare field but kept inside quotes, and a line of spaces alone counts
// as blank. The byte order mark is a separate literal because a hex escape takes every hex digit
// that follows: joined up, the 'a' of "a,b" would become part of \xBF.
const CsvCase kCases[] = {
    {"plain", "a,b\n1,2\n3,4\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
    {"noFinalLineBreak", "a,b\n1,2", {"a", "b"}, {{"1", "2"}}},
    {"crlf", "a,b\r\n1,2\r\n", {"a", "b"}, {{"1", "2"}}},
    {"blankLinesSkipped", "\na,b\n\n1,2\n  \n", {"a", "b"}, {{"1", "2"}}},
    {"spacesAroundFieldsDropped", " a , b\n 1 ,2 \n", {"a", "b"}, {{"1", "2"}}},
    {"quotedKeepsCommaQuoteAndBreak",
     "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n\"two\nlines\", \" padded \"\n",
     {"a", "b"},
     {{"x,y", "say \"hi\""}, {"two\nlines", " padded "}}},
    {"emptyFields", "a,b,c\n,,\n", {"a", "b", "c"}, {{"", "", ""}}},
    {"headerOnly", "a,b\n", {"a", "b"}, {}},
    {"byteOrderMarkDropped",
     "\xEF\xBB\xBF"
     "a,b\n1,2\n",
     {"a", "b"},
     {{"1", "2"}}},
};

class CsvCases : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvCases, parsesAsWritten) {
  CsvTable table;
  std::string error;
  ASSERT_TRUE(sweep::parseCsv(GetParam().text, table, error)) << error;
  EXPECT_EQ(table.header, GetParam().header);
  EXPECT_EQ(table.rows, GetParam().rows);
}

// gtest accepts only unique suffixes of letters, digits and underscores, so case names must keep
// to that.
INSTANTIATE_TEST_SUITE_P(Table, CsvCases, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

struct BadCsvCase {
  const char* name;
  const char* text;
  const char* messagePart;
};
// gtest names a case by its name, not by its bytes.
void PrintTo(const BadCsvCase& c, std::ostream* os) { *os << c.name; }

const BadCsvCase kBadCases[] = {
    {"empty", "", "no header"},
    {"onlyBlankLines", "\n\n", "no header"},
    {"tooFewFields", "a,b\n1,2\n3\n", "line 3: 1 fields, the header has 2"},
    {"tooManyFields", "a\n1,2\n", "line 2"},
    {"unclosedQuote", "a\n\"open\n", "line 2: a quoted field is not closed"},
    {"lineCountedAcrossQuotedBreak", "a,b\n\"x\ny\",1\n2\n", "line 4"},
};

class BadCsvCases : public ::testing::TestWithParam<BadCsvCase> {};

TEST_P(BadCsvCases, refusedNamingTheLine) {
  CsvTable table;
  std::string error;
  EXPECT_FALSE(sweep::parseCsv(GetParam().text, table, error));
  EXPECT_NE(error.find(GetParam().messagePart), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Table, BadCsvCases, ::testing::ValuesIn(kBadCases),
                         [](const auto& i) { return std::string(i.param.name); });

// What the summary writes, the points reader reads back unchanged.
TEST(Csv, writtenLinesReadBack) {
  const std::vector<std::string> fields = {"plain", "with,comma", "with \"quote\"", "two\nlines", " padded", ""};
  CsvTable table;
  std::string error;
  // The same line twice: the first copy is read as the header and the second as the only row.
  ASSERT_TRUE(sweep::parseCsv(sweep::csvLine(fields) + sweep::csvLine(fields), table, error)) << error;
  EXPECT_EQ(table.header, fields);
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.rows[0], fields);
  EXPECT_EQ(sweep::csvLine({"a", "1.5"}), "a,1.5\n");
}

}  // namespace
