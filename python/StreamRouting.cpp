// Per-thread routing of std::cout and std::cerr.
#include "StreamRouting.h"

#include <iostream>
#include <mutex>
#include <streambuf>

namespace {

// A thread's sink per stream (0: standard output, 1: standard error); null passes the text on. The silenced
// state is a sink that keeps nothing.
thread_local CapturedOutput* sinks[2] = {nullptr, nullptr};
thread_local bool silenced[2] = {false, false};

// Once standard output captured this much, only its last part is kept: a refusal is its last line.
constexpr size_t kKeptOutput = 1 << 20;

// Unbuffered, so that every write asks which thread it comes from; the process's streams keep their own
// buffering and locking for the threads that pass through.
class RoutingBuffer : public std::streambuf {
 public:
  RoutingBuffer(std::streambuf* a_original, int a_stream) : original(a_original), stream(a_stream) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    if (CapturedOutput* sink = sinks[stream]) {
      sink->write(stream, text, static_cast<size_t>(size));
      return size;
    }
    if (silenced[stream]) return size;
    return original->sputn(text, size);
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  int sync() override {
    if (silenced[stream] || sinks[stream]) return 0;
    return original->pubsync();
  }

 private:
  std::streambuf* original;
  int stream;
};

}  // namespace

void routeStandardStreams() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never freed: the streams use them until the process ends, after every static object is gone.
    std::cout.rdbuf(new RoutingBuffer(std::cout.rdbuf(), 0));
    std::cerr.rdbuf(new RoutingBuffer(std::cerr.rdbuf(), 1));
  });
}

CapturedOutput::CapturedOutput() {
  routeStandardStreams();
  for (int s = 0; s < 2; ++s) {
    previous[s] = sinks[s];
    sinks[s] = this;
  }
}

CapturedOutput::~CapturedOutput() {
  std::cout.flush();
  std::cerr.flush();
  for (int s = 0; s < 2; ++s) sinks[s] = previous[s];
}

void CapturedOutput::write(int stream, const char* text, size_t size) {
  std::string& kept = stream == 0 ? outText : errText;
  kept.append(text, size);
  if (stream == 0 && kept.size() > 2 * kKeptOutput) kept.erase(0, kept.size() - kKeptOutput);
}

std::string CapturedOutput::lastOutLine() const {
  size_t end = outText.size();
  while (end > 0) {
    while (end > 0 && (outText[end - 1] == '\n' || outText[end - 1] == '\r')) --end;
    const size_t start = outText.rfind('\n', end == 0 ? 0 : end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    if (end > from) return outText.substr(from, end - from);
    end = from;
  }
  return std::string();
}

std::vector<std::string> CapturedOutput::errLines() const {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < errText.size()) {
    size_t end = errText.find('\n', from);
    if (end == std::string::npos) end = errText.size();
    if (end > from) lines.push_back(errText.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

SilencedOutput::SilencedOutput() {
  routeStandardStreams();
  for (int s = 0; s < 2; ++s) {
    previous[s] = sinks[s];
    wasSilenced[s] = silenced[s];
    sinks[s] = nullptr;
    silenced[s] = true;
  }
}

SilencedOutput::~SilencedOutput() {
  for (int s = 0; s < 2; ++s) {
    silenced[s] = wasSilenced[s];
    sinks[s] = previous[s];
  }
}
