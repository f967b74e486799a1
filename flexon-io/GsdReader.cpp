// The GSD file layer read with pread, little-endian as x86-64 stores it, and the hoomd schema's network on it.
#include "GsdReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The eight magic bytes are compared as one little-endian integer, the same value GsdWriter packs
// at the start of its header.
constexpr uint64_t kMagic = 0x65DF65DF65DF65DFull;
constexpr size_t kHeaderSize = 256;
// One index entry takes 32 bytes. The parsing in open() uses bytes 0 to 30 of it; the last byte,
// which GsdWriter fills with flags of 0, is not looked at.
constexpr size_t kEntrySize = 32;
constexpr size_t kSegment = 64;
// The most nodes the solver builds into one system: a file claiming more particles is refused before any
// allocation for them.
constexpr uint64_t kMaxNodes = 10000000;

// Copies instead of casting the pointer, because a field may lie at an address not aligned for T.
// T must be trivially copyable, and the result is right only where the machine is little-endian
// like the file.
template <class T>
T unpack(const unsigned char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// pread until `size` bytes are read; false on an error or an early end of the file.
bool readAt(int fd, void* into, size_t size, uint64_t offset) {
  char* to = static_cast<char*>(into);
  size_t done = 0;
  while (done < size) {
    // pread may return fewer bytes than asked, so each turn asks for the remainder, at the offset
    // moved on by what has arrived.
    const ssize_t n = pread(fd, to + done, size - done, static_cast<off_t>(offset + done));
    // A signal that interrupts the call before any byte arrives is no failure; the same request is
    // made again.
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means the end of the file. It must stop the loop, which would otherwise ask
    // for the same missing bytes forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The major number is the upper 16 bits and the minor the lower 16: 0x00020001 gives "2.1".
std::string versionText(uint32_t version) {
  return std::to_string(version >> 16) + "." + std::to_string(version & 0xffff);
}

// The table is indexed by type id, so its order must follow GsdReader::Type: 9 gives "float". Id 0
// and ids past 11 give "unknown".
const char* typeName(uint8_t type) {
  static const char* const kNames[] = {"unknown", "uint8", "uint16", "uint32", "uint64", "int8",
                                       "int16",   "int32", "int64",  "float",  "double", "character"};
  return type < sizeof kNames / sizeof *kNames ? kNames[type] : kNames[0];
}

// Relies on the enum listing the eight integer types without a gap, from UInt8 (1) to Int64 (8). A
// type added between them would count as an integer here.
bool isInteger(uint8_t type) { return type >= GsdReader::UInt8 && type <= GsdReader::Int64; }

// The integer at `bytes` of integer `type`, as a signed 64-bit value (uint64 beyond its range reads negative).
int64_t integerAt(const unsigned char* bytes, uint8_t type) {
  switch (type) {
    case GsdReader::UInt8:
      return unpack<uint8_t>(bytes);
    case GsdReader::UInt16:
      return unpack<uint16_t>(bytes);
    case GsdReader::UInt32:
      return unpack<uint32_t>(bytes);
    case GsdReader::UInt64:
      // A value of 2^63 or more turns negative. Callers that need a count or a particle index
      // reject negatives, so such a value is refused there instead of being taken as a huge
      // number.
      return static_cast<int64_t>(unpack<uint64_t>(bytes));
    case GsdReader::Int8:
      return unpack<int8_t>(bytes);
    case GsdReader::Int16:
      return unpack<int16_t>(bytes);
    case GsdReader::Int32:
      return unpack<int32_t>(bytes);
    // Int64 falls here, and so would any type that is not an integer; callers test isInteger()
    // first.
    default:
      return unpack<int64_t>(bytes);
  }
}

}  // namespace

// ---- the file layer ----

uint64_t GsdReader::Chunk::bytes() const {
  // Computes n * m * element size with each product checked. On overflow the result is the largest
  // uint64, which no file size reaches, so the callers' size comparisons refuse the chunk. For
  // example, n = 2^62 and m = 4 already overflow in the first product.
  uint64_t elements = 0;
  uint64_t total = 0;
  if (__builtin_mul_overflow(n, static_cast<uint64_t>(m), &elements) ||
      __builtin_mul_overflow(elements, static_cast<uint64_t>(sizeOf(type)), &total))
    return std::numeric_limits<uint64_t>::max();
  return total;
}

size_t GsdReader::sizeOf(uint8_t type) {
  switch (type) {
    case UInt8:
    case Int8:
    case Character:
      return 1;
    case UInt16:
    case Int16:
      return 2;
    case UInt32:
    case Int32:
    case Float:
      return 4;
    case UInt64:
    case Int64:
    case Double:
      return 8;
    // The 0 for an unknown id is what open() tests to refuse an index entry, so chunks that were
    // kept have an element size of at least 1.
    default:
      return 0;
  }
}

GsdReader::~GsdReader() { close(); }

// Can be called repeatedly: fd becomes -1 after closing, so the descriptor is closed once even
// when a refused open is followed by the destructor. The leading :: selects the system call, not
// this method.
void GsdReader::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Returns false so that open() can report and leave in one statement. It does not touch
// `unopenable`, so cannotOpen() stays false for a file that opened but whose content was refused.
bool GsdReader::refuse(const std::string& why) {
  fault = name + ": " + why;
  close();
  return false;
}

bool GsdReader::open(const std::string& path) {
  // A reader may still hold an earlier file. Its descriptor is released and its names, chunks and
  // frame count dropped before the new ones are read.
  close();
  name = path;
  fault.clear();
  unopenable = false;
  names.clear();
  chunks.clear();
  frameCount = 0;
  struct stat info {};
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &info) != 0) {
    // errno is saved before close() runs, since closing may overwrite it.
    const int why = errno;
    unopenable = true;
    close();
    fault = "cannot open \"" + path + "\": " + std::strerror(why);
    return false;
  }
  // Opening a directory read-only succeeds on Linux, so it has to be caught here by its mode.
  if (S_ISDIR(info.st_mode)) {
    unopenable = true;
    close();
    fault = "\"" + path + "\" is a directory, not a file";
    return false;
  }
  // The index and the chunks are read where they lie: a pipe cannot be read so.
  if (!S_ISREG(info.st_mode)) return refuse("not a regular file: a GSD file is read at the places its index names");
  // The size is taken once, at opening; later range checks, including those in read(), compare
  // against this value.
  fileSize = static_cast<uint64_t>(info.st_size);

  unsigned char header[kHeaderSize];
  if (fileSize < kHeaderSize)
    return refuse("not a GSD file: " + std::to_string(fileSize) + " bytes, fewer than its 256-byte header");
  if (!readAt(fd, header, kHeaderSize, 0)) return refuse("reading the header failed");
  if (unpack<uint64_t>(header) != kMagic) return refuse("not a GSD file: it does not begin with the GSD magic number");
  const uint64_t indexLocation = unpack<uint64_t>(header + 8);
  const uint64_t indexEntries = unpack<uint64_t>(header + 16);
  const uint64_t namesLocation = unpack<uint64_t>(header + 24);
  const uint64_t namesSegments = unpack<uint64_t>(header + 32);
  schemaVer = unpack<uint32_t>(header + 40);
  gsdVersion = unpack<uint32_t>(header + 44);
  // Application and schema are 64-byte fields at bytes 48 and 112. Looking at no more than 63
  // bytes keeps each name inside its field even when no 0 byte ends it.
  app.assign(reinterpret_cast<const char*>(header + 48), strnlen(reinterpret_cast<const char*>(header + 48), 63));
  schemaName.assign(reinterpret_cast<const char*>(header + 112),
                    strnlen(reinterpret_cast<const char*>(header + 112), 63));
  // Only the major number decides how the name list is laid out, so any minor version of 1 or 2 is
  // accepted.
  const unsigned major = gsdVersion >> 16;
  if (major != 1 && major != 2)
    return refuse("GSD file layer version " + versionText(gsdVersion) + " is not read (1.0 and 2.x are)");

  // Each block must lie inside the file; one that does not was cut off, or the file was never closed.
  const auto inside = [this](uint64_t location, uint64_t count, uint64_t size) {
    uint64_t bytes = 0;
    // The order of the tests matters: `fileSize - location` is taken only once location is known
    // not to exceed fileSize, so it cannot wrap. With a file of 1000 bytes, 4 entries of 32 bytes
    // at byte 900 need 128 bytes where 100 remain, and are refused.
    return !__builtin_mul_overflow(count, size, &bytes) && location >= kHeaderSize && location <= fileSize &&
           bytes <= fileSize - location;
  };
  if (!inside(namesLocation, namesSegments, kSegment))
    return refuse("the name list (" + std::to_string(namesSegments) + " segments of 64 bytes at byte " +
                  std::to_string(namesLocation) + ") lies past the file's end at byte " + std::to_string(fileSize) +
                  ": the file is cut off or was not closed");
  if (!inside(indexLocation, indexEntries, kEntrySize))
    return refuse("the index (" + std::to_string(indexEntries) + " entries at byte " + std::to_string(indexLocation) +
                  ") lies past the file's end at byte " + std::to_string(fileSize) +
                  ": the file is cut off or was not closed");

  // Names: in 2.x one after another, each ended by a 0 byte; in 1.0 one per 64-byte segment. An empty one ends
  // the list.
  std::vector<char> list(namesSegments * kSegment);
  if (!list.empty() && !readAt(fd, list.data(), list.size(), namesLocation))
    return refuse("reading the name list failed");
  // 0 stands for "no fixed stride": the step is then the name's own length plus its 0 byte.
  const size_t stride = major == 1 ? kSegment : 0;
  // In 2.x the bytes "ab", 0, "cd", 0, 0 give names at 0 and 3, and the 0 found at 6 ends the
  // list. A name's position in the list is its id, so the order must be kept.
  for (size_t at = 0; at < list.size() && list[at] != 0;) {
    const size_t length = strnlen(list.data() + at, list.size() - at);
    // strnlen reached the end of the list without meeting a 0 byte, so the last name may be cut
    // short.
    if (at + length == list.size()) return refuse("the name list's last name has no ending 0 byte");
    names.emplace_back(list.data() + at, length);
    at += stride ? stride : length + 1;
  }

  // The index up to its first entry at location 0.
  constexpr size_t kBlockEntries = 4096;
  // The index is read in blocks of 4096 entries (128 KiB), so memory for raw entries stays fixed
  // whatever the header claims: 10000 entries are read as 4096, 4096 and 1808.
  std::vector<unsigned char> block(kBlockEntries * kEntrySize);
  bool ended = false;
  for (uint64_t first = 0; first < indexEntries && !ended; first += kBlockEntries) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kBlockEntries, indexEntries - first));
    if (!readAt(fd, block.data(), count * kEntrySize, indexLocation + first * kEntrySize))
      return refuse("reading the index failed");
    for (size_t i = 0; i < count; ++i) {
      const unsigned char* e = block.data() + i * kEntrySize;
      Chunk c;
      c.frame = unpack<uint64_t>(e);
      c.n = unpack<uint64_t>(e + 8);
      c.location = unpack<uint64_t>(e + 16);
      c.m = unpack<uint32_t>(e + 24);
      c.id = unpack<uint16_t>(e + 28);
      c.type = e[30];
      // No chunk can lie at byte 0, where the header is, so a zero location marks the unused rest
      // of the index. The flag stops the outer loop, as the break leaves only the inner one.
      if (c.location == 0) {
        ended = true;
        break;
      }
      const std::string frame = "frame " + std::to_string(c.frame);
      // After this test names[id] is in range for every chunk kept, which read() and the messages
      // below rely on.
      if (c.id >= names.size())
        return refuse(frame + ": index entry " + std::to_string(first + i) + " names chunk " + std::to_string(c.id) +
                      ", not in the name list of " + std::to_string(names.size()));
      if (sizeOf(c.type) == 0)
        return refuse(frame + ": chunk " + names[c.id] + " has the unknown type " + std::to_string(c.type));
      chunks.push_back(c);
    }
  }
  // find() searches by halves and the duplicate test compares neighbours, so both need this order,
  // whatever order the file's index had. It also puts the highest frame last, where the frame
  // count is taken from.
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const Chunk& a, const Chunk& b) { return a.frame != b.frame ? a.frame < b.frame : a.id < b.id; });
  for (size_t i = 1; i < chunks.size(); ++i)
    if (chunks[i].frame == chunks[i - 1].frame && chunks[i].id == chunks[i - 1].id)
      return refuse("frame " + std::to_string(chunks[i].frame) + " holds chunk " + names[chunks[i].id] + " twice");
  if (!chunks.empty()) {
    // A frame number past any count of frames is a corrupt entry, not billions of empty frames.
    if (chunks.back().frame == std::numeric_limits<uint64_t>::max())
      return refuse("the index names frame " + std::to_string(chunks.back().frame));
    // Frames without chunks count too: chunks in frames 0 and 5 alone give 6 frames. The largest
    // uint64 was refused above because adding 1 would wrap to 0.
    frameCount = chunks.back().frame + 1;
  }
  return true;
}

