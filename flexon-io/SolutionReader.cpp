// Reader of the solver's .sol and .sta files, one record at a time.
#include "SolutionReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <limits>
#include <new>
#include <sstream>
#include <string_view>

namespace {

// The shortest text the solver writes for one node record ("\n0 0 0 0 0 0 0") and one record key ("\n\nframe 0").
constexpr size_t kMinRecordBytes = 14;
constexpr size_t kMinFrameKeyBytes = 9;
// The shortest text of one link ("\n0 1").
constexpr size_t kMinLinkBytes = 4;
// No word or number of the format is longer: the solver writes six digits, a keyword is 17 letters. A longer one
// (an endless line of NULs or digits) is no solution file, and reading it must not grow without bound.
constexpr size_t kLongestToken = SolutionReader::kLongestToken;
// The most nodes the solver builds into one system: the bound on a record's size when the input's size is unknown.
#ifdef FLEXON_MAX_NODES
constexpr size_t kMaxNodes = FLEXON_MAX_NODES;
#else
constexpr size_t kMaxNodes = 10000000;
#endif
// Records worth reserving room for in a stream of unknown size.
constexpr size_t kStreamRecordHint = 1024;

// Records to reserve: the header's count (end - start) / step plus 10, but never more than the file can hold,
// counting one record cut short at its end.
size_t recordReservation(double startTime, double endTime, double step, size_t numberOfNodes, size_t sizeInBytes) {
  // A stream of unknown size holds as many as it will: reserve for a few, the vector grows past them.
  const size_t fitting = sizeInBytes == SolutionReader::kUnknownSize
                             ? kStreamRecordHint
                             : sizeInBytes / (kMinFrameKeyBytes + kMinRecordBytes * numberOfNodes) + 1;
  const double count = (endTime - startTime) / step;
  // A zero step or an end before the start makes the header's count meaningless.
  if (!std::isfinite(count) || count < 0.0) return fitting;
  const double wanted = std::round(count) + 10.0;
  return wanted < static_cast<double>(fitting) ? static_cast<size_t>(wanted) : fitting;
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  char text[256];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

// Words and numbers by stream extraction, one `>>` per call: the reference reading. A token longer than
// kLongestToken fails the call and sets overlong(); a call that fails at the end of the text sets atEnd().
class StreamTokens {
 public:
  explicit StreamTokens(std::istream& a_in) : in(a_in) {}

  bool word(std::string_view& w) {
    if (!begin()) return false;
    if (!(in >> std::setw(static_cast<int>(kLongestToken + 1)) >> text)) return false;
    if (text.size() > kLongestToken) return tooLong();
    w = text;
    return true;
  }
  bool number(double& v) { return begin() && extracted(static_cast<bool>(in >> v)); }
  bool number(size_t& v) { return begin() && extracted(static_cast<bool>(in >> v)); }
  // Bytes consumed so far.
  size_t position() { return offset(); }
  // The line (from 1) on which the last token read, or tried, begins.
  size_t line() {
    const std::streamoff here = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
    size_t lines = 1;
    if (in.rdbuf()->pubseekpos(0, std::ios::in) == 0) {
      for (size_t i = 0; i < tokenStart; ++i)
        if (in.rdbuf()->sbumpc() == '\n') ++lines;
    }
    in.rdbuf()->pubseekpos(here, std::ios::in);
    return lines;
  }
  bool atEnd() const { return ended; }
  bool overlong() const { return tooLongSeen; }

 private:
  size_t offset() {
    const std::streamoff at = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
    return at < 0 ? 0 : static_cast<size_t>(at);
  }
  // Skips white space and notes where the token starts; false at the end of the text.
  bool begin() {
    if (tooLongSeen) return false;
    in >> std::ws;
    tokenStart = offset();
    ended = in.peek() == std::char_traits<char>::eof();
    return !ended;
  }
  // What an extraction gave, unless the characters it took are too many.
  bool extracted(bool ok) { return offset() - tokenStart <= kLongestToken ? ok : tooLong(); }
  bool tooLong() {
    tooLongSeen = true;
    return false;
  }

  std::istream& in;
  std::string text;
  size_t tokenStart = 0;
  bool ended = false;
  bool tooLongSeen = false;
};

// Words and numbers scanned in place from large blocks of the stream's buffer. Each call consumes exactly
// the characters `istream >>` would and leaves the value it would leave: unchanged when only white space
// is left, 0 for text that is no number, the largest magnitude for one out of range.
class BlockTokens {
 public:
  explicit BlockTokens(std::istream& in)
      : source(in.rdbuf()), block(kBlockBytes + 1, '\0'), exhausted(!in.good() || !source) {
    token = p = end = block.data();
  }

  bool word(std::string_view& w) {
    if (!skipSpace()) return false;
    token = p;
    for (;;) {
      const char c = *p;
      if (isSpace(c)) break;
      if (c == '\0' && p == end) {
        if (!more()) break;
        continue;
      }
      ++p;
    }
    if (tooLong()) return false;
    w = std::string_view(token, static_cast<size_t>(p - token));
    return true;
  }

  bool number(double& v) {
    if (!skipSpace()) return false;
    token = p;
    // The characters num_get collects: [+-] digits and one point, then e/E [+-] digits once a digit came.
    // The digits are gathered as an integer on the way, with the power of ten the point gives them; past
    // 19 of them the integer wraps and from_chars reads the text instead.
    int c = current();
    const bool negative = c == '-';
    if (c == '+' || c == '-') c = next();
    uint64_t digits = 0;
    int count = 0;
    for (; isDigit(c); c = next(), ++count) digits = digits * 10 + static_cast<uint64_t>(c - '0');
    int scale = 0;
    if (c == '.') {
      for (c = next(); isDigit(c); c = next(), --scale) digits = digits * 10 + static_cast<uint64_t>(c - '0');
      count -= scale;
    }
    const bool mantissa = count > 0;
    bool exponent = true;
    int power = 0;
    int powerDigits = 0;
    bool powerKept = true;
    if ((c == 'e' || c == 'E') && mantissa) {
      c = next();
      const bool down = c == '-';
      if (c == '+' || c == '-') c = next();
      exponent = false;
      for (; isDigit(c); c = next(), ++powerDigits) {
        exponent = true;
        if (power < 100000) {
          power = power * 10 + (c - '0');
        } else {
          powerKept = false;
        }
      }
      if (down) power = -power;
    }
    // strtod must take all collected characters: a lone sign or point, or "1e", is no number.
    if (!mantissa || !exponent) {
      if (tooLong()) return false;
      v = 0.0;
      return false;
    }
    // An integer below 2^53 times or over an exact power of ten is rounded once: the correctly rounded value.
    // Its text, of at most 19 digits and an exponent of at most 19, is never too long.
    const int ten = scale + power;
    if (count <= 19 && powerDigits <= 19 && powerKept && digits <= (uint64_t(1) << 53) && ten >= -22 && ten <= 22) {
      const double m = static_cast<double>(digits);
      const double value = ten < 0 ? m / kPowersOfTen[-ten] : m * kPowersOfTen[ten];
      v = negative ? -value : value;
      return true;
    }
    if (tooLong()) return false;
    const char* first = *token == '+' ? token + 1 : token;
    const std::from_chars_result r = std::from_chars(first, p, v);
    if (r.ec == std::errc() && r.ptr == p) return true;
    // Out of range (or anything from_chars treats otherwise): let the stream decide, rarely.
    std::istringstream text(std::string(token, p));
    text >> v;
    return !text.fail();
  }

  // Bytes consumed so far.
  size_t position() const { return total - static_cast<size_t>(end - p); }
  // The line (from 1) on which the last token read, or tried, begins.
  size_t line() const { return lineBreaks + 1; }
  bool atEnd() const { return ended; }
  bool overlong() const { return tooLongSeen; }

  bool number(size_t& v) {
    if (!skipSpace()) return false;
    token = p;
    int c = current();
    const bool negative = c == '-';
    if (c == '+' || c == '-') c = next();
    constexpr size_t kMax = std::numeric_limits<size_t>::max();
    bool digits = false;
    bool overflow = false;
    size_t r = 0;
    for (; isDigit(c); c = next()) {
      digits = true;
      const size_t d = static_cast<size_t>(c - '0');
      if (r > kMax / 10 || r * 10 > kMax - d) {
        overflow = true;
      } else {
        r = r * 10 + d;
      }
    }
    // A sign and 20 digits hold every count; only a longer text (leading zeros, overflow) can be too long.
    if (static_cast<size_t>(p - token) > 21 && tooLong()) return false;
    if (!digits) {
      v = 0;
      return false;
    }
    if (overflow) {
      v = kMax;
      return false;
    }
    // An unsigned extraction takes a minus sign and negates modulo 2^64.
    v = negative ? 0 - r : r;
    return true;
  }

 private:
  static constexpr size_t kBlockBytes = size_t(1) << 20;
  static constexpr double kPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

  // White space of the classic locale.
  static bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  static bool isDigit(int c) { return c >= '0' && c <= '9'; }

  // Skips white space; false at the end of the text. The NUL kept after the last byte stops every scan.
  bool skipSpace() {
    for (;;) {
      for (; isSpace(*p); ++p) lineBreaks += *p == '\n';
      if (p != end) return true;
      token = p;
      if (!more()) {
        ended = !tooLongSeen;
        return false;
      }
    }
  }
  // The token just scanned is longer than any of the format: it fails, and so does every later call.
  bool tooLong() {
    if (!tooLongSeen && static_cast<size_t>(p - token) <= kLongestToken) return false;
    tooLongSeen = true;
    return true;
  }
  int current() const { return static_cast<unsigned char>(*p); }
  // Steps past the current character; the next one, or -1 at the end of the text.
  int next() {
    ++p;
    const int c = current();
    if (c != 0 || p != end) return c;
    return more() ? current() : -1;
  }

  // Reads the next block, keeping the token being scanned (from `token`) at the front; false at the end, or
  // once that token is longer than any of the format (the block never grows).
  bool more() {
    if (exhausted) return false;
    const size_t from = static_cast<size_t>(token - block.data());
    const size_t keep = static_cast<size_t>(end - token);
    const size_t scanned = static_cast<size_t>(p - token);
    if (keep > kLongestToken) {
      tooLongSeen = exhausted = true;
      return false;
    }
    if (from > 0) std::memmove(block.data(), block.data() + from, keep);
    token = block.data();
    p = token + scanned;
    end = token + keep;
    const std::streamsize got = source->sgetn(end, static_cast<std::streamsize>(block.size() - 1 - keep));
    if (got > 0) {
      end += got;
      total += static_cast<size_t>(got);
    }
    *end = '\0';
    if (got <= 0) exhausted = true;
    return got > 0;
  }

  std::streambuf* source;
  std::vector<char> block;  // the text read, then a NUL
  char* token;              // start of the token being scanned, kept across reads
  char* p;
  char* end;
  size_t total = 0;       // bytes taken from the source
  size_t lineBreaks = 0;  // skipped so far: tokens hold none
  bool exhausted;
  bool ended = false;  // a call found only white space left
  bool tooLongSeen = false;
};

}  // namespace

class SolutionReader::Source {
 public:
  virtual ~Source() = default;
  // Reads header words up to the next record keyword; false at the end of the text or on a fault.
  virtual bool seekRecord() = 0;
  // Reads the body of the record whose keyword was just read.
  virtual bool readRecord(Record& record) = 0;
};

// The reading rules over a source of words and numbers with the results of stream extraction.
template <class Tokens>
class SolutionParser : public SolutionReader::Source {
 public:
  SolutionParser(SolutionReader& a_reader, std::istream& in, size_t a_sizeInBytes)
      : reader(a_reader), tokens(in), sizeInBytes(a_sizeInBytes) {}

