// What the solver's code writes to std::cout and std::cerr, caught per thread. The module routes both streams
// through a buffer that hands a thread's text to the sink that thread has set, and the text of every other
// thread on to the process's own streams as before. Messages of a scheme read become exceptions and
// warnings this way, and an in-process run stays quiet, without touching what other threads print.
#pragma once

#include <string>
#include <vector>

// Installs the routing of std::cout and std::cerr; later calls do nothing.
void routeStandardStreams();

// While it lives, what this thread writes to std::cout and std::cerr is kept here instead of printed.
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // The last line written to standard output that is not empty.
  std::string lastOutLine() const;
  // Every line written to standard error, in order.
  std::vector<std::string> errLines() const;
  // Standard output as written; only its last part is kept once it grows large (a scheme's node echo).
  const std::string& out() const { return outText; }

  // The sinks the routing buffer writes into.
  void write(int stream, const char* text, size_t size);

 private:
  std::string outText;
  std::string errText;
  CapturedOutput* previous[2];
};

// While it lives, what this thread writes to std::cout and std::cerr is dropped.
class SilencedOutput {
 public:
  SilencedOutput();
  ~SilencedOutput();
  SilencedOutput(const SilencedOutput&) = delete;
  SilencedOutput& operator=(const SilencedOutput&) = delete;

 private:
  CapturedOutput* previous[2];
  bool wasSilenced[2];
};
