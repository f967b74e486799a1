// Writes GSD files, the binary trajectory format of HOOMD-blue that gsd, MDAnalysis and OVITO read, following
// the published description of its file layer (version 2.0).
//
// The file is a 256-byte header, the data chunks as they are written, then the index (one 32-byte entry per
// chunk, sorted by frame and then by name id) and the name list (names ended by a 0 byte, in 64-byte
// segments), written by
// close(), which also writes the header that points at them. A chunk is an N x M array of one type, named
// by its path in the schema ("particles/position"). The file is only valid once close() has returned true:
// writers that must never leave a partial file write under a temporary name and rename it afterwards.
// A file whose data chunks were written but whose index was not (a run that goes on from a checkpoint) is
// reopened and its chunks named again in the order written, without reading them; writing then goes on after
// them. Not done: reading, the v1.0 layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

class GsdWriter {
 public:
  // The file layer's type ids.
  enum class Type : uint8_t {
    UInt8 = 1,
    UInt16 = 2,
    UInt32 = 3,
    UInt64 = 4,
    Int8 = 5,
    Int16 = 6,
    Int32 = 7,
    Int64 = 8,
    Float = 9,
    Double = 10,
  };
  static size_t sizeOf(Type type);
  // A version a.b as the header packs it: 0xaaaabbbb.
  static uint32_t version(unsigned major, unsigned minor) { return (major << 16) | (minor & 0xffff); }

  GsdWriter() = default;
  GsdWriter(const GsdWriter&) = delete;
  GsdWriter& operator=(const GsdWriter&) = delete;

  // Creates (truncates) the file; false with error() when it cannot. Names longer than 63 bytes are cut.
  bool create(const std::string& path, const std::string& application, const std::string& schema,
              uint32_t schemaVersion);
  // Opens the data chunks of a file created by create() and never closed, for skip() to name them again;
  // false with error() when it cannot be opened.
  bool reopen(const std::string& path, const std::string& application, const std::string& schema,
              uint32_t schemaVersion);
  // Names the next N x M chunk of a reopened file as write() named it, without reading it; false with error()
  // when the file ends before it.
  bool skip(const std::string& name, Type type, uint64_t n, uint32_t m);
  // Whether skip() has named every byte of the reopened file; writing goes on after them.
  bool skippedAll() const { return offset == reopenedSize; }

  // Adds the N x M array at `data` to the current frame; a name is written at most once a frame.
  bool write(const std::string& name, Type type, uint64_t n, uint32_t m, const void* data);
  // Puts every chunk written so far into the file; false with error() when that fails.
  bool flush();
  // Ends the current frame; the next chunk belongs to the next one.
  void endFrame() { ++frame; }
  // Writes the index, the name list and the header, and closes the file; false with error() on any failure.
  bool close();

  uint64_t frames() const { return frame; }
  const std::string& error() const { return message; }

 private:
  struct Entry {
    uint64_t frame;
    uint64_t n;
    int64_t location;
    uint32_t m;
    uint16_t id;
    uint8_t type;
  };
  bool fail(const std::string& what);
  bool put(const void* data, size_t size);
  // Enters the chunk in the index of the current frame; false when it is there already.
  bool enter(const std::string& name, Type type, uint64_t n, uint32_t m);

  std::ofstream out;
  std::string path;
  std::string application;
  std::string schema;
  uint32_t schemaVersion = 0;
  uint64_t frame = 0;
  uint64_t offset = 0;
  // The reopened file's size, until every chunk in it has been named; 0 for a new file.
  uint64_t reopenedSize = 0;
  std::vector<Entry> entries;
  std::map<std::string, uint16_t> ids;
  std::vector<std::string> names;  // by id
  std::string message;
};
