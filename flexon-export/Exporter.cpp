// flexon-export's run: read, select, write.
#include "Exporter.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "CsvWriter.h"
#include "ExtXyzWriter.h"
#include "LammpsWriter.h"

namespace {

// Threads formatting records; with them the export keeps pace with reading.
constexpr unsigned kFormatters = 2;

// The name with its last extension replaced; a leading dot of the file name (".hidden") is no extension.
std::string replaceExtension(const std::string& path, const std::string& extension) {
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && dot > nameStart;
  return (hasExtension ? path.substr(0, dot) : path) + extension;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::unique_ptr<IExportWriter> makeWriter(const ExportOptions& options, const ExportTargets& targets) {
  switch (options.format) {
    case ExportFormat::Csv:
      return std::make_unique<CsvWriter>(targets.first);
    case ExportFormat::Lammps:
      return std::make_unique<LammpsWriter>(targets.first, targets.second, options.mass, options.input);
    case ExportFormat::ExtXyz:
      break;
  }
  return std::make_unique<ExtXyzWriter>(targets.first, options.species,
                                        options.extraSpecies.empty() ? options.species : options.extraSpecies);
}

// Formats records on worker threads while the next ones are read, and writes the texts in file order on one
// more: formatting numbers costs more than reading them. A few record buffers circulate, so memory stays flat.
class ExportPipeline {
 public:
  struct Slot {
    size_t index = 0;
    SolutionReader::Record record;
    TextBuffer text;
    bool formatted = false;
  };

  ExportPipeline(IExportWriter& a_writer, unsigned a_formatters)
      : writer(a_writer), formatters(a_formatters), slots(a_formatters + 3) {
    for (auto& slot : slots) idle.push_back(&slot);
  }
  ~ExportPipeline() { stop(); }
  ExportPipeline(const ExportPipeline&) = delete;
  ExportPipeline& operator=(const ExportPipeline&) = delete;

  // Starts the threads; the writer has begun.
  void start() {
    for (unsigned i = 0; i < formatters; ++i) workers.emplace_back([this] { formatLoop(); });
    workers.emplace_back([this] { appendLoop(); });
  }
  // A buffer to read the next record into; waits while every one is in use. Null once a write has failed.
  Slot* take() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return !idle.empty() || failed; });
    if (failed) return nullptr;
    Slot* slot = idle.back();
    idle.pop_back();
    return slot;
  }
  // A buffer not handed over (its record is not exported).
  void giveBack(Slot* slot) {
    std::lock_guard<std::mutex> lock(mutex);
    idle.push_back(slot);
  }
  // Queues the record; texts are written in the order records are handed over.
  void hand(Slot* slot) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      slot->formatted = false;
      toFormat.push_back(slot);
      inOrder.push_back(slot);
    }
    changed.notify_all();
  }
  // Writes what is queued and ends the threads; false when a write failed (the writer's error() says why).
  bool stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closed = true;
    }
    changed.notify_all();
    for (auto& worker : workers) worker.join();
    workers.clear();
    return !failed;
  }

 private:
  void formatLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return !toFormat.empty() || closed || failed; });
      if (toFormat.empty() || failed) return;
      Slot* slot = toFormat.front();
      toFormat.pop_front();
      lock.unlock();
      slot->text.clear();
      writer.format(slot->index, slot->record, slot->text);
      lock.lock();
      slot->formatted = true;
      changed.notify_all();
    }
  }

  void appendLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // Waits without holding the lock until the oldest text is ready, or nothing is left to come.
      changed.wait(lock, [this] { return failed || (inOrder.empty() ? closed : inOrder.front()->formatted); });
      if (failed || inOrder.empty()) return;
      Slot* slot = inOrder.front();
      inOrder.pop_front();
      lock.unlock();
      const bool written = writer.append(slot->text);
      lock.lock();
      if (!written) {
        // Nothing more is written; buffers still being formatted are not recycled.
        failed = true;
        changed.notify_all();
        return;
      }
      idle.push_back(slot);
      changed.notify_all();
    }
  }

  IExportWriter& writer;
  unsigned formatters;
  std::vector<Slot> slots;
  std::vector<Slot*> idle;
  std::deque<Slot*> toFormat;
  std::deque<Slot*> inOrder;
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  bool failed = false;
  std::vector<std::thread> workers;
};

}  // namespace

