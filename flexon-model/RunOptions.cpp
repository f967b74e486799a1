// One table of the command-line options: each option's name, modes, value kind, default and meaning.
#include "RunOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>

#include "SchemeLint.h"

namespace {

// One bit per run mode, so an entry can belong to several. kBoth means animation and diagram and
// leaves shear out; kAll is the three bits together.
enum ModeMask : unsigned { kAnimation = 1, kDiagram = 2, kBoth = 3, kShear = 4, kAll = 7 };

// The kind settles how an option is written (a Switch stands alone, the others need name=value)
// and which member pointer of its entry the parser follows.
enum class Kind { Switch, Number, Count, Word };

// A row describes an option without holding its value: the member pointers say which field of
// RunOptions to write, so one constant table serves any RunOptions object. The pointer that fits
// the kind must be set, since the parser follows number, count or word without a null test; only
// flag and seen may be null.
struct OptionEntry {
  const char* name;
  unsigned modes;
  Kind kind;
  bool RunOptions::*flag;
  double RunOptions::*number;
  long RunOptions::*count;
  std::string RunOptions::*word;
  // set when the option is given, for options whose absence matters
  bool RunOptions::*seen;
  // the value a switch stores in `progress` (switches that pick a mode of the progress line)
  int progress;
  // Text for the help alone. The values in force come from the initialisers in RunOptions and the
  // first lines of parseRunOptions, so a changed default has to be changed here as well. An empty
  // text leaves the default out of the help.
  const char* defaultText;
  const char* help;
};

// The flag can only be turned on from the command line, hence the fixed default text "off".
OptionEntry sw(const char* name, unsigned modes, bool RunOptions::*flag, const char* help) {
  return {name, modes, Kind::Switch, flag, nullptr, nullptr, nullptr, nullptr, 0, "off", help};
}
// Pass seen for a number whose absence must be told apart from its default value, as with the
// required -df and -eps.
OptionEntry num(const char* name, unsigned modes, double RunOptions::*number, const char* def, const char* help,
                bool RunOptions::*seen = nullptr) {
  return {name, modes, Kind::Number, nullptr, number, nullptr, nullptr, seen, 0, def, help};
}
// Leaves flag null, which is how the parser knows to store value in progress instead of setting a
// bool.
OptionEntry progressSwitch(const char* name, int value, const char* help) {
  return {name, kAll, Kind::Switch, nullptr, nullptr, nullptr, nullptr, nullptr, value, "", help};
}

// Built on the first call and shared by the parser, the hints and the help, which lists the rows
// in this order. A name may appear twice if the modes do not overlap: --rest-force fills restForce
// in a diagram run but shearRestForce in a shear run. If modes did overlap, the parser would take
// the later row.
const std::vector<OptionEntry>& optionTable() {
  // Rows in braces fill OptionEntry by position: after name, modes and kind come flag, number,
  // count, word, seen and progress, then the two texts. A new field in the struct shifts all of
  // them and the three helpers above.
  static const std::vector<OptionEntry> table = {
      num("-s", kAnimation, &RunOptions::startTime, "0", "start time"),
      num("-e", kAnimation, &RunOptions::endTime, "15", "end time"),
      num("-d", kBoth, &RunOptions::delta, "0.015 (diagram: 0.01)", "integration step; positive"),
      num("-df", kDiagram, &RunOptions::forceStep, "required", "force step; positive", &RunOptions::forceStepSeen),
      num("-eps", kDiagram, &RunOptions::vepsilon, "required",
          "rest tolerance on the change of strain between two checks", &RunOptions::vepsilonSeen),
      {"--compare_step_interval", kDiagram, Kind::Count, nullptr, nullptr, &RunOptions::compareInterval, nullptr,
       &RunOptions::compareIntervalSeen, 0, "10", "steps between rest checks; at least 1"},
      num("--force-factor", kDiagram, &RunOptions::forceFactor, "off (linear levels i * df)",
          "geometric staircase: levels df, df*R, df*R^2, ...; R > 1"),
      {"--rest", kDiagram, Kind::Word, nullptr, nullptr, nullptr, &RunOptions::rest, nullptr, 0, "strain",
       "strain: the strain test alone; equilibrium: also net force and speed of every free node; minimize: "
       "each rest found by minimising the energy, certified by the equilibrium force test"},
      num("--rest-force", kDiagram, &RunOptions::restForce, "1e-4",
          "equilibrium rest: largest net force on a free node, relative to the pull"),
      num("--rest-speed", kDiagram, &RunOptions::restSpeed, "1e-4",
          "equilibrium rest: largest node speed, relative to pull / resistance"),
      num("-dgamma", kShear, &RunOptions::gammaStep, "", "simple shear: the strain step; x grows by G * y",
          &RunOptions::gammaStepSeen),
      num("-gamma-max", kShear, &RunOptions::gammaMax, "", "simple shear: the largest strain",
          &RunOptions::gammaMaxSeen),
      num("-dstrain", kShear, &RunOptions::strainStep, "",
          "isotropic extension of the periodic axes instead: the strain step; negative compresses",
          &RunOptions::strainStepSeen),
      num("-strain-max", kShear, &RunOptions::strainMax, "", "isotropic extension: the last strain",
          &RunOptions::strainMaxSeen),
      {"--rest", kShear, Kind::Word, nullptr, nullptr, nullptr, &RunOptions::rest, nullptr, 0, "minimize",
       "minimize: each step's rest found by minimising the energy (the only rest of a shear run)"},
      num("--rest-force", kShear, &RunOptions::shearRestForce, "1e-10",
          "largest net force a rest leaves on a free node, relative to the largest spring stiffness times length; "
          "never below what straight torsion joints resolve, 1e-7 of their stiffness over their arm"),
      sw("--node-stress", kShear, &RunOptions::nodeStress,
         "also write each node's share of the virial at every step to BASE.nodestress"),
      num("--max-level-steps", kShear, &RunOptions::maxLevelSteps, "1e7",
          "Newton iterations a strain step may take to come to rest; 0: no bound"),
      num("--max-level-steps", kDiagram, &RunOptions::maxLevelSteps, "1e7",
          "steps a force level may take to come to rest (with --rest=minimize: Newton iterations); 0: no bound"),
      sw("--fixeddir", kDiagram, &RunOptions::fixedDirection, "the gripped nodes move only along the pull's axes"),
      sw("--volumereduce", kDiagram, &RunOptions::volumeReduce, "squeeze the nodes towards the pulling axis"),
      sw("--nodecoords", kBoth, &RunOptions::nodecoords, "also write _start.layout and _finish.layout"),
      sw("--dumpextra", kBoth, &RunOptions::dumpExtra, "with --nodecoords: include the extra nodes"),
      sw("--logstate", kBoth, &RunOptions::logState, "print the deformation measures at every record"),
      sw("--strict", kAll, &RunOptions::strict, "refuse a scheme that gives any warning"),
      num("--max-memory", kAll, &RunOptions::maxMemoryMb, "available memory",
          "refuse a system estimated to need more megabytes than this; positive", &RunOptions::maxMemorySeen),
      {"--threads", kAll, Kind::Count, nullptr, nullptr, &RunOptions::threads, nullptr, nullptr, 0, "the idle cores",
       "threads of the run; the output does not depend on it"},
      {"--stepper", kBoth, Kind::Word, nullptr, nullptr, nullptr, &RunOptions::stepper, nullptr, 0, "flexon",
       "flexon: our RK4 step split across the threads; gsl: GSL's serial rk4 stepper, the same bits"},
      {"--checkpoint-every", kBoth, Kind::Count, nullptr, nullptr, &RunOptions::checkpointEvery, nullptr, nullptr, 0,
       "off", "write the run's exact state to BASE.chk every N steps and at a stop signal; 0: off"},
      {"--walltime", kBoth, Kind::Word, nullptr, nullptr, nullptr, &RunOptions::walltime, nullptr, 0, "off",
       "HH:MM:SS: stop before this much time has passed since the start, with a checkpoint (exit code 9)"},
      {"--restart", kBoth, Kind::Word, nullptr, nullptr, nullptr, &RunOptions::restart, nullptr, 0, "off",
       "BASE.chk: go on with the run of that checkpoint, appending to its files; same scheme and options"},
      {"--output", kAll, Kind::Word, nullptr, nullptr, nullptr, &RunOptions::output, nullptr, 0, "SCHEME_STAMP",
       "BASE: the outputs' common name, claimed exclusively (BASE.sol, BASE.grm, ...)"},
      {"--output-format", kAnimation, Kind::Word, nullptr, nullptr, nullptr, &RunOptions::outputFormat, nullptr, 0,
       "sol", "sol: the text solution file; gsd: a GSD trajectory BASE.gsd instead"},
      progressSwitch("--progress", 1, "show the progress line on standard error even when it is no terminal"),
      progressSwitch("--no-progress", 0, "never show the progress line"),
  };
  return table;
}

// Gives exactly one bit, to be tested against an entry's modes.
unsigned maskOf(RunMode mode) {
  return mode == RunMode::Animation ? kAnimation : mode == RunMode::Diagram ? kDiagram : kShear;
}

// A number written out in full: no trailing text, nothing missing.
bool fullNumber(const std::string& text, double& value) {
  // With empty text strtod reads nothing and end equals the end of the text, so the test below
  // would accept it.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // value is written even when the text is then refused: "1.5x" leaves 1.5 behind and returns
  // false.
  value = std::strtod(text.c_str(), &end);
  // strtod skips leading white space, so that is refused separately. It also reads "inf" and
  // "nan", which pass here; an option that needs a finite value has to test for it afterwards.
  return end == text.c_str() + text.size() && !std::isspace(static_cast<unsigned char>(text[0]));
}

// Base 10 only, so "1e3" is refused because reading stops at the e. Negative counts are accepted
// here.
bool fullCount(const std::string& text, long& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  // For a number too large for long, strtol returns the nearest limit and sets errno, so without
  // this test a clamped value would pass as the one given.
  return errno == 0 && end == text.c_str() + text.size();
}

}  // namespace

