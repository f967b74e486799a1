// Checkpoint files: a magic line, the payload's length, the payload, and its FNV-1a 64 checksum.
#include "Checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "ForceDiagramStorage.h"
#include "INodeSystem.h"
#include "ISolutionStorage.h"
#include "RunOptions.h"

namespace {

// These 20 bytes open the file, so the payload length sits at offset 20, the payload at 28, and a
// file holding n payload bytes is 36 + n bytes long.
const char kMagic[] = "FLEXON-CHECKPOINT 1\n";
const size_t kMagicSize = sizeof(kMagic) - 1;
// No payload of a real run comes near this: a longer declared length is a corrupt field, not a size to allocate.
const uint64_t kLargestPayload = uint64_t(1) << 40;

// Packs fields back to back with no names or type tags, so the order of the calls in
// writeCheckpoint is the format, and readCheckpoint must take the fields in that same order.
class Writer {
 public:
  // Lowest byte first whatever the machine's own byte order: 258 is stored as 02 01 followed by
  // six zero bytes.
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  // The bit pattern is stored rather than a decimal text, so a restarted run goes on from exactly
  // the same doubles, negative zero included.
  void f64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  void text(const std::string& s) {
    u64(s.size());
    bytes += s;
  }
  std::string bytes;
};

// Takes fields from a block of bytes it does not own; the block must outlive the reader. at never
// passes size, so size - at cannot wrap around, and a read that would cross the end returns false.
class Reader {
 public:
  Reader(const char* a_data, size_t a_size) : data(a_data), size(a_size) {}
  bool u64(uint64_t& v) {
    if (size - at < 8) return false;
    v = 0;
    // The cast to unsigned char matters: where char is signed, a byte of 0xff would widen to all
    // ones and overwrite the higher bytes of the value.
    for (int i = 0; i < 8; ++i) v |= uint64_t(static_cast<unsigned char>(data[at + i])) << (8 * i);
    at += 8;
    return true;
  }
  bool f64(double& v) {
    uint64_t bits = 0;
    if (!u64(bits)) return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  bool text(std::string& s) {
    uint64_t n = 0;
    // The length is held against the bytes left before anything is copied, so a corrupt length
    // neither reads past the payload nor asks for a huge string.
    if (!u64(n) || n > size - at) return false;
    s.assign(data + at, n);
    at += n;
    return true;
  }
  // A count of elements of `width` bytes each that the rest of the payload can hold.
  bool count(uint64_t& n, size_t width) { return u64(n) && n <= (size - at) / width; }
  bool done() const { return at == size; }

 private:
  const char* data;
  size_t size;
  size_t at = 0;
};

// Hexadecimal floating point shows every bit of the value, so two finite steps give the same text
// only when they are equal; six decimal digits would let 0.1 and 0.10000001 pass for the same
// option.
std::string exact(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

// write may take only part of the data, so the loop goes on from where it stopped. A call
// interrupted by a signal is repeated; a return of zero counts as failure, which keeps the loop
// from spinning.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The folder to sync after a rename: "out/run.chk" gives "out", "run.chk" gives "." and "/run.chk"
// gives "/".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Syncs a file's data (or a folder's entries) to the disk.
bool syncPath(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
  if (fd < 0) return false;
  // fdatasync leaves out metadata such as the modification time but does write a changed file
  // size, which a restart depends on.
  const bool synced = (folder ? ::fsync(fd) : ::fdatasync(fd)) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

// Passing the result back as hash continues the sum, so a file hashed block by block gives the
// same value as one hashed whole. With size 0 the hash comes back unchanged.
uint64_t fnv1a64(const void* data, size_t size, uint64_t hash) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

// The text stored in a checkpoint and compared whole by prepareRestart. Any change to its wording,
// order or number format makes existing checkpoints refuse to restart. Options left out of it,
// such as the thread count and the checkpoint interval, may differ between the first run and the
// restarted one.
std::string outputOptions(uint32_t mode, const RunOptions& o) {
  std::ostringstream text;
  text << "mode=" << (mode == 0 ? "animation" : "diagram") << " d=" << exact(o.delta);
  if (mode == 0) text << " s=" << exact(o.startTime) << " e=" << exact(o.endTime);
  // An unset compare interval is written as 10, so a run that leaves it out and one that gives 10
  // have the same identity.
  if (mode == 1) {
    text << " df=" << exact(o.forceStep) << " eps=" << exact(o.vepsilon) << " rest=" << o.rest
         << " rest-force=" << exact(o.restForce) << " rest-speed=" << exact(o.restSpeed)
         << " force-factor=" << exact(o.forceFactor) << " compare=" << (o.compareIntervalSeen ? o.compareInterval : 10)
         << " max-level-steps=" << exact(o.maxLevelSteps) << " volumereduce=" << o.volumeReduce
         << " fixeddir=" << o.fixedDirection;
  }
  text << " nodecoords=" << o.nodecoords << " dumpextra=" << o.dumpExtra << " logstate=" << o.logState;
  return text.str();
}

bool hashScheme(const std::string& path, uint64_t& size, uint64_t& hash) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Hashing no bytes yields the default starting value, which the blocks below are then chained
  // onto.
  hash = fnv1a64(nullptr, 0);
  size = 0;
  char block[1 << 16];
  while (in) {
    in.read(block, sizeof block);
    // The last read usually comes up short and sets the fail bit, yet its bytes still count;
    // gcount gives their number, or 0 when the file ended exactly at a block's edge.
    const auto n = static_cast<size_t>(in.gcount());
    hash = fnv1a64(block, n, hash);
    size += n;
  }
  // The loop also ends on a read error; only reaching the end of the file means that the whole
  // scheme was hashed.
  return in.eof();
}

// Builds the payload in memory, writes it framed to a temporary file, syncs that and renames it
// over path. Until the rename an earlier checkpoint stays untouched, so a run killed while saving
// still has it.
bool writeCheckpoint(const std::string& path, const CheckpointState& s, std::string& reason) {
  Writer w;
  w.u64(s.mode);
  w.u64(s.schemeSize);
  w.u64(s.schemeHash);
  w.text(s.options);
  w.text(s.baseName);
  w.u64(s.steps);
  w.f64(s.time);
  // Each list is preceded by its element count, which readCheckpoint checks against the bytes left
  // before it resizes anything.
  w.u64(s.y.size());
  for (double v : s.y) w.f64(v);
  w.u64(s.files.size());
  for (const auto& f : s.files) {
    w.text(f.first);
    w.u64(f.second);
  }
  w.u64(s.deformation.size());
  for (double v : s.deformation) w.f64(v);
  w.u64(s.diagramCounts.size());
  for (uint64_t v : s.diagramCounts) w.u64(v);
  w.u64(s.diagramValues.size());
  for (double v : s.diagramValues) w.f64(v);
  Writer frame;
  frame.bytes = kMagic;
  frame.u64(w.bytes.size());
  Writer sum;
  // The sum covers the payload alone; the magic and the length are checked on their own when
  // reading.
  sum.u64(fnv1a64(w.bytes.data(), w.bytes.size()));

  // The temporary file lies beside the final one because rename replaces a file in one step only
  // within a single filesystem.
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    reason = std::string("cannot create ") + temporary + ": " + std::strerror(errno);
    return false;
  }
  // The sync has to succeed before the rename: otherwise a power cut could leave the final name on
  // a file whose data never reached the disk.
  const bool written = writeAll(fd, frame.bytes.data(), frame.bytes.size()) &&
                       writeAll(fd, w.bytes.data(), w.bytes.size()) && writeAll(fd, sum.bytes.data(), 8) &&
                       ::fsync(fd) == 0;
  // Kept now because close may overwrite errno; the message below uses this value when writing
  // failed and the fresh errno when only close did.
  const int error = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    reason = std::string("cannot write ") + temporary + ": " + std::strerror(written ? errno : error);
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    reason = std::string("cannot rename ") + temporary + " to " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself lasts only once the folder's entries are on the disk.
  if (!syncPath(folderOf(path), true)) {
    reason = "cannot sync the folder of " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Checks the file from the outside in: magic, length, end of file, checksum, and only then the
// fields. On false, s may be partly filled and must not be used.
bool readCheckpoint(const std::string& path, CheckpointState& s, std::string& reason) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = std::string("it cannot be read: ") + std::strerror(errno);
    return false;
  }
  std::string head(kMagicSize + 8, '\0');
  in.read(&head[0], static_cast<std::streamsize>(head.size()));
  // A file shorter than the magic or with other opening bytes is no checkpoint; one that has the
  // magic but ends within the next 8 bytes is reported as cut by the check that follows.
  if (static_cast<size_t>(in.gcount()) < kMagicSize || head.compare(0, kMagicSize, kMagic) != 0) {
    reason = in.gcount() == 0 ? "it is empty (torn)" : "it is not a flexon-model checkpoint";
    return false;
  }
  uint64_t length = 0;
  if (static_cast<size_t>(in.gcount()) < head.size() || !Reader(head.data() + kMagicSize, 8).u64(length) ||
      length > kLargestPayload) {
    reason = "its header is cut or corrupt (torn)";
    return false;
  }
  // Room for the payload and the 8 bytes of its checksum. The limit on length just checked keeps
  // this sum from overflowing.
  std::string payload(length + 8, '\0');
  in.read(&payload[0], static_cast<std::streamsize>(payload.size()));
  if (static_cast<uint64_t>(in.gcount()) != length + 8) {
    reason = "it ends before its declared length (torn)";
    return false;
  }
  // Reading exactly the requested bytes does not set the end-of-file state, so one more look is
  // needed to find trailing bytes.
  if (in.peek() != std::char_traits<char>::eof()) {
    reason = "it runs on past its declared length (corrupt)";
    return false;
  }
  uint64_t stored = 0;
  Reader(payload.data() + length, 8).u64(stored);
  if (stored != fnv1a64(payload.data(), length)) {
    reason = "its checksum does not match its contents (corrupt)";
    return false;
  }
  Reader r(payload.data(), length);
  uint64_t mode = 0, n = 0;
  // The chain stops at the first field that fails, and each later step tests ok, so nothing is
  // resized by a count that was not read. The order mirrors writeCheckpoint.
  bool ok = r.u64(mode) && r.u64(s.schemeSize) && r.u64(s.schemeHash) && r.text(s.options) && r.text(s.baseName) &&
            r.u64(s.steps) && r.f64(s.time) && r.count(n, 8);
  s.mode = static_cast<uint32_t>(mode);
  if (ok) s.y.resize(n);
  for (size_t i = 0; ok && i < s.y.size(); ++i) ok = r.f64(s.y[i]);
  // A file entry takes at least 16 bytes, 8 for the length of its name and 8 for its size, so 40
  // bytes left allow at most 2 entries.
  ok = ok && r.count(n, 16);
  if (ok) s.files.resize(n);
  for (size_t i = 0; ok && i < s.files.size(); ++i) ok = r.text(s.files[i].first) && r.u64(s.files[i].second);
  ok = ok && r.count(n, 8);
  if (ok) s.deformation.resize(n);
  for (size_t i = 0; ok && i < s.deformation.size(); ++i) ok = r.f64(s.deformation[i]);
  ok = ok && r.count(n, 8);
  if (ok) s.diagramCounts.resize(n);
  for (size_t i = 0; ok && i < s.diagramCounts.size(); ++i) ok = r.u64(s.diagramCounts[i]);
  ok = ok && r.count(n, 8);
  if (ok) s.diagramValues.resize(n);
  for (size_t i = 0; ok && i < s.diagramValues.size(); ++i) ok = r.f64(s.diagramValues[i]);
  // Bytes left over are refused like missing ones. The mode is tested in its full 64 bits, since
  // the narrowed copy in s could turn a large corrupt value into 0 or 1.
  if (!ok || !r.done() || mode > 1) {
    reason = "its fields do not add up (corrupt)";
    return false;
  }
  return true;
}

// Takes hours of one or more digits, then minutes and seconds two characters wide: "2:30:00" gives
// 9000, while "10:5:30" fails the colon positions. %n must land on the end of the text, which
// refuses trailing characters. The limit on hours keeps the total within even a 32-bit unsigned
// long. A total of zero is refused too.
bool parseWallTime(const std::string& text, double& seconds) {
  unsigned long h = 0, m = 0, sec = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%lu:%2lu:%2lu%n", &h, &m, &sec, &used) != 3 || used != static_cast<int>(text.size()) ||
      text[0] < '0' || text[0] > '9' || m >= 60 || sec >= 60 || text.size() < 7 || text[text.size() - 3] != ':' ||
      text[text.size() - 6] != ':' || h > 1000000)
    return false;
  seconds = static_cast<double>(h * 3600 + m * 60 + sec);
  return seconds > 0;
}

// wallSeconds stays 0 when no limit was given, which both solve_main and outOfTime take as no
// limit.
bool readCheckpointSettings(const RunOptions& options, double& wallSeconds) {
  wallSeconds = 0.0;
  if (options.checkpointEvery < 0) {
    std::cout << "invalid --checkpoint-every=" << options.checkpointEvery << ": it must be 0 (off) or more steps"
              << std::endl;
    return false;
  }
  if (!options.walltime.empty() && !parseWallTime(options.walltime, wallSeconds)) {
    std::cout << "invalid --walltime=" << options.walltime << ": it must be HH:MM:SS, more than no time" << std::endl;
    return false;
  }
  if (!options.restart.empty() && checkpointBase(options.restart).empty()) {
    std::cout << "invalid --restart=" << options.restart << ": it names a checkpoint file, BASE.chk" << std::endl;
    return false;
  }
  // The minimiser's own state between levels is not part of a checkpoint.
  if (options.rest == "minimize" && (options.checkpointEvery > 0 || wallSeconds > 0 || !options.restart.empty())) {
    std::cout << "--checkpoint-every, --walltime and --restart take a diagram integrated to rest, not --rest=minimize"
              << std::endl;
    return false;
  }
  return true;
}

// Fills in everything that ties a checkpoint to its run except baseName, which the caller adds
// once the output name is settled. False means the scheme file could not be read to its end.
bool runIdentity(uint32_t mode, const RunOptions& options, const std::string& schemeFile, CheckpointState& identity) {
  identity.mode = mode;
  identity.options = outputOptions(mode, options);
  return hashScheme(schemeFile, identity.schemeSize, identity.schemeHash);
}

// "out/run.chk" gives "out/run". Empty, meaning not a checkpoint name, for another ending and for
// a bare ".chk" with or without a folder before it.
std::string checkpointBase(const std::string& path) {
  const std::string suffix = ".chk";
  if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0 ||
      path[path.size() - suffix.size() - 1] == '/')
    return std::string();
  return path.substr(0, path.size() - suffix.size());
}

