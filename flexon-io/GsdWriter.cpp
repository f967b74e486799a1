// The GSD file layer: header, data chunks, index and name list, little-endian as x86-64 stores them.
#include "GsdWriter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kMagic = 0x65DF65DF65DF65DFull;
constexpr size_t kHeaderSize = 256;
constexpr size_t kEntrySize = 32;
// The longest application or schema name the header holds, without its 0 byte.
constexpr size_t kNameField = 63;

// Appends the bytes of a value as the machine holds it (little-endian on every target we build for).
template <class T>
void pack(std::vector<char>& bytes, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

void packName(std::vector<char>& bytes, const std::string& name) {
  char field[64] = {0};
  std::memcpy(field, name.data(), std::min(name.size(), kNameField));
  bytes.insert(bytes.end(), field, field + sizeof field);
}

}  // namespace

size_t GsdWriter::sizeOf(Type type) {
  switch (type) {
    case Type::UInt8:
    case Type::Int8:
      return 1;
    case Type::UInt16:
    case Type::Int16:
      return 2;
    case Type::UInt32:
    case Type::Int32:
    case Type::Float:
      return 4;
    case Type::UInt64:
    case Type::Int64:
    case Type::Double:
      return 8;
  }
  return 1;
}

bool GsdWriter::fail(const std::string& what) {
  message = path + ": " + what;
  if (out.is_open()) out.close();
  return false;
}

bool GsdWriter::put(const void* data, size_t size) {
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) return fail("writing failed at byte " + std::to_string(offset));
  offset += size;
  return true;
}

bool GsdWriter::create(const std::string& a_path, const std::string& a_application, const std::string& a_schema,
                       uint32_t a_schemaVersion) {
  path = a_path;
  application = a_application;
  schema = a_schema;
  schemaVersion = a_schemaVersion;
  out.open(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail("cannot create the file");
  // The header's place; close() writes it once the index and names are known.
  const std::vector<char> blank(kHeaderSize, 0);
  return put(blank.data(), blank.size());
}

bool GsdWriter::reopen(const std::string& a_path, const std::string& a_application, const std::string& a_schema,
                       uint32_t a_schemaVersion) {
  path = a_path;
  application = a_application;
  schema = a_schema;
  schemaVersion = a_schemaVersion;
  // Neither truncated nor appended to: the chunks are named from the header's end on, then written after them.
  out.open(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) return fail("cannot open the file to go on with it");
  out.seekp(0, std::ios::end);
  const std::streamoff size = out.tellp();
  if (!out || size < static_cast<std::streamoff>(kHeaderSize)) return fail("it is shorter than a GSD header");
  reopenedSize = static_cast<uint64_t>(size);
  offset = kHeaderSize;
  return true;
}

bool GsdWriter::enter(const std::string& name, Type type, uint64_t n, uint32_t m) {
  auto found = ids.find(name);
  if (found == ids.end()) {
    if (names.size() > 0xffff) return fail("more than 65535 chunk names");
    found = ids.emplace(name, static_cast<uint16_t>(names.size())).first;
    names.push_back(name);
  }
  for (auto e = entries.rbegin(); e != entries.rend() && e->frame == frame; ++e)
    if (e->id == found->second) return fail("chunk " + name + " written twice in frame " + std::to_string(frame));
  entries.push_back({frame, n, static_cast<int64_t>(offset), m, found->second, static_cast<uint8_t>(type)});
  return true;
}

bool GsdWriter::skip(const std::string& name, Type type, uint64_t n, uint32_t m) {
  if (!out.is_open()) return fail("the file is not open");
  const uint64_t size = n * m * sizeOf(type);
  if (offset + size > reopenedSize)
    return fail("it ends within chunk " + name + " of frame " + std::to_string(frame) + ", not between frames");
  if (!enter(name, type, n, m)) return false;
  offset += size;
  return true;
}

bool GsdWriter::write(const std::string& name, Type type, uint64_t n, uint32_t m, const void* data) {
  if (!out.is_open()) return fail("the file is not open");
  if (offset < reopenedSize) return fail("chunks of the reopened file are left to name before " + name);
  if (!enter(name, type, n, m)) return false;
  return put(data, static_cast<size_t>(n * m * sizeOf(type)));
}

bool GsdWriter::flush() {
  if (!out.is_open()) return fail("the file is not open");
  out.flush();
  if (!out) return fail("writing failed at byte " + std::to_string(offset));
  return true;
}

bool GsdWriter::close() {
  if (!out.is_open()) return fail("the file is not open");
  if (offset < reopenedSize) return fail("chunks of the reopened file are left to name");
  // The index is sorted by frame, then by name id; zero entries after the last one end it.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.frame != b.frame ? a.frame < b.frame : a.id < b.id; });
  const uint64_t indexLocation = offset;
  const uint64_t allocated = std::max<uint64_t>(128, (entries.size() + 1 + 127) / 128 * 128);
  std::vector<char> index;
  index.reserve(allocated * kEntrySize);
  for (const Entry& e : entries) {
    pack(index, e.frame);
    pack(index, e.n);
    pack(index, e.location);
    pack(index, e.m);
    pack(index, e.id);
    pack(index, e.type);
    pack(index, uint8_t(0));  // flags
  }
  index.resize(allocated * kEntrySize, 0);
  if (!put(index.data(), index.size())) return false;

  // Names in id order, each ended by a 0 byte; a further 0 byte ends the list, whose size the header counts
  // in 64-byte segments.
  const uint64_t namesLocation = offset;
  std::vector<char> list;
  for (const std::string& name : names) {
    list.insert(list.end(), name.begin(), name.end());
    list.push_back(0);
  }
  list.resize((list.size() + 1 + 63) / 64 * 64, 0);
  if (!put(list.data(), list.size())) return false;

  std::vector<char> header;
  pack(header, kMagic);
  pack(header, indexLocation);
  pack(header, allocated);
  pack(header, namesLocation);
  pack(header, static_cast<uint64_t>(list.size() / 64));
  pack(header, schemaVersion);
  pack(header, version(2, 0));
  packName(header, application);
  packName(header, schema);
  header.resize(kHeaderSize, 0);
  out.seekp(0);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  out.flush();
  if (!out) return fail("writing the header failed");
  out.close();
  if (out.fail()) return fail("closing the file failed");
  return true;
}