// Writes each setting as it is read, so after a refusal the options before the refused one have
// already been stored. When an option is repeated, the last one wins.
ParseResult parseRunOptions(RunMode mode, int argc, char** argv, RunOptions& options) {
  // The defaults that differ by mode go in before the loop, so that -d and --rest on the command
  // line still override them.
  if (mode == RunMode::Diagram) options.delta = 0.01;
  if (mode == RunMode::Shear) options.rest = "minimize";
  ParseResult result;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // Split at the first equals sign, so a value may contain more of them: "--output=a=b" gives
    // the key --output and the value "a=b".
    const size_t eq = arg.find('=');
    const std::string key = eq == std::string::npos ? arg : arg.substr(0, eq);
    const OptionEntry* option = nullptr;
    // An entry matches only if mode, name and form all agree. "--strict=1" and a bare "--threads"
    // therefore end as Unknown, and runOptionHint explains the wrong form.
    for (const OptionEntry& s : optionTable())
      if ((s.modes & maskOf(mode)) && key == s.name && (s.kind == Kind::Switch) == (eq == std::string::npos))
        option = &s;
    if (!option) {
      result.outcome = ParseOutcome::Unknown;
      result.argument = arg;
      result.unknownIsKey = eq != std::string::npos;
      return result;
    }
    // Marked before the value is read, so it means the option was given, not that its value was
    // good.
    if (option->seen) options.*(option->seen) = true;
    if (option->kind == Kind::Switch) {
      if (option->flag)
        options.*(option->flag) = true;
      else
        options.progress = option->progress;
      continue;
    }
    // eq is a real position here, since an option that is no switch matches only with an equals
    // sign. An empty value is stored for a word but refused for a number or count.
    const std::string value = arg.substr(eq + 1);
    bool read = true;
    if (option->kind == Kind::Number)
      read = fullNumber(value, options.*(option->number));
    else if (option->kind == Kind::Count)
      read = fullCount(value, options.*(option->count));
    else
      options.*(option->word) = value;
    if (!read) {
      result.outcome = ParseOutcome::BadValue;
      result.argument = arg;
      result.message = "invalid value " + arg + ": " + option->name + " takes " +
                       (option->kind == Kind::Count ? "a whole number" : "a number") + ", written in full";
      return result;
    }
  }
  // A bound of no megabytes, or fewer, would silently mean no bound at all.
  if (options.maxMemorySeen && !(options.maxMemoryMb > 0 && std::isfinite(options.maxMemoryMb))) {
    // Tested after the loop, so only the last --max-memory counts, and only when given, because
    // the default of 0 is valid. The negated condition also catches NaN, which fails every
    // comparison.
    result.outcome = ParseOutcome::BadValue;
    result.argument = "--max-memory";
    std::ostringstream message;
    message << "invalid --max-memory=" << options.maxMemoryMb << ": the bound must be a positive number of megabytes";
    result.message = message.str();
  }
  return result;
}