int GsdReader::nameId(const std::string& chunkName) const {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == chunkName) return static_cast<int>(i);
  return -1;
}

const GsdReader::Chunk* GsdReader::find(uint64_t frame, int id) const {
  // Lets the -1 of nameId() be passed straight on: a name the file does not list is simply a chunk
  // not found.
  if (id < 0) return nullptr;
  const uint16_t key = static_cast<uint16_t>(id);
  const auto at = std::lower_bound(chunks.begin(), chunks.end(), std::make_pair(frame, key),
                                   [](const Chunk& c, const std::pair<uint64_t, uint16_t>& k) {
                                     return c.frame != k.first ? c.frame < k.first : c.id < k.second;
                                   });
  // lower_bound gives the first chunk not before the key, which may belong to another frame or
  // name, so both are compared. The pointer leads into `chunks` and is good until the reader is
  // opened again.
  return at != chunks.end() && at->frame == frame && at->id == key ? &*at : nullptr;
}

bool GsdReader::read(const Chunk& chunk, void* into, std::string& why) const {
  const uint64_t bytes = chunk.bytes();
  const std::string what = name + ": frame " + std::to_string(chunk.frame) + ": chunk " + names[chunk.id];
  if (fd < 0) {
    why = what + ": the file is not open";
    return false;
  }
  // Location is tested first so that the subtraction cannot wrap. A chunk whose size overflowed in
  // bytes() also fails here, before `into` is written.
  if (chunk.location > fileSize || bytes > fileSize - chunk.location) {
    why = what + " (" +
          (bytes == std::numeric_limits<uint64_t>::max() ? std::string("more than 2^64") : std::to_string(bytes)) +
          " bytes at byte " + std::to_string(chunk.location) + ") lies past the file's end at byte " +
          std::to_string(fileSize) + ": the file is cut off or corrupt";
    return false;
  }
  if (bytes > 0 && !readAt(fd, into, static_cast<size_t>(bytes), chunk.location)) {
    why = what + ": reading failed: " + std::strerror(errno);
    return false;
  }
  return true;
}

