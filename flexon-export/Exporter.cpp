// flexon-export's run: read, select, write.
#include "Exporter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "BoxFile.h"
#include "CsvWriter.h"
#include "ExtXyzWriter.h"
#include "GsdExportWriter.h"
#include "LammpsWriter.h"
#include "OrderedFormatter.h"

namespace {

// Threads formatting records; with them the export keeps pace with reading.
constexpr unsigned kFormatters = 2;

// The name with its last extension replaced; a leading dot of the file name (".hidden") is no extension.
std::string replaceExtension(const std::string& path, const std::string& extension) {
  // Only a dot after the first character of the file name counts: "runs/net.sol" with ".csv" gives
  // "runs/net.csv", while in "runs.v2/net" the last dot lies before the name and the extension is
  // simply appended.
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && dot > nameStart;
  return (hasExtension ? path.substr(0, dot) : path) + extension;
}

bool endsWith(const std::string& s, const std::string& tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a string
  // shorter than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::unique_ptr<IExportWriter> makeWriter(const ExportOptions& options, const ExportTargets& targets) {
  switch (options.format) {
    case ExportFormat::Csv:
      return std::make_unique<CsvWriter>(targets.first);
    case ExportFormat::Lammps:
      return std::make_unique<LammpsWriter>(targets.first, targets.second, options.mass, options.input);
    case ExportFormat::Gsd:
      return std::make_unique<GsdExportWriter>(targets.first);
    case ExportFormat::ExtXyz:
      // Leaves the switch for the return below it, so the function returns a writer on every path.
      break;
  }
  // An empty extraSpecies falls back to species, so both arguments then carry the same symbol.
  return std::make_unique<ExtXyzWriter>(targets.first, options.species,
                                        options.extraSpecies.empty() ? options.species : options.extraSpecies);
}

// One record to export: formatted on the formatting threads while the next ones are read.
struct ExportItem {
  // The record's zero-based position in the input, skipped records included.
  size_t index = 0;
  SolutionReader::Record record;
};
using ExportPipeline = OrderedFormatter<ExportItem>;

}  // namespace

