// Fuzz target: any bytes as a GSD file. Opening and reading every frame must fail with a message naming the file,
// or hand out frames of the node count, never read past the file or allocate for what it cannot hold.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "GsdReader.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The file each input is written to: the reader reads a file by its name, with pread. A memory file, named
// through /proc, leaves nothing behind.
int scratchFd() {
  static const int fd = memfd_create("flexon-gsd-fuzz", 0);
  require(fd >= 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = scratchFd();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  require(ftruncate(fd, 0) == 0);
  require(size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  HoomdReader reader;
  if (!reader.open(path)) {
    require(reader.error().find(path) != std::string::npos);
    return 0;
  }
  const SolutionReader::Header& head = reader.header();
  require(head.isOrigin.size() == head.nodeCount);
  for (const auto& link : head.links) require(link.first < head.nodeCount && link.second < head.nodeCount);
  // A few frames of a bounded size: the arrays are the caller's, sized by the count the file claims.
  if (head.nodeCount > (size_t(1) << 16)) return 0;
  std::vector<double> positions(3 * head.nodeCount), velocities(3 * head.nodeCount);
  SolutionReader::Record record;
  std::string why;
  for (size_t k = 0; k < reader.frameCount() && k < 64; ++k) {
    if (!reader.read(k, positions.data(), velocities.data(), why)) {
      require(why.find(path + ": frame " + std::to_string(k)) == 0);
      break;
    }
    require(reader.read(k, record, why) && record.nodes.size() == head.nodeCount);
  }
  return 0;
}
