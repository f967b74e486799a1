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
#include <utility>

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

// The shortest text of one node record the reader takes ("\n0 0 0 0 0 0 0").
constexpr uint64_t kMinRecordBytes = 14;

// The header a frame is read after, then the file from a frame's keyword on, read with pread where the reader
// asks for it: straight into the reader's own block.
class FileSource : public std::streambuf {
 public:
  FileSource(int a_fd, std::string a_prefix, uint64_t from, uint64_t a_end)
      : fd(a_fd), prefix(std::move(a_prefix)), at(from), end(a_end) {}

 protected:
  std::streamsize xsgetn(char* into, std::streamsize count) override {
    const size_t want = static_cast<size_t>(count);
    size_t done = std::min(want, prefix.size() - served);
    std::memcpy(into, prefix.data() + served, done);
    served += done;
    if (done < want && at < end) {
      const ssize_t got = readAt(fd, into + done, static_cast<size_t>(std::min<uint64_t>(want - done, end - at)), at);
      if (got > 0) {
        at += static_cast<uint64_t>(got);
        done += static_cast<size_t>(got);
      }
    }
    return static_cast<std::streamsize>(done);
  }

 private:
  int fd;
  std::string prefix;
  size_t served = 0;
  uint64_t at;
  uint64_t end;
};

}  // namespace

// The reader going on through the file, and the frame it reads next.
class SolutionFile::Stream {
 public:
  Stream(int fd, const std::string& prefix, uint64_t from, uint64_t end) : source(fd, prefix, from, end), in(&source) {}

  FileSource source;
  std::istream in;
  SolutionReader reader;
  size_t next = 0;
};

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
  stream.reset();
  if (fd >= 0) ::close(fd);
}

void SolutionFile::index() {
  // Blocks overlap by the bytes a keyword line can straddle: "frame", a space and a label.
  constexpr size_t kBlock = 1 << 22;
  constexpr size_t kOverlap = 64;
  static const char kKeyword[] = "frame";
  constexpr size_t kKeywordSize = sizeof kKeyword - 1;
  std::vector<char> block(kBlock);
  uint64_t offset = 0;
  // The byte before the block; the file's first line has no line break before it.
  char before = '\n';
  while (offset < fileSize) {
    const ssize_t got = readAt(fd, block.data(), kBlock, offset);
    if (got <= 0) throw SolutionOpenError(name + ": reading failed at byte " + std::to_string(offset));
    const size_t size = static_cast<size_t>(got);
    const bool last = offset + size >= fileSize || size <= kOverlap;
    // Words starting before `judged` are taken from this block; the next block starts there.
    const size_t judged = last ? size : size - kOverlap;
    const char* data = block.data();
    // Every "frame": a keyword where it begins a line, a stray one anywhere else.
    for (size_t i = 0; i < judged;) {
      const void* hit = memmem(data + i, size - i, kKeyword, kKeywordSize);
      if (!hit) break;
      const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - data);
      if (at >= judged) break;
      const char previous = at > 0 ? data[at - 1] : before;
      if (!(previous == '\n' && take(data, size, at, offset))) firstStray = std::min(firstStray, offset + at);
      i = at + 1;
    }
    before = data[judged - 1];
    offset += judged;
  }
}

bool SolutionFile::take(const char* data, size_t size, size_t at, uint64_t offset) {
  // "frame" as a whole word, then its label: the next word, as far as the block holds it.
  size_t j = at + 5;
  if (j >= size || !isSpace(data[j])) return false;
  starts.push_back(offset + at);
  while (j < size && isSpace(data[j])) ++j;
  char word[64] = {0};
  size_t n = 0;
  while (j < size && !isSpace(data[j]) && n + 1 < sizeof word) word[n++] = data[j++];
  char* end = nullptr;
  const double value = std::strtod(word, &end);
  labels.push_back(n > 0 && end == word + n ? value : std::nan(""));
  return true;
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
  if (readStreamed(frame, record)) return;
  bool atEnd = false;
  const std::string fault = readFrame(frame, record, atEnd);
  if (!fault.empty()) throw SolutionFormatError(fault);
}

double SolutionFile::read(size_t frame, double* positions, double* velocities) const {
  thread_local SolutionReader::Record record;
  read(frame, record);
  const size_t n = head.nodeCount;
  for (size_t i = 0; i < n; ++i) {
    const SolutionNodeState& s = record.nodes[i];
    positions[3 * i] = s.pos.x;
    positions[3 * i + 1] = s.pos.y;
    positions[3 * i + 2] = s.pos.z;
    velocities[3 * i] = s.vel.x;
    velocities[3 * i + 1] = s.vel.y;
    velocities[3 * i + 2] = s.vel.z;
  }
  return record.time;
}

std::string SolutionFile::prefix() const {
  return "start_time " + exact(head.startTime) + "\nend_time " + exact(head.endTime) + "\nstep " + exact(head.step) +
         "\nnode_count " + std::to_string(head.nodeCount) + "\norigin_node_count 0\n\nlink_count 0\n";
}

bool SolutionFile::readStreamed(size_t frame, SolutionReader::Record& record) const {
  // Up to the first stray "frame" the reader going on meets the frames' keywords exactly where the index found
  // them, one record each.
  if (starts[frame] >= firstStray) return false;
  // A frame whose bytes cannot hold its records is refused when read alone: so it must be.
  const uint64_t end = frame + 1 < starts.size() ? starts[frame + 1] : fileSize;
  const uint64_t bytes = end - starts[frame];
  if (bytes < 5 || head.nodeCount > (bytes - 5) / kMinRecordBytes) return false;
  std::unique_lock<std::mutex> lock(streamLock, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  const bool inOrder = frame == lastRead + 1;
  lastRead = frame;
  if (!stream || stream->next != frame) {
    stream.reset();
    // Asked for out of order: one frame alone reads less than a reader's first block.
    if (!inOrder) return false;
    const std::string text = prefix();
    stream = std::make_unique<Stream>(fd, text, starts[frame], fileSize);
    if (!stream->reader.open(stream->in, text.size() + static_cast<size_t>(fileSize - starts[frame]),
                             SolutionReader::Format::Solution)) {
      stream.reset();
      return false;
    }
    stream->next = frame;
  }
  const double label = labels[frame];
  if (!stream->reader.next(record) || std::memcmp(&record.time, &label, sizeof label) != 0) {
    stream.reset();
    return false;
  }
  stream->next = frame + 1;
  return true;
}

std::string SolutionFile::readFrame(size_t frame, SolutionReader::Record& record, bool& cutAtEnd) const {
  const uint64_t begin = starts.at(frame);
  const uint64_t end = frame + 1 < starts.size() ? starts[frame + 1] : fileSize;
  // The reader takes a record after a header: the file's times and node count, without its links and origin
  // list, which the frame does not need.
  const std::string prefix = this->prefix();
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
