// Reader of the solver's .sol files.
#include "NodeSystemModel.h"

#include <SDL.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// The shortest text the solver writes for one node record ("\n0 0 0 0 0 0 0") and one frame key ("\n\nframe 0").
constexpr size_t kMinRecordBytes = 14;
constexpr size_t kMinFrameKeyBytes = 9;

// Frames to reserve: the header's count (end - start) / step plus 10, but never more than the file can hold,
// counting one frame cut short at its end.
size_t frameReservation(double startTime, double endTime, double step, size_t numberOfNodes, size_t sizeInBytes) {
  const size_t fitting = sizeInBytes / (kMinFrameKeyBytes + kMinRecordBytes * numberOfNodes) + 1;
  const double count = (endTime - startTime) / step;
  // A zero step or an end before the start makes the header's count meaningless.
  if (!std::isfinite(count) || count < 0.0) return fitting;
  const double wanted = std::round(count) + 10.0;
  return wanted < static_cast<double>(fitting) ? static_cast<size_t>(wanted) : fitting;
}

// Words and numbers by stream extraction, one `>>` per call: the reference reading.
class StreamTokens {
 public:
  explicit StreamTokens(std::istream& a_in) : in(a_in) {}

  bool word(std::string_view& w) {
    if (!(in >> text)) return false;
    w = text;
    return true;
  }
  bool number(double& v) { return static_cast<bool>(in >> v); }
  bool number(size_t& v) { return static_cast<bool>(in >> v); }

 private:
  std::istream& in;
  std::string text;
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
    bool powerKept = true;
    if ((c == 'e' || c == 'E') && mantissa) {
      c = next();
      const bool down = c == '-';
      if (c == '+' || c == '-') c = next();
      exponent = false;
      for (; isDigit(c); c = next()) {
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
      v = 0.0;
      return false;
    }
    // An integer below 2^53 times or over an exact power of ten is rounded once: the correctly rounded value.
    const int ten = scale + power;
    if (count <= 19 && powerKept && digits <= (uint64_t(1) << 53) && ten >= -22 && ten <= 22) {
      const double m = static_cast<double>(digits);
      const double value = ten < 0 ? m / kPowersOfTen[-ten] : m * kPowersOfTen[ten];
      v = negative ? -value : value;
      return true;
    }
    const char* first = *token == '+' ? token + 1 : token;
    const std::from_chars_result r = std::from_chars(first, p, v);
    if (r.ec == std::errc() && r.ptr == p) return true;
    // Out of range (or anything from_chars treats otherwise): let the stream decide, rarely.
    std::istringstream text(std::string(token, p));
    text >> v;
    return !text.fail();
  }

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
      while (isSpace(*p)) ++p;
      if (p != end) return true;
      token = p;
      if (!more()) return false;
    }
  }
  int current() const { return static_cast<unsigned char>(*p); }
  // Steps past the current character; the next one, or -1 at the end of the text.
  int next() {
    ++p;
    const int c = current();
    if (c != 0 || p != end) return c;
    return more() ? current() : -1;
  }

  // Reads the next block, keeping the token being scanned (from `token`) at the front; false at the end.
  bool more() {
    if (exhausted) return false;
    const size_t from = static_cast<size_t>(token - block.data());
    const size_t keep = static_cast<size_t>(end - token);
    const size_t scanned = static_cast<size_t>(p - token);
    const size_t capacity = block.size() - 1;
    if (from > 0) {
      std::memmove(block.data(), block.data() + from, keep);
    } else if (keep == capacity) {
      // A token as long as the whole block: make room by growing it.
      block.resize(2 * capacity + 1);
    }
    token = block.data();
    p = token + scanned;
    end = token + keep;
    const std::streamsize got = source->sgetn(end, static_cast<std::streamsize>(block.size() - 1 - keep));
    if (got > 0) end += got;
    *end = '\0';
    if (got <= 0) exhausted = true;
    return got > 0;
  }

  std::streambuf* source;
  std::vector<char> block;  // the text read, then a NUL
  char* token;              // start of the token being scanned, kept across reads
  char* p;
  char* end;
  bool exhausted;
};

}  // namespace

std::shared_ptr<NodeSystemModel> NodeSystemModel::createFromFile(const char* fileName) {
  std::ifstream file(fileName);
  if (!file) return std::make_shared<NodeSystemModel>();
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  if (size >= 0 && file) return createFromStream(file, static_cast<size_t>(size));
  // A stream without a size (a pipe): take it all in to learn it.
  file.clear();
  std::stringstream text;
  text << file.rdbuf();
  const size_t length = text.str().size();
  return createFromStream(text, length);
}

std::shared_ptr<NodeSystemModel> NodeSystemModel::createFromStream(std::istream& in, size_t sizeInBytes) {
  BlockTokens tokens(in);
  return read(tokens, sizeInBytes);
}