// Checks everything first and cuts the output files last, so a checkpoint refused by one of the
// checks leaves them at full length. suffixes must list the files in the order in which they were
// saved.
bool prepareRestart(const std::string& path, const CheckpointState& identity, size_t dim,
                    const std::vector<std::string>& suffixes, INodeSystem& system, CheckpointState& state,
                    std::string& reason) {
  if (!readCheckpoint(path, state, reason)) return false;
  if (state.mode != identity.mode) {
    reason = std::string("it is the checkpoint of ") + (state.mode == 0 ? "an animation" : "a diagram") + " run";
    return false;
  }
  if (state.schemeSize != identity.schemeSize || state.schemeHash != identity.schemeHash) {
    reason = "it belongs to another scheme, or the scheme has changed since";
    return false;
  }
  if (state.options != identity.options) {
    reason = "it was taken with other options: " + state.options;
    return false;
  }
  // Only the last part of the path is compared, so a checkpoint moved together with its outputs
  // still fits, while one renamed on its own does not.
  if (state.baseName != identity.baseName) {
    reason = "it was written for the outputs " + state.baseName + ", not for the files beside it";
    return false;
  }
  if (state.y.size() != dim) {
    reason = "its state does not fit the system";
    return false;
  }
  const std::string base = checkpointBase(path);
  if (state.files.size() != suffixes.size()) {
    reason = "it records other output files than this run writes";
    return false;
  }
  for (size_t i = 0; i < suffixes.size(); ++i) {
    const std::string name = base + state.files[i].first;
    struct stat info;
    if (state.files[i].first != suffixes[i]) {
      reason = "it records other output files than this run writes";
      return false;
    }
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      reason = "its output file " + name + " is missing";
      return false;
    }
    // A longer file is expected, as the run went on after the checkpoint; a shorter one has lost
    // frames that would not be written again.
    if (static_cast<uint64_t>(info.st_size) < state.files[i].second) {
      reason = "its output file " + name + " is shorter than when it was taken";
      return false;
    }
  }
  // A diagram run must bring exactly 5 counts and 6 values, an animation none of either.
  if (!system.restoreCarried(state.deformation) ||
      (state.mode == 1 ? state.diagramCounts.size() != 5 || state.diagramValues.size() != 6
                       : !state.diagramCounts.empty() || !state.diagramValues.empty())) {
    reason = "its fields do not fit this run (corrupt)";
    return false;
  }
  // Frames written after the checkpoint go; the run writes them again.
  for (const auto& f : state.files) {
    const std::string name = base + f.first;
    if (::truncate(name.c_str(), static_cast<off_t>(f.second)) != 0) {
      reason = "cannot cut " + name + " back to the checkpoint: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// file is built from the member base, as the parameter a_base has been moved from by then; base
// must therefore stay declared before file in the class.
RunCheckpoints::RunCheckpoints(std::string a_base, CheckpointState a_identity, std::vector<std::string> a_suffixes,
                               ISolutionStorage& a_storage, INodeSystem& a_system, ForceDiagramStorage* a_diagram,
                               long a_every, double a_wallSeconds, Clock::time_point a_started)
    : base(std::move(a_base)),
      file(base + ".chk"),
      identity(std::move(a_identity)),
      suffixes(std::move(a_suffixes)),
      storage(a_storage),
      system(a_system),
      diagram(a_diagram),
      every(a_every),
      wallSeconds(a_wallSeconds),
      started(a_started) {}

// Meant to be called once a step: the gap between two calls measures a step, and the first call
// has nothing to measure. With a limit of 3600 s, a longest step of 4 s and a longest save of 1 s,
// the margin is 10.5 s and the answer turns true at 3589.5 s.
bool RunCheckpoints::outOfTime() {
  if (wallSeconds <= 0) return false;
  const Clock::time_point now = Clock::now();
  if (called) longestStep = std::max(longestStep, std::chrono::duration<double>(now - lastCall).count());
  called = true;
  lastCall = now;
  // Room for the step under way to end, for the checkpoint and for the files to close, twice each, and half a
  // second for the process to end.
  const double margin = 2.0 * (longestStep + longestSave) + 0.5;
  return std::chrono::duration<double>(now - started).count() + margin >= wallSeconds;
}

bool RunCheckpoints::save(size_t steps, double time, const double* y, size_t dim) {
  const Clock::time_point begin = Clock::now();
  // A fresh copy for each save, so the file lengths appended below do not pile up from one
  // checkpoint to the next.
  CheckpointState state = identity;
  state.steps = steps;
  state.time = time;
  state.y.assign(y, y + dim);
  std::string reason;
  // The storage must hand over its frames before the files are measured; a length taken earlier
  // would leave out frames that the saved step count includes.
  bool ok = storage.sync();
  if (!ok) reason = "the output files could not be written";
  for (size_t i = 0; ok && i < suffixes.size(); ++i) {
    const std::string name = base + suffixes[i];
    struct stat info;
    // Each output is on the disk before the checkpoint naming its length is written, so after a
    // crash the files are not shorter than recorded.
    if (::stat(name.c_str(), &info) != 0 || !syncPath(name, false)) {
      reason = "cannot sync " + name + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    state.files.emplace_back(suffixes[i], static_cast<uint64_t>(info.st_size));
  }
  state.deformation = system.carriedState();
  // Without a diagram both lists stay empty, which is what prepareRestart demands of an animation.
  if (diagram) diagram->restTestState(state.diagramCounts, state.diagramValues);
  ok = ok && writeCheckpoint(file, state, reason);
  if (!ok) {
    std::cerr << "warning: no checkpoint after step " << steps << ": " << reason << "; " << file
              << " keeps the one before\n";
    return false;
  }
  const Clock::time_point end = Clock::now();
  // The time spent here is also added to lastCall, so a 3 s step followed by a 2 s save still
  // counts as 3 s in outOfTime.
  longestSave = std::max(longestSave, std::chrono::duration<double>(end - begin).count());
  // The checkpoint's time is not the step's.
  if (called) lastCall += end - begin;
  return true;
}

// Asks the disk rather than remembering a save, so the checkpoint a run was restarted from counts
// even before a new one is written.
std::string RunCheckpoints::resumable() const { return ::access(file.c_str(), F_OK) == 0 ? file : std::string(); }

// Also removes a temporary file that an interrupted save may have left. Files that do not exist
// are no error here.
void discardCheckpoint(const std::string& path) {
  ::unlink(path.c_str());
  ::unlink((path + ".tmp").c_str());
}
