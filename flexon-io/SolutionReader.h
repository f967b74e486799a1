// Streaming reader of the solver's text outputs: .sol animations (frames with their time) and .sta rest states
// (records with their force and strain). It reads the header (node count, origin nodes, links and, for .sol,
// start time, end time and step), then hands out one whole record at a time into the caller's buffer, so a tool
// can convert a file with memory flat in the number of records.
//
// The text is whitespace-separated tokens, keywords matched exactly, unknown words skipped one token at a time,
// node records placed by their id. Links and origin lists may also come between records; they are added to the
// header as they are met. A record cut off by the end of the file, or holding text where a number belongs,
// ends the reading: it is not handed out and truncated() says so. Files naming nodes outside the node count,
// changing it after the first record, naming a node twice in a record, or claiming more than the file can hold
// (nodes, links, origin nodes beyond the node count) are refused with error(), and so is any word or number
// longer than kLongestToken bytes, so an endless line never grows the reader. Where reading stopped early is
// told by stopLine() and stoppedAtEnd(), for a message naming the line.
// The text is read in large blocks and scanned in place, with the grammar and results of `istream >>`; the
// Extraction scan reads with stream extraction itself and is the reference the fast one is measured against.
#pragma once

#include <cstddef>
#include <glm/vec3.hpp>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

template <class Tokens>
class SolutionParser;

// Position and velocity of one node in one record.
struct SolutionNodeState {
  glm::dvec3 pos{0.0};
  glm::dvec3 vel{0.0};
};

class SolutionReader {
 public:
  enum class Format {
    Detect,      // by the file name: ".sta" reads rest states, anything else a solution
    Solution,    // .sol: "frame" time, then node records
    RestStates,  // .sta: "force" F "strain" S, then node records
  };
  enum class Scan { Blocks, Extraction };

  // The longest word or number the format holds, in bytes.
  static constexpr size_t kLongestToken = 1024;
  // The size of a stream that cannot tell it (a pipe): what the text claims is then bounded by the format alone.
  static constexpr size_t kUnknownSize = static_cast<size_t>(-1);

  struct Header {
    size_t nodeCount = 0;
    size_t originNodeCount = 0;  // the count after the last "origin_node_count"
    std::vector<bool> isOrigin;  // per node: listed after an "origin_node_count"
    std::vector<std::pair<size_t, size_t>> links;
    double startTime = 0.0;  // .sol only, 0 when absent
    double endTime = 0.0;
    double step = 0.0;
  };

  struct Record {
    double time = 0.0;                     // .sol: written after "frame"
    double force = 0.0;                    // .sta: written after "force"
    double strain = 0.0;                   // .sta: written after "strain"
    std::vector<SolutionNodeState> nodes;  // indexed by node id; a node without a record stays at (0, 0, 0)
  };

  SolutionReader();
  ~SolutionReader();
  SolutionReader(const SolutionReader&) = delete;
  SolutionReader& operator=(const SolutionReader&) = delete;

  // Opens a file and reads its header up to the first record. False with error() for a file that is missing,
  // a directory or unreadable (cannotOpen() is then true) or a refused header; false with truncated() for a
  // header cut short (header() holds what was read). A pipe or device is read as a stream of unknown size.
  // A reader can be opened again on another file.
  bool open(const std::string& path, Format format = Format::Detect);
  // The same over a stream of `sizeInBytes` bytes; the size bounds what the text may claim to hold.
  bool open(std::istream& in, size_t sizeInBytes, Format format = Format::Solution, Scan scan = Scan::Blocks);

  const Header& header() const { return head; }
  Format format() const { return kind; }

  // Reads the next whole record into `record` (its buffers are reused). False at the end of the file, on a
  // record cut short or unreadable (truncated()) or on a refusal (error()).
  bool next(Record& record);

  bool truncated() const { return cut; }
  // Once reading stopped on truncated(): the line (from 1) where the record or header that was cut off ends,
  // and whether the text ended there (true) or went on with something that is no number (false: the rest
  // of the file was dropped).
  size_t stopLine() const { return lineOfStop; }
  bool stoppedAtEnd() const { return stopAtEnd; }
  const std::string& error() const { return fault; }
  bool cannotOpen() const { return unopenable; }

  // Records handed out so far, and the time of the first and of the last of them (.sol).
  size_t recordsRead() const { return count; }
  double firstTime() const { return first; }
  double lastTime() const { return last; }
  // Set once reading has ended: the records stop short of the header's end time (an interrupted run), or the
  // last one was cut off. Then the span of what was read is firstTime() to lastTime() + step.
  bool partial() const;

  // Records worth reserving room for, from the header's (end - start) / step + 10 but never more than the file
  // can hold; 0 until the first record keyword has been seen.
  size_t recordCountHint() const { return hint; }

  class Source;

 private:
  template <class Tokens>
  friend class SolutionParser;

  // Forgets any file opened before.
  void reset();
  bool start(std::istream& in, size_t sizeInBytes, Format format, Scan scan);

  Format kind = Format::Solution;
  Header head;
  std::unique_ptr<std::istream> file;
  std::unique_ptr<Source> source;
  std::string fault;
  bool unopenable = false;
  bool cut = false;
  bool ended = false;
  bool pending = false;  // a record keyword has been read, its body not yet
  bool stopAtEnd = false;
  size_t lineOfStop = 0;
  size_t count = 0;
  size_t hint = 0;
  double first = 0.0;
  double last = 0.0;
};
