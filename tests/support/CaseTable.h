// Table tests: one TEST_P run for every case of a table. A case is a struct whose first field is its name, and
// that name names the case's test and is how gtest shows the case in a failure or a listing.
//
//   struct SpringCase : testsupport::NamedCase {
//     double k, restLength;
//   };
//   using SpringForceCases = testsupport::CaseTable<SpringCase>;
//   TEST_P(SpringForceCases, matchesHandValue) { const SpringCase& c = GetParam(); ... }
//   INSTANTIATE_TEST_SUITE_P(Table, SpringForceCases, ::testing::Values(SpringCase{"atRest", 5.0, 1.0}),
//                            testsupport::caseName);
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace testsupport {

// The base of every case, so the name is written first: {"name", field, ...}.
struct NamedCase {
  std::string name;
};

// gtest finds this through the case's base and prints the name, not the case's bytes.
inline std::ostream& operator<<(std::ostream& os, const NamedCase& c) { return os << c.name; }

template <class Case>
class CaseTable : public ::testing::TestWithParam<Case> {};

// The test of each case is named after it.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};
inline constexpr CaseName caseName{};

}  // namespace testsupport