// ---- the hoomd schema ----

bool HoomdReader::refuse(const std::string& why) {
  fault = why;
  return false;
}

std::string HoomdReader::where(size_t frame) const { return file.path() + ": frame " + std::to_string(frame); }

const GsdReader::Chunk* HoomdReader::chunkOf(size_t frame, int id) const {
  const GsdReader::Chunk* c = file.find(frame, id);
  return c ? c : file.find(0, id);
}

bool HoomdReader::readCount(size_t frame, int id, const char* what, uint64_t& value, std::string& why) const {
  const GsdReader::Chunk* c = chunkOf(frame, id);
  // An absent chunk is a success that leaves `value` untouched, so callers set it to the default
  // they want beforehand.
  if (!c) return true;
  // Allowing just one element of an integer type also bounds the read to the 8 bytes of the buffer
  // below.
  if (!isInteger(c->type) || c->n != 1 || c->m != 1) {
    why = where(frame) + ": " + what + " is " + std::to_string(c->n) + " x " + std::to_string(c->m) + " " +
          typeName(c->type) + ", not one whole number";
    return false;
  }
  unsigned char bytes[8];
  if (!file.read(*c, bytes, why)) return false;
  const int64_t v = integerAt(bytes, c->type);
  if (v < 0) {
    why = where(frame) + ": " + what + " is negative (" + std::to_string(v) + ")";
    return false;
  }
  value = static_cast<uint64_t>(v);
  return true;
}

