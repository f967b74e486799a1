// Text assembled in memory with the same bytes as a default-formatted std::ostream, several times faster.
//
// Doubles come out as "%g" with six significant digits in the "C" locale (what operator<< writes by default),
// integers in decimal. Most values are rounded to six digits with one scaling by an exact power of ten;
// when that rounding is too close to call (or the value is zero, tiny, huge or not finite), std::to_chars,
// which is specified to format as printf does, decides.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace textformat {

// Writes v as "%g" would (precision 6); returns the end of the text. out needs room for 32 characters.
char* writeGeneral(char* out, double v);

}  // namespace textformat

class TextBuffer {
 public:
  TextBuffer& operator<<(double value) {
    reserve(32);
    used = textformat::writeGeneral(data.get() + used, value) - data.get();
    return *this;
  }
  TextBuffer& operator<<(size_t value) {
    reserve(24);
    used = std::to_chars(data.get() + used, data.get() + capacity, value).ptr - data.get();
    return *this;
  }
  TextBuffer& operator<<(char c) {
    reserve(1);
    data[used++] = c;
    return *this;
  }
  TextBuffer& operator<<(const char* s) {
    const size_t n = std::char_traits<char>::length(s);
    reserve(n);
    std::char_traits<char>::copy(data.get() + used, s, n);
    used += n;
    return *this;
  }

  size_t size() const { return used; }
  // Drops the text and keeps the room it took.
  void clear() { used = 0; }
  std::string str() const { return std::string(data.get(), used); }
  // Hands the text to the stream and starts afresh; the stream's state tells whether it was taken.
  void writeTo(std::ostream& out) {
    out.write(data.get(), static_cast<std::streamsize>(used));
    used = 0;
  }

 private:
  void reserve(size_t more) {
    if (used + more <= capacity) return;
    const size_t grown = std::max(2 * capacity, used + more + 4096);
    std::unique_ptr<char[]> bigger(new char[grown]);
    if (used) std::char_traits<char>::copy(bigger.get(), data.get(), used);
    data = std::move(bigger);
    capacity = grown;
  }

  std::unique_ptr<char[]> data;
  size_t used = 0;
  size_t capacity = 0;
};