  bool seekRecord() override {
    SolutionReader::Header& h = reader.head;
    const char* keyword = reader.kind == SolutionReader::Format::RestStates ? "force" : "frame";
    std::string_view word;
    while (tokens.word(word)) {
      if (word == keyword) return startRecord();
      if (word == "start_time") {
        if (!tokens.number(h.startTime)) return stop();
      } else if (word == "end_time") {
        if (!tokens.number(h.endTime)) return stop();
        endTimeIsReady = true;
      } else if (word == "step") {
        if (!tokens.number(h.step)) return stop();
        stepIsReady = true;
      } else if (word == "node_count") {
        size_t n = 0;
        if (!tokens.number(n)) return stop();
        // Every record already read has the old count; records of a new one could not be told apart.
        if (recordsStarted && n != h.nodeCount)
          return refuse(format("node_count changes from %zu to %zu after the first %s", h.nodeCount, n, noun()));
        // Each node takes at least a byte of the file: in the origin list, a link or a node record.
        if (n > sizeInBytes)
          return refuse(format("node_count %zu is more than a file of %zu bytes can describe", n, sizeInBytes));
        if (n > kMaxNodes)
          return refuse(format("node_count %zu is more than the %zu nodes a system can hold", n, kMaxNodes));
        h.nodeCount = n;
        h.isOrigin.resize(n);
        numberOfNodesIsReady = true;
      } else if (word == "origin_node_count") {
        const bool counted = tokens.number(h.originNodeCount);
        if (!numberOfNodesIsReady) return refuse("origin_node_count should be preceded by node_count");
        if (!counted) return stop();
        // Each origin node is listed once: more of them than nodes is a corrupt header.
        if (h.originNodeCount > h.nodeCount)
          return refuse(format("origin_node_count %zu (line %zu) is more than node_count %zu", h.originNodeCount,
                               tokens.line(), h.nodeCount));
        for (size_t i = 0; i < h.originNodeCount; ++i) {
          size_t id = 0;
          if (!tokens.number(id)) return stop();
          if (id >= h.nodeCount) return refuse(format("origin node %zu is not below node_count %zu", id, h.nodeCount));
          h.isOrigin[id] = true;
        }
      } else if (word == "link_count") {
        // Links may precede node_count, so their ids are checked once the count is final.
        size_t links = 0;
        if (!tokens.number(links)) return stop();
        // A list the whole file could not hold; one cut off by the end of the file is only cut short.
        if (sizeInBytes != SolutionReader::kUnknownSize && links > sizeInBytes / kMinLinkBytes)
          return refuse(format("link_count %zu (line %zu) is more than a file of %zu bytes can hold", links,
                               tokens.line(), sizeInBytes));
        for (size_t i = 0; i < links; ++i) {
          std::pair<size_t, size_t> link;
          if (!tokens.number(link.first) || !tokens.number(link.second)) return stop();
          h.links.push_back(link);
        }
      }
      // Any other word is skipped by itself.
    }
    return stop(false);
  }