bool HoomdReader::open(const std::string& path) {
  fault.clear();
  head = SolutionReader::Header();
  times.clear();
  steps.clear();
  timed = false;
  if (!file.open(path)) return refuse(file.error());
  if (file.schema() != "hoomd") return refuse(path + ": the schema is \"" + file.schema() + "\", not hoomd");
  const uint64_t frames = file.frames();
  if (frames == 0) return refuse(path + ": the file holds no frame");
  // These ids are kept because read() needs them for every frame; the other names are looked up
  // only while opening.
  positionId = file.nameId("particles/position");
  velocityId = file.nameId("particles/velocity");
  countId = file.nameId("particles/N");

  // Frame 0: the particles' count, their types and the bonds.
  std::string why;
  uint64_t count = 0;
  // Where frame 0 has no particles/N, the number of position rows stands as the count, or 0 if
  // there are no positions either.
  if (const GsdReader::Chunk* p = file.find(0, positionId)) count = p->n;
  if (!readCount(0, countId, "particles/N", count, why)) return refuse(why);
  if (count > kMaxNodes)
    return refuse(where(0) + ": particles/N " + std::to_string(count) + " is more than the " +
                  std::to_string(kMaxNodes) + " nodes a system can hold");
  const size_t n = static_cast<size_t>(count);
  head.nodeCount = n;

  // Types: a T x L array of names, each ended by a 0 byte; hoomd's default is the one type "A".
  std::vector<std::string> types = {"A"};
  if (const GsdReader::Chunk* c = file.find(0, file.nameId("particles/types"))) {
    // The size is compared with the file's before the table is allocated, so a corrupt shape
    // cannot ask for more memory than the file has bytes.
    if ((c->type != GsdReader::Int8 && c->type != GsdReader::UInt8) || c->bytes() > file.size())
      return refuse(where(0) + ": particles/types is " + std::to_string(c->n) + " x " + std::to_string(c->m) + " " +
                    typeName(c->type) + ", not names of int8");
    std::vector<char> table(static_cast<size_t>(c->bytes()));
    if (!file.read(*c, table.data(), why)) return refuse(why);
    types.clear();
    for (uint64_t t = 0; t < c->n; ++t) {
      const char* text = table.data() + t * c->m;
      // A name that fills its whole row has no 0 byte, so the row width bounds it. With rows of 7,
      // "origin" is followed by one 0 byte and "A" by six.
      types.emplace_back(text, strnlen(text, c->m));
    }
  }
  const auto origin = std::find(types.begin(), types.end(), "origin");
  // Without an "origin" type every node is marked as one; otherwise all start unmarked and the
  // type ids decide.
  head.isOrigin.assign(n, origin == types.end());
  if (origin != types.end()) {
    // A type id is a row number in the types table, so the position of "origin" there is the id to
    // look for.
    const int64_t originType = origin - types.begin();
    if (const GsdReader::Chunk* c = file.find(0, file.nameId("particles/typeid"))) {
      if (!isInteger(c->type) || c->n != n || c->m != 1)
        return refuse(where(0) + ": particles/typeid is " + std::to_string(c->n) + " x " + std::to_string(c->m) + " " +
                      typeName(c->type) + ", not one whole number for each of " + std::to_string(n) + " particles");
      std::vector<unsigned char> ids(static_cast<size_t>(c->bytes()));
      if (!file.read(*c, ids.data(), why)) return refuse(why);
      const size_t size = GsdReader::sizeOf(c->type);
      for (size_t i = 0; i < n; ++i) head.isOrigin[i] = integerAt(ids.data() + i * size, c->type) == originType;
    } else {
      // Without type ids every particle is of type 0, so either all are origin nodes or none is,
      // depending on whether "origin" comes first in the table.
      head.isOrigin.assign(n, originType == 0);
    }
  }
  head.originNodeCount = static_cast<size_t>(std::count(head.isOrigin.begin(), head.isOrigin.end(), true));

  if (const GsdReader::Chunk* c = file.find(0, file.nameId("bonds/group"))) {
    if (!isInteger(c->type) || c->m != 2 || c->bytes() > file.size())
      return refuse(where(0) + ": bonds/group is " + std::to_string(c->n) + " x " + std::to_string(c->m) + " " +
                    typeName(c->type) + ", not two particle indices a bond");
    // Starts at the row count of bonds/group, so a file without bonds/N passes the comparison
    // below.
    uint64_t bonds = c->n;
    if (!readCount(0, file.nameId("bonds/N"), "bonds/N", bonds, why)) return refuse(why);
    if (bonds != c->n)
      return refuse(where(0) + ": bonds/N is " + std::to_string(bonds) + " but bonds/group holds " +
                    std::to_string(c->n) + " bonds");
    std::vector<unsigned char> group(static_cast<size_t>(c->bytes()));
    if (!file.read(*c, group.data(), why)) return refuse(why);
    const size_t size = GsdReader::sizeOf(c->type);
    head.links.resize(static_cast<size_t>(c->n));
    for (size_t b = 0; b < head.links.size(); ++b) {
      const int64_t first = integerAt(group.data() + 2 * b * size, c->type);
      const int64_t second = integerAt(group.data() + (2 * b + 1) * size, c->type);
      // Picks the index to test and report: the first if it is out of range, otherwise the second.
      // With n = 10, the bond (3, 12) gives 12 and is refused, while (3, 4) gives 4 and passes.
      const int64_t bad = first < 0 || static_cast<uint64_t>(first) >= n ? first : second;
      if (bad < 0 || static_cast<uint64_t>(bad) >= n)
        return refuse(where(0) + ": bond " + std::to_string(b) + " names particle " + std::to_string(bad) +
                      ", not below particles/N " + std::to_string(n));
      head.links[b] = {static_cast<size_t>(first), static_cast<size_t>(second)};
    }
  }

  // Every frame's step and time. A frame equal to frame 0 holds no chunk and takes no room, but a frame number
  // past the file's size in bytes is a corrupt index, not that many empty frames.
  if (frames > file.size())
    return refuse(path + ": the index names frame " + std::to_string(frames - 1) + ", more frames than a file of " +
                  std::to_string(file.size()) + " bytes indexes");
  const int stepId = file.nameId("configuration/step");
  const int timeId = file.nameId("log/flexon/time");
  // Frame 0 alone decides. If it holds a time, chunkOf() finds one for every later frame, so `c`
  // below cannot be null; if it does not, all times are step numbers.
  timed = file.find(0, timeId) != nullptr;
  times.resize(static_cast<size_t>(frames));
  steps.resize(static_cast<size_t>(frames));
  for (size_t k = 0; k < times.size(); ++k) {
    uint64_t step = 0;
    if (!readCount(k, stepId, "configuration/step", step, why)) return refuse(why);
    steps[k] = step;
    // Set for every frame first, then replaced below when the file holds physical times.
    times[k] = static_cast<double>(step);
    if (!timed) continue;
    const GsdReader::Chunk* c = chunkOf(k, timeId);
    if ((c->type != GsdReader::Double && c->type != GsdReader::Float) || c->n != 1 || c->m != 1)
      return refuse(where(k) + ": log/flexon/time is " + std::to_string(c->n) + " x " + std::to_string(c->m) + " " +
                    typeName(c->type) + ", not one number");
    unsigned char bytes[8];
    if (!file.read(*c, bytes, why)) return refuse(why);
    times[k] = c->type == GsdReader::Double ? unpack<double>(bytes) : unpack<float>(bytes);
  }
  // The solver labels a frame with the time its step began and writes the state at the step's end: the step
  // is the first interval, and the run began a step before the first frame.
  const double interval = times.size() > 1 ? times[1] - times[0] : 0.0;
  // A single frame, or an interval that is zero, negative or not finite, gives a step of 0, and
  // the start then equals the first frame's time. Frames at 10, 20 and 30 give step 10, start 0
  // and end 30.
  head.step = std::isfinite(interval) && interval > 0.0 ? interval : 0.0;
  head.startTime = times.front() - head.step;
  head.endTime = times.back();
  return true;
}