// The second name stays empty for formats that write one file; runExport() skips empty names when
// it checks and reports the targets.
ExportTargets exportTargets(const ExportOptions& options) {
  switch (options.format) {
    case ExportFormat::Csv:
      return {options.output.empty() ? replaceExtension(options.input, ".csv") : options.output, {}};
    case ExportFormat::Lammps: {
      // The data file is the name given (".data" added when it has not got it), the dump lies beside it.
      std::string base = options.output.empty() ? replaceExtension(options.input, "") : options.output;
      // Takes off the five characters of ".data" so that both names grow from one stem: "net" and
      // "net.data" each give "net.data" and "net.lammpstrj".
      if (endsWith(base, ".data")) base.resize(base.size() - 5);
      return {base + ".data", base + ".lammpstrj"};
    }
    case ExportFormat::Gsd:
      return {options.output.empty() ? replaceExtension(options.input, ".gsd") : options.output, {}};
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
  // The match is exact and case-sensitive: "Fe" passes, "fe" and the empty string do not.
  return std::any_of(kElements.begin(), kElements.end(), [&](const char* e) { return symbol == e; });
}

// On success factor is what a length in the first unit is multiplied by to get the second: "nm,A"
// gives 1e-9 / 1e-10 = 10. On failure only error is set and factor keeps its value.
bool lengthUnitFactor(const std::string& text, double& factor, std::string& error) {
  static const std::pair<const char*, double> kLengths[] = {{"m", 1.0},   {"mm", 1e-3}, {"um", 1e-6},
                                                            {"nm", 1e-9}, {"A", 1e-10}, {"pm", 1e-12}};
  const size_t comma = text.find(',');
  double from = 0.0, to = 0.0;
  for (const auto& [name, metres] : kLengths) {
    if (comma != std::string::npos && text.compare(0, comma, name) == 0 && comma == std::strlen(name)) from = metres;
    // Everything after the first comma must equal a unit name, so "nm, A" and "nm,A,m" are
    // refused.
    if (comma != std::string::npos && text.substr(comma + 1) == name) to = metres;
  }
  // No unit in the table is 0, so 0 means that side matched nothing; without a comma both sides
  // stay 0.
  if (from == 0.0 || to == 0.0) {
    error = "--units \"" + text + "\": expected FROM,TO length units, each one of m mm um nm A pm (e.g. nm,A)";
    return false;
  }
  factor = from / to;
  return true;
}

int runExport(const ExportOptions& options, std::ostream& log) {
  const std::string where = "flexon-export: " + options.input + ": ";
  SolutionReader reader;
  if (!reader.open(options.input)) {
    // An open that fails without an error text is reported as a header that ends too early, with
    // the line where reading stopped.
    if (reader.error().empty())
      log << where << "the header is cut off (line " << reader.stopLine() << ")\n";
    else
      log << where << reader.error() << '\n';
    return ExportBadInput;
  }
  const RecordKind kind =
      reader.format() == SolutionReader::Format::RestStates ? RecordKind::RestState : RecordKind::Frame;
  // A run in a periodic box left the box beside its solution; the box scales with the positions.
  PeriodicBox box;
  std::string why;
  const std::string boxFile = boxFileFor(options.input);
  const BoxFileStatus boxStatus = boxFile.empty() ? BoxFileStatus::Absent : readBoxFile(boxFile, box, why);
  // A box file that is there but unreadable ends the run, instead of the export going on as if
  // there were no box.
  if (boxStatus == BoxFileStatus::Invalid) {
    log << "flexon-export: " << why << '\n';
    return ExportBadInput;
  }
  // A box with no periodic axis counts as no box for the export.
  const bool boxed = boxStatus == BoxFileStatus::Read && box.anyPeriodic();
  // Scaled once, by the same factor that multiplies every record's positions in the loop, so box
  // and nodes stay in one unit.
  box.scale(options.scale);
  const ExportTargets targets = exportTargets(options);
  // Renamed onto its own input, an export would destroy the solution it came from.
  for (const std::string* target : {&targets.first, &targets.second}) {
    std::error_code ignored;
    // equivalent() compares the files themselves, so another spelling of the path or a link to the
    // input is caught too. For a target that does not exist yet it returns false and fills the
    // error code instead of throwing.
    if (!target->empty() && std::filesystem::equivalent(*target, options.input, ignored)) {
      log << where << "the output \"" << *target << "\" would replace the input\n";
      return ExportUsage;
    }
  }
  // Declared before the pipeline, whose two callbacks hold a reference to it, so it is destroyed
  // after the pipeline.
  const auto writer = makeWriter(options, targets);
  RecordSelection selection(options.every, options.from, options.to);
  // A few record buffers besides those being formatted, so that reading goes on meanwhile.
  ExportPipeline pipeline(
      kFormatters, kFormatters + 3,
      [&writer](const ExportItem& item, TextBuffer& text) { writer->format(item.index, item.record, text); },
      [&writer](TextBuffer& text) { return writer->append(text); });

  ExportTopology topology;
  size_t links = 0, origins = 0;
  bool begun = false;
  size_t index = 0;
  for (;; ++index) {
    ExportPipeline::Slot* slot = pipeline.take();
    if (!slot) break;  // a write failed
    // False both at the normal end and on bad input; the checks after the loop tell these apart.
    // The slot goes back unused either way.
    if (!reader.next(slot->item.record)) {
      pipeline.giveBack(slot);
      break;
    }
    auto& record = slot->item.record;
    // A frame holds the state at its step's end: every format shows the physical time, the label plus the step.
    if (kind == RecordKind::Frame) record.time += reader.header().step;
    // A change of length unit scales positions and velocities alike; the time stays.
    if (options.scale != 1.0) {
      for (auto& node : record.nodes) {
        node.pos *= options.scale;
        node.vel *= options.scale;
      }
    }
    // Frames are selected by the shifted time, not the label: with a step of 0.015 the frame
    // labelled 0.03 is tested as 0.045. Rest states are selected by force. A skipped record still
    // advances index, so exported records keep their numbering from the input.
    if (!selection.take(kind == RecordKind::Frame ? record.time : record.force)) {
      pipeline.giveBack(slot);
      continue;
    }
    const auto& header = reader.header();
    // Waits for the first selected record, so with an empty selection begin() is never called. The
    // topology must be complete, box included, before begin(), since a writer may keep a pointer
    // to it.
    if (!begun) {
      topology = ExportTopology::fromHeader(header, options.originOnly);
      topology.boxed = boxed;
      topology.box = box;
      // Later records are held against these two counts, because the topology is built only once.
      links = header.links.size();
      origins = header.originNodeCount;
      if (!writer->begin(header, topology, kind)) {
        log << "flexon-export: " << writer->error() << '\n';
        return ExportCannotWrite;
      }
      // Runs on this thread before the record is handed over, so ahead of any format() or append()
      // call.
      if (!writer->first(index, record)) {
        log << "flexon-export: " << writer->error() << '\n';
        return ExportCannotWrite;
      }
      begun = true;
    } else if (header.links.size() != links || header.originNodeCount != origins) {
      // The bonds and types are written once, from the first record.
      log << where << "links or origin nodes change after record " << index << "; they must all come first\n";
      return ExportBadInput;
    }
    // Set before hand(), after which the slot belongs to the pipeline and must not be touched
    // here.
    slot->item.index = index;
    pipeline.hand(slot);
  }
  // Comes before the reader's checks because a failed write also ends the loop early, and would
  // otherwise be taken for the end of the input.
  if (!pipeline.stop()) {
    log << "flexon-export: " << writer->error() << '\n';
    return ExportCannotWrite;
  }
  if (!reader.error().empty()) {
    log << where << reader.error() << '\n';
    return ExportBadInput;
  }
  // The loop breaks before index advances, so it names the record that failed: after three whole
  // records it is 3, counted from zero.
  if (reader.truncated()) {
    log << where << "record " << index << " is cut off or unreadable (line " << reader.stopLine()
        << (reader.stoppedAtEnd() ? ", where the file ends" : "") << "); nothing was written\n";
    return ExportBadInput;
  }
  if (!begun) {
    // index is still 0 only if the very first read found nothing; otherwise records were read and
    // the selection took none.
    log << where << (index == 0 ? "the file holds no record" : "no record lies in the selection")
        << "; nothing was written\n";
    return ExportBadInput;
  }
  // Left until every input check has passed: finish() is where the CSV writer commits its file, so
  // the earlier returns leave that undone.
  if (!writer->finish()) {
    log << "flexon-export: " << writer->error() << '\n';
    return ExportCannotWrite;
  }
  for (const std::string* target : {&targets.first, &targets.second})
    if (!target->empty()) log << "wrote " << *target << '\n';
  return ExportOk;
}