  bool readRecord(SolutionReader::Record& record) override {
    const size_t n = reader.head.nodeCount;
    record.nodes.assign(n, SolutionNodeState());
    named.resize(n, 0);
    record.time = record.force = record.strain = 0.0;
    if (reader.kind == SolutionReader::Format::RestStates) {
      std::string_view word;
      if (!tokens.number(record.force) || !tokens.word(word)) return stop();
      if (word != "strain") return stop();
      if (!tokens.number(record.strain)) return stop();
    } else if (!tokens.number(record.time)) {
      return stop();
    }
    for (size_t r = 0; r < n; ++r) {
      size_t id = 0;
      SolutionNodeState state;
      if (!tokens.number(id)) return stop();
      if (id >= n)
        return refuse(format("%s %zu names node %zu, not below node_count %zu", noun(), reader.count, id, n));
      // A node named twice leaves another without a record, which would read as (0, 0, 0).
      if (named[id] == reader.count + 1)
        return refuse(format("%s %zu (line %zu) names node %zu twice", noun(), reader.count, tokens.line(), id));
      named[id] = reader.count + 1;
      if (!tokens.number(state.pos.x) || !tokens.number(state.pos.y) || !tokens.number(state.pos.z)) return stop();
      if (!tokens.number(state.vel.x) || !tokens.number(state.vel.y) || !tokens.number(state.vel.z)) return stop();
      record.nodes[id] = state;
    }
    return true;
  }

