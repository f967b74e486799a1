// Claiming a free output base name with O_EXCL, one suffix after the other.
#include "OutputNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace {
// Wording for the error message only; a suffix not listed here reads as "layout".
std::string kind(const std::string& suffix) {
  if (suffix == ".sol") return "solution";
  if (suffix == ".sta") return "states";
  if (suffix == ".grm") return "diagram";
  return "layout";
}
}  // namespace

// Claims one base for all suffixes together, leaving an empty file under each name, and returns
// it. On failure it returns an empty string and sets `error`, which must be empty on entry: a
// leftover message would end the search at the first taken name.
std::string claimOutputBase(const std::string& base, const std::vector<std::string>& suffixes, std::string& error) {
  // Far more than runs started in one second; past it something else keeps failing.
  const int kAttempts = 10000;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const std::string candidate = attempt == 1 ? base : base + "_" + std::to_string(attempt);
    std::vector<std::string> created;
    bool taken = false;
    for (const std::string& suffix : suffixes) {
      const std::string name = candidate + suffix;
      // O_EXCL makes the test and the creation one step, so two runs cannot both claim a name.
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno != EEXIST)
          error = "cannot create the " + kind(suffix) + " file " + name + ": " + std::strerror(errno);
        taken = true;
        break;
      }
      ::close(fd);
      created.push_back(name);
    }
    if (!taken) {
      if (attempt > 1) std::cerr << "note: output base " << base << " is taken; writing to " << candidate << "\n";
      return candidate;
    }
    // Only this attempt's files go: if run.sol was created but run.sta existed, run.sol is removed
    // and run_2 comes next.
    for (const std::string& name : created) ::unlink(name.c_str());
    if (!error.empty()) return std::string();
  }
  error = "no free output name after " + base + "_" + std::to_string(kAttempts);
  return std::string();
}