bool HoomdReader::readVectors(size_t frame, int id, const char* what, double* into, std::string& why) const {
  const size_t n = head.nodeCount;
  const GsdReader::Chunk* c = chunkOf(frame, id);
  if (!c) {
    // The schema's default: every particle at 0.
    std::fill(into, into + 3 * n, 0.0);
    return true;
  }
  if ((c->type != GsdReader::Float && c->type != GsdReader::Double) || c->n != n || c->m != 3) {
    why = where(frame) + ": " + what + " is " + std::to_string(c->n) + " x " + std::to_string(c->m) + " " +
          typeName(c->type) + ", not " + std::to_string(n) + " x 3 float or double";
    return false;
  }
  // Doubles need no conversion and go straight into the caller's array; the shape test above
  // ensures they fill exactly 3 x n values.
  if (c->type == GsdReader::Double) return file.read(*c, into, why);
  // One buffer a thread, grown as needed.
  thread_local std::vector<float> values;
  if (values.size() < 3 * n) values.resize(3 * n);
  if (!file.read(*c, values.data(), why)) return false;
  // The buffer may be longer than this frame needs, left so by a larger network read on the same
  // thread, so only the first 3 x n values are copied.
  std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(3 * n), into);
  return true;
}

bool HoomdReader::read(size_t frame, double* positions, double* velocities, std::string& why) const {
  if (frame >= times.size()) {
    why = where(frame) + ": the file holds " + std::to_string(times.size()) + " frames";
    return false;
  }
  uint64_t count = head.nodeCount;
  // Uses find() and not chunkOf(), since only a count written in this very frame can differ; frame
  // 0's was checked on opening.
  if (const GsdReader::Chunk* c = file.find(frame, countId); c && frame > 0) {
    if (!readCount(frame, countId, "particles/N", count, why)) return false;
    if (count != head.nodeCount) {
      why = where(frame) + ": particles/N is " + std::to_string(count) + ", frame 0's " +
            std::to_string(head.nodeCount) + ": a changing number of particles is not read";
      return false;
    }
  }
  // Velocities are read only if the positions succeeded. On failure the caller's arrays may
  // already be partly overwritten.
  return readVectors(frame, positionId, "particles/position", positions, why) &&
         readVectors(frame, velocityId, "particles/velocity", velocities, why);
}

bool HoomdReader::read(size_t frame, SolutionReader::Record& record, std::string& why) const {
  const size_t n = head.nodeCount;
  // Kept per thread so that reading frame after frame reuses the memory, and threads do not share
  // a buffer.
  thread_local std::vector<double> positions, velocities;
  positions.resize(3 * n);
  velocities.resize(3 * n);
  if (!read(frame, positions.data(), velocities.data(), why)) return false;
  record.nodes.resize(n);
  for (size_t i = 0; i < n; ++i) {
    record.nodes[i].pos = glm::dvec3(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
    record.nodes[i].vel = glm::dvec3(velocities[3 * i], velocities[3 * i + 1], velocities[3 * i + 2]);
  }
  // Takes the step off again, as header().startTime does: with frames at 10, 20 and 30, record 0
  // is labelled 0 and record 2 is labelled 20.
  record.time = times[frame] - head.step;
  // No force or strain is read from the file, so both are set to 0 and a reused record keeps no
  // values from before.
  record.force = record.strain = 0.0;
  return true;
}
