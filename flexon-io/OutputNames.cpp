// The run stamp, written and read back, and claiming a free output base name with O_EXCL.
#include "OutputNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace {
// The stamp after the scheme path; the reader below walks the same text.
const char kStamp[] = "_%Y.%m.%d_%H-%M-%S";
const size_t MAX_DATE = 64;

bool digits(const std::string& s, size_t at, size_t count) {
  if (at + count > s.size()) return false;
  for (size_t i = at; i < at + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// Whether the stamp's text starts at `at` and ends at `end`: four digits for %Y, two for the other fields.
bool stampAt(const std::string& s, size_t at, size_t end) {
  size_t i = at;
  for (const char* f = kStamp; *f; ++f) {
    if (*f == '%') {
      const size_t width = *++f == 'Y' ? 4 : 2;
      if (!digits(s, i, width)) return false;
      i += width;
    } else {
      if (i >= s.size() || s[i] != *f) return false;
      ++i;
    }
  }
  return i == end;
}

// The stamp's length: "_2026.12.24_05-00-01".
size_t stampLength() {
  size_t n = 0;
  for (const char* f = kStamp; *f; ++f) n += *f == '%' ? (*++f == 'Y' ? 4 : 2) : 1;
  return n;
}

std::string kind(const std::string& suffix) {
  if (suffix == ".sol") return "solution";
  if (suffix == ".sta") return "states";
  if (suffix == ".grm") return "diagram";
  return "layout";
}
}  // namespace

std::string stampedOutputName(const std::string& inputFileName, std::time_t when) {
  char theDate[MAX_DATE];
  struct tm utc;
  gmtime_r(&when, &utc);
  strftime(theDate, MAX_DATE, kStamp, &utc);
  return inputFileName + theDate;
}

std::string generateOutputFileName(std::string inputFileName) {
  const time_t now = time(nullptr);
  if (now == static_cast<time_t>(-1)) return std::string();
  return stampedOutputName(inputFileName, now);
}

std::string schemeOfOutput(const std::string& outputPath) {
  size_t end = std::string::npos;
  for (const char* extension : {".grm", ".sta", ".sol"}) {
    const size_t n = std::strlen(extension);
    if (outputPath.size() >= n && outputPath.compare(outputPath.size() - n, n, extension) == 0)
      end = outputPath.size() - n;
  }
  if (end == std::string::npos) return "";
  // A taken name's "_N" comes after the stamp.
  size_t counter = end;
  while (counter > 0 && std::isdigit(static_cast<unsigned char>(outputPath[counter - 1]))) --counter;
  if (counter < end && counter > 0 && outputPath[counter - 1] == '_') {
    const size_t stampEnd = counter - 1;
    if (stampEnd >= stampLength() && stampAt(outputPath, stampEnd - stampLength(), stampEnd))
      return outputPath.substr(0, stampEnd - stampLength());
  }
  if (end >= stampLength() && stampAt(outputPath, end - stampLength(), end))
    return outputPath.substr(0, end - stampLength());
  return "";
}

std::string claimOutputBase(const std::string& base, const std::vector<std::string>& suffixes, std::string& error) {
  // Far more than runs started in one second; past it something else keeps failing.
  const int kAttempts = 10000;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const std::string candidate = attempt == 1 ? base : base + "_" + std::to_string(attempt);
    std::vector<std::string> created;
    bool taken = false;
    for (const std::string& suffix : suffixes) {
      const std::string name = candidate + suffix;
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
    for (const std::string& name : created) ::unlink(name.c_str());
    if (!error.empty()) return std::string();
  }
  error = "no free output name after " + base + "_" + std::to_string(kAttempts);
  return std::string();
}
