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
  if (suffix == ".sol" || suffix == ".gsd") return "solution";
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

namespace {
// Claims every file of one candidate base. Whether all were created; `taken` when one exists already, with
// `error` set when one cannot be created for another reason. Nothing stays created on failure.
bool claimAll(const std::string& candidate, const std::vector<std::string>& suffixes, bool& taken, std::string& error) {
  std::vector<std::string> created;
  taken = false;
  for (const std::string& suffix : suffixes) {
    const std::string name = candidate + suffix;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST)
        taken = true;
      else
        error = "cannot create the " + kind(suffix) + " file " + name + ": " + std::strerror(errno);
      for (const std::string& made : created) ::unlink(made.c_str());
      return false;
    }
    ::close(fd);
    created.push_back(name);
  }
  return true;
}
}  // namespace

std::string claimOutputBase(const std::string& base, const std::vector<std::string>& suffixes, std::string& error) {
  // Far more than runs started in one second; past it something else keeps failing.
  const int kAttempts = 10000;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const std::string candidate = attempt == 1 ? base : base + "_" + std::to_string(attempt);
    bool taken = false;
    if (claimAll(candidate, suffixes, taken, error)) {
      if (attempt > 1) std::cerr << "note: output base " << base << " is taken; writing to " << candidate << "\n";
      return candidate;
    }
    if (!error.empty()) return std::string();
  }
  error = "no free output name after " + base + "_" + std::to_string(kAttempts);
  return std::string();
}

bool claimNamedOutputBase(const std::string& base, const std::vector<std::string>& suffixes, std::string& error) {
  bool taken = false;
  if (claimAll(base, suffixes, taken, error)) return true;
  if (taken) {
    // Name the file that is there, the first of them in the order claimed.
    std::string existing;
    for (const std::string& suffix : suffixes)
      if (existing.empty() && ::access((base + suffix).c_str(), F_OK) == 0) existing = base + suffix;
    error = "the output file " + (existing.empty() ? base + suffixes.front() : existing) +
            " exists already: --output=" + base + " never overwrites a file; name another base or remove it";
  }
  return false;
}

std::string claimRunOutputBase(const std::string& schemePath, const std::string& requested,
                               const std::vector<std::string>& suffixes, std::string& error) {
  if (requested.empty()) return claimOutputBase(generateOutputFileName(schemePath), suffixes, error);
  return claimNamedOutputBase(requested, suffixes, error) ? requested : std::string();
}

std::string outputOptionFault(const std::string& requested, const std::string& restartBase) {
  if (requested.empty()) return std::string();
  const auto endsWith = [&](const char* tail) {
    const size_t n = std::strlen(tail);
    return requested.size() >= n && requested.compare(requested.size() - n, n, tail) == 0;
  };
  if (requested.back() == '/' || requested == "." || requested == ".." || endsWith("/.") || endsWith("/.."))
    return "invalid --output=" + requested + ": it names a folder, not the outputs' common name in one";
  if (!restartBase.empty() && requested != restartBase)
    return "invalid --output=" + requested + ": a restarted run goes on with the outputs of its checkpoint, " +
           restartBase;
  return std::string();
}

void reportWritten(const std::string& base, const std::vector<std::string>& suffixes) {
  for (const std::string& suffix : suffixes)
    if (::access((base + suffix).c_str(), F_OK) == 0) std::cerr << "wrote " << base << suffix << "\n";
}