 private:
  const char* noun() const { return reader.kind == SolutionReader::Format::RestStates ? "record" : "frame"; }

  // A record keyword was read: the header so far must allow a record, and the rest of the file must be able
  // to hold one whole.
  bool startRecord() {
    const SolutionReader::Header& h = reader.head;
    if (!recordsStarted) {
      if (reader.kind == SolutionReader::Format::Solution && (!stepIsReady || !endTimeIsReady))
        return refuse("frame should be preceded by end_time and step");
      // A crafted node count would make every record far larger than the file: refuse it before allocating.
      if (h.nodeCount > sizeInBytes / kMinRecordBytes)
        return refuse(format("a %s of %zu nodes needs at least %zu bytes, more than the file's %zu", noun(),
                             h.nodeCount, h.nodeCount * kMinRecordBytes, sizeInBytes));
      reader.hint = recordReservation(h.startTime, h.endTime, h.step, h.nodeCount, sizeInBytes);
      recordsStarted = true;
    }
    if (!checkLinks()) return false;
    // A later record that the rest of the file cannot hold is cut short: drop it without allocating for it.
    if (h.nodeCount > bytesLeft() / kMinRecordBytes) {
      reader.stopAtEnd = true;
      return stop();
    }
    return true;
  }

  // Bytes of the input after what has been read; unbounded for a stream of unknown size.
  size_t bytesLeft() {
    if (sizeInBytes == SolutionReader::kUnknownSize) return sizeInBytes;
    const size_t at = tokens.position();
    return at < sizeInBytes ? sizeInBytes - at : 0;
  }

