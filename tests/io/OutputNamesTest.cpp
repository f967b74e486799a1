// The run stamp: what the solver writes after the scheme path, the tools read back to the same scheme.
#include <gtest/gtest.h>

#include <string>

#include "OutputNames.h"

namespace {

// 2026-12-24 05:00:01 UTC.
const std::time_t kWhen = 1798088401;

}  // namespace

TEST(OutputNames, stampIsTheUtcTimeAfterTheWholePath) {
  EXPECT_EQ(stampedOutputName("runs/chain.xml", kWhen), "runs/chain.xml_2026.12.24_05-00-01");
}

// Every output the solver names, taken or not, leads back to its scheme, whatever the scheme's path holds.
TEST(OutputNames, everyOutputNameLeadsBackToItsScheme) {
  for (const std::string scheme : {"chain.xml", "a b/x.xml", "two\nlines.xml", "x.xml_2026.12.24_05-00-01", "_7"}) {
    const std::string base = stampedOutputName(scheme, kWhen);
    for (const std::string taken : {"", "_2", "_10000"})
      for (const char* suffix : {".sol", ".sta", ".grm"})
        EXPECT_EQ(schemeOfOutput(base + taken + suffix), scheme) << base + taken + suffix;
  }
}

// Names the solver never writes carry no scheme.
TEST(OutputNames, namesWithoutTheWholeStampCarryNoScheme) {
  for (const char* name :
       {"x.xml.grm", "x.xml_2026.12.24_05-00.grm", "x.xml_2026.12.24_05-00-01.txt", "x.xml_2026.12.24_05-00-01_.grm",
        "x.xml_2026.12.24-05-00-01.grm", "x.xml_2026.12.24_05-00-0a.grm", "x.xml_26.12.24_05-00-01.grm",
        "x.xml_2026.12.24_05-00-01_2_3.grm", "x.xml_2026.12.24_05-00-01.grm.sol", ".grm", ""})
    EXPECT_EQ(schemeOfOutput(name), "") << name;
}