std::shared_ptr<NodeSystemModel> NodeSystemModel::createFromStreamByExtraction(std::istream& in, size_t sizeInBytes) {
  StreamTokens tokens(in);
  return read(tokens, sizeInBytes);
}

template <class Tokens>
std::shared_ptr<NodeSystemModel> NodeSystemModel::read(Tokens& in, size_t sizeInBytes) {
  auto model = std::make_shared<NodeSystemModel>();
  bool stepIsReady = false;
  bool endTimeIsReady = false;
  bool numberOfNodesIsReady = false;
  bool framesIsReady = false;

  try {
    std::string_view word;
    while (in.word(word)) {
      if (word == "start_time") {
        if (!in.number(model->startTime)) break;
      } else if (word == "end_time") {
        if (!in.number(model->endTime)) break;
        endTimeIsReady = true;
      } else if (word == "step") {
        if (!in.number(model->step)) break;
        stepIsReady = true;
      } else if (word == "node_count") {
        size_t n = 0;
        if (!in.number(n)) break;
        // Every frame already read has the old count; records of a new one could not be told apart.
        if (framesIsReady && n != model->nodes.size()) {
          SDL_Log("parse solution error: node_count changes from %zu to %zu after the first frame", model->nodes.size(),
                  n);
          return nullptr;
        }
        // Each node takes at least a byte of the file: in the origin list, a link or a frame record.
        if (n > sizeInBytes) {
          SDL_Log("parse solution error: node_count %zu is more than a file of %zu bytes can describe", n, sizeInBytes);
          return nullptr;
        }
        model->nodes.resize(n);
        numberOfNodesIsReady = true;
      } else if (word == "origin_node_count") {
        const bool counted = in.number(model->numberOfOriginNodes);
        if (!numberOfNodesIsReady) {
          SDL_Log("parse solution error: origin_node_count should be preceded by node_count");
          return nullptr;
        }
        if (!counted) break;
        bool cut = false;
        for (size_t i = 0; i < model->numberOfOriginNodes; ++i) {
          size_t id = 0;
          if (!in.number(id)) {
            cut = true;
            break;
          }
          if (id >= model->nodes.size()) {
            SDL_Log("parse solution error: origin node %zu is not below node_count %zu", id, model->nodes.size());
            return nullptr;
          }
          model->nodes[id].origin = true;
        }
        if (cut) break;
      } else if (word == "link_count") {
        // Links may precede node_count, so their ids are checked once reading is over.
        size_t count = 0;
        if (!in.number(count)) break;
        bool cut = false;
        for (size_t i = 0; i < count; ++i) {
          std::pair<size_t, size_t> link;
          if (!in.number(link.first) || !in.number(link.second)) {
            cut = true;
            break;
          }
          model->links.push_back(link);
        }
        if (cut) break;
      } else if (word == "frame") {
        if (!framesIsReady) {
          if (!stepIsReady || !endTimeIsReady) {
            SDL_Log("parse solution error: frame should be preceded by end_time and step");
            return nullptr;
          }
          model->frames.reserve(
              frameReservation(model->startTime, model->endTime, model->step, model->nodes.size(), sizeInBytes));
          framesIsReady = true;
        }
        const size_t numberOfNodes = model->nodes.size();
        model->frames.emplace_back(numberOfNodes);
        Frame& frame = model->frames.back();
        if (!in.number(frame.time)) break;
        bool cut = false;
        for (size_t r = 0; r < numberOfNodes; ++r) {
          size_t id = 0;
          dvec3 pos, vel;
          if (!in.number(id)) {
            cut = true;
            break;
          }
          if (id >= numberOfNodes) {
            SDL_Log("parse solution error: frame %zu names node %zu, not below node_count %zu",
                    model->frames.size() - 1, id, numberOfNodes);
            return nullptr;
          }
          if (!in.number(pos.x) || !in.number(pos.y) || !in.number(pos.z)) {
            cut = true;
            break;
          }
          frame.nodes[id].pos = pos;
          if (!in.number(vel.x) || !in.number(vel.y) || !in.number(vel.z)) {
            cut = true;
            break;
          }
          frame.nodes[id].vel = vel;
        }
        if (cut) break;
      }
      // Any other word is skipped by itself.
    }
  } catch (const std::bad_alloc&) {
    SDL_Log("parse solution error: the solution does not fit in memory");
    return nullptr;
  }

  for (size_t i = 0; i < model->links.size(); ++i) {
    const auto& link = model->links[i];
    const size_t bad = link.first >= model->nodes.size() ? link.first : link.second;
    if (bad >= model->nodes.size()) {
      SDL_Log("parse solution error: link %zu names node %zu, not below node_count %zu", i, bad, model->nodes.size());
      return nullptr;
    }
  }
  return model;
}