// Meant for arguments that parseRunOptions returned as Unknown in the same mode; it relies on that
// refusal to tell what a matching name means.
std::string runOptionHint(RunMode mode, const std::string& argument) {
  const size_t eq = argument.find('=');
  // Without an equals sign eq is npos, and substr then returns the whole argument.
  const std::string key = argument.substr(0, eq);
  std::vector<std::string> names;
  for (const OptionEntry& s : optionTable()) {
    if (!(s.modes & maskOf(mode))) continue;
    // The name exists in this mode and was still refused, so only its form can be wrong:
    // "--strict=1" is told that it takes no value, "--threads" that it needs one.
    if (key == s.name)
      return s.kind == Kind::Switch ? key + " is a switch and takes no value" : key + " takes a value: " + key + "=...";
    names.push_back(s.name);
  }
  // Reached only when no name matched, so names holds every option of the mode, and options of
  // other modes are not suggested.
  const std::string nearest = closestName(key, names);
  return nearest.empty() ? std::string() : "did you mean " + nearest + "?";
}

void printOptionHelp(std::ostream& out) {
  out << "Usage: flexon-model [animation] [options] <scheme-file>\n"
         "       flexon-model diagram -df=F -eps=E [options] <scheme-file>\n"
         "       flexon-model shear -dgamma=G -gamma-max=GM [options] <scheme-file>\n"
         "       flexon-model shear -dstrain=E -strain-max=EM [options] <scheme-file>\n"
         "       flexon-model --help | --version\n";
  for (RunMode mode : {RunMode::Animation, RunMode::Diagram, RunMode::Shear}) {
    out << (mode == RunMode::Animation ? "\nAnimation options:\n"
            : mode == RunMode::Diagram ? "\nDiagram options:\n"
                                       : "\nShear options (a scheme with a periodic <box>):\n");
    // The table is walked once per mode, so a shared option such as --strict is listed under each
    // mode that takes it, and a name with two rows shows the text of that mode.
    for (const OptionEntry& s : optionTable()) {
      if (!(s.modes & maskOf(mode))) continue;
      std::string shown = s.name;
      if (s.kind == Kind::Number) shown += "=X";
      if (s.kind == Kind::Count) shown += "=N";
      if (s.kind == Kind::Word) shown += "=WORD";
      // setw holds for the next item only, so it is set again on each row. It pads but does not
      // cut: a name and suffix of 28 characters or more would run straight into the help text.
      out << "  " << std::left << std::setw(28) << shown << s.help;
      if (*s.defaultText) out << " (default: " << s.defaultText << ")";
      out << "\n";
    }
  }
}
