// Reads GSD files, HOOMD-blue's binary trajectory format, as GsdWriter, hoomd and gsd.hoomd write them, following
// the published description of the file layer (versions 1.0 and 2.x) and the hoomd schema.
//
// GsdReader reads the file layer: the 256-byte header, the index of chunks (frame, name, N x M array of one type,
// where its bytes lie) and the name list; a chunk's bytes are read on demand with pread, so reading is safe from
// several threads at once. HoomdReader reads a network from it: particles/N, position, velocity, typeid and types,
// bonds/group, configuration/step and box, and the physical time log/flexon/time (the step number where it is
// absent). A chunk absent from a frame takes frame 0's value, or the schema's default when frame 0 lacks it too.
// Nodes of the type "origin" are origin nodes; a file without that type (written by another program) has only
// origin nodes. A header, index or name list that is cut off or unsound is refused on opening; a frame whose chunk
// lies past the file's end, or has the wrong type or shape, on reading it; every message names the file and, where
// one is at fault, the frame. Not read: a number of particles changing between frames (refused), bonds changing
// after frame 0 (frame 0's are kept), the schema's other chunks (orientation, charge, images, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SolutionReader.h"

class GsdReader {
 public:
  struct Chunk {
    uint64_t frame = 0;
    uint64_t n = 0;
    uint64_t location = 0;
    uint32_t m = 0;
    uint16_t id = 0;
    uint8_t type = 0;
    uint64_t bytes() const;
  };
  // The file layer's type ids, from uint8 (1) to double (10) and character (11).
  enum Type : uint8_t { UInt8 = 1, UInt16, UInt32, UInt64, Int8, Int16, Int32, Int64, Float, Double, Character };
  // Bytes of one element of `type`; 0 for an unknown type.
  static size_t sizeOf(uint8_t type);

  GsdReader() = default;
  ~GsdReader();
  GsdReader(const GsdReader&) = delete;
  GsdReader& operator=(const GsdReader&) = delete;

  // Opens the file and reads its header, index and name list; false with error() when the file cannot be read
  // (cannotOpen() is then true) or is no sound GSD file. A reader can be opened again on another file.
  bool open(const std::string& path);

  const std::string& path() const { return name; }
  const std::string& error() const { return fault; }
  bool cannotOpen() const { return unopenable; }
  const std::string& application() const { return app; }
  const std::string& schema() const { return schemaName; }
  uint32_t schemaVersion() const { return schemaVer; }
  uint32_t version() const { return gsdVersion; }
  uint64_t size() const { return fileSize; }

  // One more than the last frame the index names.
  uint64_t frames() const { return frameCount; }
  // The id of a chunk name, or -1 when no chunk has it.
  int nameId(const std::string& chunkName) const;
  const std::string& nameOf(uint16_t id) const { return names[id]; }
  // The chunk of name id `id` in `frame`, or nullptr.
  const Chunk* find(uint64_t frame, int id) const;
  const Chunk* find(uint64_t frame, const std::string& chunkName) const { return find(frame, nameId(chunkName)); }

  // Reads a chunk's bytes into `into`, which holds chunk.bytes(); false with `why` (naming the file and frame) when
  // they lie past the end of the file or cannot be read.
  bool read(const Chunk& chunk, void* into, std::string& why) const;

 private:
  bool refuse(const std::string& why);
  void close();

  std::string name;
  std::string fault;
  bool unopenable = false;
  int fd = -1;
  uint64_t fileSize = 0;
  std::string app;
  std::string schemaName;
  uint32_t schemaVer = 0;
  uint32_t gsdVersion = 0;
  uint64_t frameCount = 0;
  std::vector<std::string> names;
  std::vector<Chunk> chunks;        // sorted by frame, then name id
  std::vector<size_t> frameStarts;  // per frame, its first chunk; then chunks.size()
};

// A network's trajectory in a hoomd-schema GSD file, read frame by frame.
class HoomdReader {
 public:
  // Opens the file and reads the topology from frame 0 and every frame's time; false with error(), naming the
  // file and the frame at fault.
  bool open(const std::string& path);

  const std::string& error() const { return fault; }
  bool cannotOpen() const { return file.cannotOpen(); }
  const std::string& path() const { return file.path(); }
  const GsdReader& layer() const { return file; }

  // Node count, origin nodes (of type "origin") and links (bonds/group of frame 0); start and end time and the
  // step derived from the frames' times: the step is the first interval, the start a step before the first frame.
  const SolutionReader::Header& header() const { return head; }
  size_t frameCount() const { return times.size(); }
  // The physical time of a frame: log/flexon/time, or configuration/step where the file holds no time.
  double time(size_t frame) const { return times[frame]; }
  uint64_t step(size_t frame) const { return steps[frame]; }
  // The file holds log/flexon/time; without it times are step numbers.
  bool hasTimes() const { return timed; }

  // Reads a frame's positions and velocities (as doubles) into `positions` and `velocities`, each room for
  // 3 x nodeCount values, x y z per node. False with `why` naming the file and frame.
  bool read(size_t frame, double* positions, double* velocities, std::string& why) const;
  // The same into a record: its time is the frame's label, the physical time less the step, as a .sol's.
  bool read(size_t frame, SolutionReader::Record& record, std::string& why) const;

 private:
  bool refuse(const std::string& why);
  // The chunk of `id` in `frame`, else frame 0's, else nullptr.
  const GsdReader::Chunk* chunkOf(size_t frame, int id) const;
  // Reads an N x 3 float or double array of nodeCount rows into `into` as doubles.
  bool readVectors(size_t frame, int id, const char* what, double* into, std::string& why) const;
  // A whole number (any integer type, 1 x 1) of `id` in `frame`; false with `why` for another shape or type.
  bool readCount(size_t frame, int id, const char* what, uint64_t& value, std::string& why) const;
  std::string where(size_t frame) const;

  GsdReader file;
  std::string fault;
  SolutionReader::Header head;
  std::vector<double> times;
  std::vector<uint64_t> steps;
  bool timed = false;
  int positionId = -1;
  int velocityId = -1;
  int countId = -1;
};