  // Every link read since the last check names nodes below the node count.
  bool checkLinks() {
    const SolutionReader::Header& h = reader.head;
    for (; linksChecked < h.links.size(); ++linksChecked) {
      const auto& link = h.links[linksChecked];
      const size_t bad = link.first >= h.nodeCount ? link.first : link.second;
      if (bad >= h.nodeCount)
        return refuse(format("link %zu names node %zu, not below node_count %zu", linksChecked, bad, h.nodeCount));
    }
    return true;
  }

  // Reading ends: cut short (text ends or is no number where one belongs) or at a clean end.
  bool stop(bool truncated = true) {
    if (tokens.overlong())
      return refuse(format("line %zu holds a word of more than %zu bytes: not a %s file", tokens.line(), kLongestToken,
                           reader.kind == SolutionReader::Format::RestStates ? "rest-state" : "solution"));
    if (checkLinks()) reader.cut = truncated;
    if (truncated) {
      reader.lineOfStop = tokens.line();
      reader.stopAtEnd = reader.stopAtEnd || tokens.atEnd();
    }
    reader.ended = true;
    return false;
  }
  bool refuse(const std::string& why) {
    reader.fault = why;
    reader.ended = true;
    return false;
  }

  SolutionReader& reader;
  Tokens tokens;
  const size_t sizeInBytes;
  bool stepIsReady = false;
  bool endTimeIsReady = false;
  bool numberOfNodesIsReady = false;
  bool recordsStarted = false;
  size_t linksChecked = 0;
  std::vector<size_t> named;  // per node: 1 + the index of the last record that named it
};

SolutionReader::SolutionReader() = default;
SolutionReader::~SolutionReader() = default;

void SolutionReader::reset() {
  source.reset();
  file.reset();
  head = Header();
  fault.clear();
  unopenable = cut = ended = pending = stopAtEnd = false;
  count = hint = lineOfStop = 0;
  first = last = 0.0;
}

bool SolutionReader::open(const std::string& path, Format a_format) {
  reset();
  if (a_format == Format::Detect) {
    const bool sta = path.size() >= 4 && path.compare(path.size() - 4, 4, ".sta") == 0;
    a_format = sta ? Format::RestStates : Format::Solution;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    const int why = errno;
    unopenable = true;
    fault = "cannot open \"" + path + "\": " + std::strerror(why);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    unopenable = true;
    fault = "\"" + path + "\" is a directory, not a file";
    return false;
  }
  auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*in) {
    const int why = errno;
    unopenable = true;
    fault = "cannot open \"" + path + "\": " + std::strerror(why);
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    file = std::move(in);
    return start(*file, static_cast<size_t>(info.st_size), a_format, Scan::Blocks);
  }
  // A stream without a size (a pipe, a device) is read as it comes: taking it all in first would hold an endless
  // one in memory.
  file = std::move(in);
  return start(*file, kUnknownSize, a_format, Scan::Blocks);
}

bool SolutionReader::open(std::istream& in, size_t sizeInBytes, Format a_format, Scan scan) {
  reset();
  return start(in, sizeInBytes, a_format, scan);
}

bool SolutionReader::start(std::istream& in, size_t sizeInBytes, Format a_format, Scan scan) {
  kind = a_format == Format::RestStates ? Format::RestStates : Format::Solution;
  if (scan == Scan::Extraction) {
    source = std::make_unique<SolutionParser<StreamTokens>>(*this, in, sizeInBytes);
  } else {
    source = std::make_unique<SolutionParser<BlockTokens>>(*this, in, sizeInBytes);
  }
  try {
    pending = source->seekRecord();
  } catch (const std::bad_alloc&) {
    fault = "the solution does not fit in memory";
    ended = true;
  }
  return fault.empty() && !cut;
}

bool SolutionReader::next(Record& record) {
  if (ended && !pending) return false;
  try {
    if (!pending && !source->seekRecord()) return false;
    pending = false;
    if (!source->readRecord(record)) return false;
  } catch (const std::bad_alloc&) {
    fault = "the solution does not fit in memory";
    ended = true;
    return false;
  }
  if (count == 0) first = record.time;
  last = record.time;
  ++count;
  return true;
}

bool SolutionReader::partial() const {
  if (!ended || count == 0) return false;
  if (cut) return true;
  // The solver writes a frame at the start of every step, the last one a step before the end time.
  const double step = head.step;
  if (kind != Format::Solution || !(step > 0.0) || !std::isfinite(step)) return false;
  return last + 1.5 * step < head.endTime;
}
