// The frame index of a .sol file and the reading of one frame.
#include "SolutionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <streambuf>

namespace {

// A read-only stream over bytes in memory.
class MemoryBuffer : public std::streambuf {
 public:
  MemoryBuffer(char* begin, size_t size) { setg(begin, begin, begin + size); }
};

// Every digit, so the reader takes back the header's own values.
std::string exact(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// pread until `size` bytes are read or the file ends; the count read, or -1 on an error.
ssize_t readAt(int fd, char* into, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

SolutionFile::SolutionFile(const std::string& path) : name(path) {
  SolutionReader reader;
  if (!reader.open(path, SolutionReader::Format::Solution)) {
    if (reader.cannotOpen()) throw SolutionOpenError(path + ": " + reader.error());
    if (!reader.error().empty()) throw SolutionFormatError(path + ": " + reader.error());
    throw SolutionFormatError(path + ": the header is cut off (line " + std::to_string(reader.stopLine()) + ")");
  }
  head = reader.header();
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const std::string why = fd < 0 ? std::strerror(errno) : "not a regular file, so its frames cannot be indexed";
    if (fd >= 0) ::close(fd);
    fd = -1;
    throw SolutionOpenError(path + ": " + why);
  }
  fileSize = static_cast<uint64_t>(info.st_size);
  index();
  // The last frame is the one a run still writing, or killed, leaves cut off.
  if (!starts.empty()) {
    SolutionReader::Record record;
    bool atEnd = false;
    if (!readFrame(starts.size() - 1, record, atEnd).empty() && atEnd) {
      cutOff = true;
      starts.pop_back();
      labels.pop_back();
    }
  }
}

SolutionFile::~SolutionFile() {
  if (fd >= 0) ::close(fd);
}

void SolutionFile::index() {
  // Blocks overlap by the bytes a keyword line can straddle: "\nframe", a space and a label.
  constexpr size_t kBlock = 1 << 22;
  constexpr size_t kOverlap = 64;
  static const char kKeyword[] = "\nframe";
  constexpr size_t kKeywordSize = sizeof kKeyword - 1;
  std::vector<char> block(kBlock);
  uint64_t offset = 0;
  while (offset < fileSize) {
    const ssize_t got = readAt(fd, block.data(), kBlock, offset);
    if (got <= 0) throw SolutionOpenError(name + ": reading failed at byte " + std::to_string(offset));
    const size_t size = static_cast<size_t>(got);
    const bool last = offset + size >= fileSize || size <= kOverlap;
    // Keywords starting before `judged` are taken from this block; the next block starts there.
    const size_t judged = last ? size : size - kOverlap;
    const char* data = block.data();
    // A keyword on the file's first line has no line break before it; every other one is found with its own.
    if (offset == 0 && size >= kKeywordSize - 1 && std::memcmp(data, kKeyword + 1, kKeywordSize - 1) == 0)
      take(data, size, 0, offset);
    for (size_t i = 0; i < judged;) {
      const void* hit = memmem(data + i, size - i, kKeyword, kKeywordSize);
      if (!hit) break;
      const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - data);
      if (at >= judged) break;
      take(data, size, at + 1, offset);
      i = at + 1;
    }
    offset += judged;
  }
}

void SolutionFile::take(const char* data, size_t size, size_t at, uint64_t offset) {
  // "frame" as a whole word, then its label: the next word, as far as the block holds it.
  size_t j = at + 5;
  if (j >= size || !isSpace(data[j])) return;
  starts.push_back(offset + at);
  while (j < size && isSpace(data[j])) ++j;
  char word[64] = {0};
  size_t n = 0;
  while (j < size && !isSpace(data[j]) && n + 1 < sizeof word) word[n++] = data[j++];
  char* end = nullptr;
  const double value = std::strtod(word, &end);
  labels.push_back(n > 0 && end == word + n ? value : std::nan(""));
}

uint64_t SolutionFile::lineAt(uint64_t position) const {
  std::vector<char> block(1 << 20);
  uint64_t line = 1;
  for (uint64_t offset = 0; offset < position;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), position - offset));
    const ssize_t got = readAt(fd, block.data(), want, offset);
    if (got <= 0) break;
    line += static_cast<uint64_t>(std::count(block.data(), block.data() + got, '\n'));
    offset += static_cast<uint64_t>(got);
  }
  return line;
}

void SolutionFile::read(size_t frame, SolutionReader::Record& record) const {
  bool atEnd = false;
  const std::string fault = readFrame(frame, record, atEnd);
  if (!fault.empty()) throw SolutionFormatError(fault);
}

std::string SolutionFile::readFrame(size_t frame, SolutionReader::Record& record, bool& cutAtEnd) const {
  const uint64_t begin = starts.at(frame);
  const uint64_t end = frame + 1 < starts.size() ? starts[frame + 1] : fileSize;
  // The reader takes a record after a header: the file's times and node count, without its links and origin
  // list, which the frame does not need.
  const std::string prefix = "start_time " + exact(head.startTime) + "\nend_time " + exact(head.endTime) + "\nstep " +
                             exact(head.step) + "\nnode_count " + std::to_string(head.nodeCount) +
                             "\norigin_node_count 0\n\nlink_count 0\n";
  // One buffer a thread, grown as needed and never cleared: every byte read is written first.
  thread_local std::vector<char> text;
  const size_t size = prefix.size() + static_cast<size_t>(end - begin);
  if (text.size() < size) text = std::vector<char>(size + size / 4);
  std::memcpy(text.data(), prefix.data(), prefix.size());
  const ssize_t got = readAt(fd, text.data() + prefix.size(), static_cast<size_t>(end - begin), begin);
  if (got != static_cast<ssize_t>(end - begin))
    throw SolutionOpenError(name + ": frame " + std::to_string(frame) + ": reading failed");
  MemoryBuffer buffer(text.data(), size);
  std::istream in(&buffer);
  SolutionReader reader;
  cutAtEnd = false;
  if (reader.open(in, size, SolutionReader::Format::Solution) && reader.next(record)) return std::string();
  // Lines are counted only for a message: the index holds byte offsets.
  const uint64_t line = lineAt(begin);
  const std::string where = name + ": frame " + std::to_string(frame) + " (line " + std::to_string(line);
  if (!reader.error().empty()) return where + "): " + reader.error();
  // The frame's first line is the line after the header's.
  const size_t headerLines = static_cast<size_t>(std::count(prefix.begin(), prefix.end(), '\n'));
  const uint64_t stop = line + (reader.stopLine() > headerLines ? reader.stopLine() - headerLines - 1 : 0);
  cutAtEnd = reader.stoppedAtEnd() && end == fileSize;
  return where + ") is cut off or unreadable at line " + std::to_string(stop) +
         (cutAtEnd ? ", where the file ends" : "");
}
