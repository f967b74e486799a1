// What every engine's test checks after a sweep: the summary against single solver runs of the same schemes.
#pragma once

#include <gtest/gtest.h>

#include "Csv.h"
#include "FlatJson.h"
#include "SweepTestSupport.h"

namespace sweeptest {

// The one file of the point's folder (or of a single run's folder) ending in `suffix`.
inline fs::path outputEnding(const fs::path& dir, const std::string& suffix) {
  fs::path found;
  for (const auto& name : filesBelow(dir))
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        name.find('/') == std::string::npos) {
      EXPECT_TRUE(found.empty()) << "two files ending in " << suffix << " in " << dir;
      found = dir / name;
    }
  EXPECT_FALSE(found.empty()) << "no file ending in " << suffix << " in " << dir;
  return found;
}

// Runs flexon-model on a copy of each point's scheme in a folder of its own and checks that the sweep's outputs
// and its summary row say the same. `solverArgs` are the mode word and the options; `suffixes` the outputs.
inline void expectSummaryMatchesSingleRuns(const fs::path& sweepDir, const fs::path& summary,
                                           const std::vector<std::string>& solverArgs,
                                           const std::vector<std::string>& suffixes, bool diagram) {
  sweep::CsvTable table, manifest;
  std::string error;
  ASSERT_TRUE(sweep::parseCsv(readFile(summary), table, error)) << error;
  ASSERT_TRUE(sweep::parseCsv(readFile(sweepDir / "manifest.csv"), manifest, error)) << error;
  std::vector<std::string> header = {"point"};
  header.insert(header.end(), manifest.header.begin() + 2, manifest.header.end());
  header.insert(header.end(), {"status", "exit_code", "wall_time", "outputs"});
  if (diagram) header.insert(header.end(), {"final_force", "final_strain"});
  ASSERT_GE(table.header.size(), header.size());
  EXPECT_EQ(std::vector<std::string>(table.header.begin(), table.header.begin() + header.size()), header);
  // flexon-fit's fields follow the diagram's, when it is there; without it there are none.
  std::vector<std::string> fitNames(table.header.begin() + header.size(), table.header.end());
#ifdef FLEXON_FIT_BIN
  // Only the points whose schemes have worm-like chains are fitted.
  const auto wormLike = [&](const fs::path& pointDir) {
    return readFile(pointDir / "scheme.xml").find("<worm-like>yes</worm-like>") != std::string::npos;
  };
  bool anyWormLike = false;
  for (const auto& row : manifest.rows) anyWormLike = anyWormLike || wormLike(sweepDir / row[1]);
  EXPECT_EQ(fitNames.empty(), !(diagram && anyWormLike));
#else
  EXPECT_TRUE(fitNames.empty());
#endif
  ASSERT_EQ(table.rows.size(), manifest.rows.size());
  const size_t params = manifest.header.size() - 2;
  TempDir single;
  for (size_t i = 0; i < table.rows.size(); ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    const auto& row = table.rows[i];
    const fs::path pointDir = sweepDir / manifest.rows[i][1];
    EXPECT_EQ(row[0], std::to_string(i));
    for (size_t k = 0; k < params; ++k) EXPECT_EQ(row[1 + k], manifest.rows[i][2 + k]);
    EXPECT_EQ(row[params + 1], "done");
    EXPECT_EQ(row[params + 2], "0");
    EXPECT_GE(std::atof(row[params + 3].c_str()), 0.0);

    const fs::path here = single / std::to_string(i);
    fs::create_directories(here);
    fs::copy_file(pointDir / "scheme.xml", here / "scheme.xml");
    std::vector<std::string> argv = {FLEXON_MODEL_BIN};
    argv.insert(argv.end(), solverArgs.begin(), solverArgs.end());
    argv.push_back("scheme.xml");
    ASSERT_EQ(run(argv, here).code, 0);
    std::string outputs;
    for (const auto& suffix : suffixes) {
      const fs::path mine = outputEnding(pointDir, suffix), theirs = outputEnding(here, suffix);
      EXPECT_EQ(readFile(mine), readFile(theirs)) << mine;
      outputs += (outputs.empty() ? "" : ";") + manifest.rows[i][1] + "/" + mine.filename().string();
    }
    EXPECT_EQ(row[params + 4], outputs);
    if (diagram) {
      std::istringstream grm(readFile(outputEnding(here, ".grm")));
      std::string line, last;
      while (std::getline(grm, line)) last = line;
      EXPECT_EQ(row[params + 5] + " " + row[params + 6], last);
    }
#ifdef FLEXON_FIT_BIN
    if (diagram && wormLike(pointDir)) {
      const fs::path grm = outputEnding(here, ".grm");
      const Result fit = run({FLEXON_FIT_BIN, "--json", "scheme.xml", grm.filename().string()}, here);
      sweep::JsonFields fields;
      ASSERT_TRUE(sweep::parseFlatJson(fit.out, fields)) << fit.out << fit.err;
      // The file names carry each run's time stamp, also inside messages; everything else must agree.
      const std::string theirs = grm.stem().string(), mine = outputEnding(pointDir, ".grm").stem().string();
      for (auto field : fields) {
        for (size_t at = 0; (at = field.second.find(theirs, at)) != std::string::npos; at += mine.size())
          field.second.replace(at, theirs.size(), mine);
        const auto at = std::find(table.header.begin(), table.header.end(), "fit_" + field.first);
        ASSERT_NE(at, table.header.end()) << field.first;
        std::string mine = row[at - table.header.begin()], theirs = field.second;
        if (field.first == "error") {
          // A refusal names the diagram it read first.
          mine = mine.substr(mine.find(": ") + 1);
          theirs = theirs.substr(theirs.find(": ") + 1);
        }
        EXPECT_EQ(mine, theirs) << field.first;
      }
    }
#endif
  }
}

}  // namespace sweeptest