ExportTargets exportTargets(const ExportOptions& options) {
  switch (options.format) {
    case ExportFormat::Csv:
      return {options.output.empty() ? replaceExtension(options.input, ".csv") : options.output, {}};
    case ExportFormat::Lammps: {
      // The data file is the name given (".data" added when it has not got it), the dump lies beside it.
      std::string base = options.output.empty() ? replaceExtension(options.input, "") : options.output;
      if (endsWith(base, ".data")) base.resize(base.size() - 5);
      return {base + ".data", base + ".lammpstrj"};
    }
    case ExportFormat::ExtXyz:
      break;
  }
  return {options.output.empty() ? replaceExtension(options.input, ".xyz") : options.output, {}};
}

bool isElementSymbol(const std::string& symbol) {
  static const std::array<const char*, 118> kElements = {
      "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",  "Cl",
      "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se",
      "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb",
      "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er",
      "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At",
      "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No",
      "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og"};
  return std::any_of(kElements.begin(), kElements.end(), [&](const char* e) { return symbol == e; });
}

int runExport(const ExportOptions& options, std::ostream& log) {
  const std::string where = "flexon-export: " + options.input + ": ";
  SolutionReader reader;
  if (!reader.open(options.input)) {
    log << where << (reader.error().empty() ? "the header is cut off" : reader.error()) << '\n';
    return ExportBadInput;
  }
  const RecordKind kind =
      reader.format() == SolutionReader::Format::RestStates ? RecordKind::RestState : RecordKind::Frame;
  const ExportTargets targets = exportTargets(options);
  // Renamed onto its own input, an export would destroy the solution it came from.
  for (const std::string* target : {&targets.first, &targets.second}) {
    std::error_code ignored;
    if (!target->empty() && std::filesystem::equivalent(*target, options.input, ignored)) {
      log << where << "the output \"" << *target << "\" would replace the input\n";
      return ExportUsage;
    }
  }
  const auto writer = makeWriter(options, targets);
  RecordSelection selection(options.every, options.from, options.to);
  ExportPipeline pipeline(*writer, kFormatters);

  ExportTopology topology;
  size_t links = 0, origins = 0;
  bool begun = false;
  size_t index = 0;
  for (;; ++index) {
    ExportPipeline::Slot* slot = pipeline.take();
    if (!slot) break;  // a write failed
    if (!reader.next(slot->record)) {
      pipeline.giveBack(slot);
      break;
    }
    const auto& record = slot->record;
    if (!selection.take(kind == RecordKind::Frame ? record.time : record.force)) {
      pipeline.giveBack(slot);
      continue;
    }
    const auto& header = reader.header();
    if (!begun) {
      topology = ExportTopology::fromHeader(header, options.originOnly);
      links = header.links.size();
      origins = header.originNodeCount;
      if (!writer->begin(header, topology, kind)) {
        log << "flexon-export: " << writer->error() << '\n';
        return ExportCannotWrite;
      }
      if (!writer->first(index, record)) {
        log << "flexon-export: " << writer->error() << '\n';
        return ExportCannotWrite;
      }
      pipeline.start();
      begun = true;
    } else if (header.links.size() != links || header.originNodeCount != origins) {
      // The bonds and types are written once, from the first record.
      log << where << "links or origin nodes change after record " << index << "; they must all come first\n";
      return ExportBadInput;
    }
    slot->index = index;
    pipeline.hand(slot);
  }
  if (!pipeline.stop()) {
    log << "flexon-export: " << writer->error() << '\n';
    return ExportCannotWrite;
  }
  if (!reader.error().empty()) {
    log << where << reader.error() << '\n';
    return ExportBadInput;
  }
  if (reader.truncated()) {
    log << where << "record " << index << " is cut off or unreadable; nothing was written\n";
    return ExportBadInput;
  }
  if (!begun) {
    log << where << (index == 0 ? "the file holds no record" : "no record lies in the selection")
        << "; nothing was written\n";
    return ExportBadInput;
  }
  if (!writer->finish()) {
    log << "flexon-export: " << writer->error() << '\n';
    return ExportCannotWrite;
  }
  return ExportOk;
}
