// flexon-export: a .sol animation or .sta rest states to extended XYZ, LAMMPS data + dump, or CSV.
#include <CLI/CLI.hpp>
#include <cmath>
#include <csignal>
#include <iostream>
#include <map>

#include "CommandLine.h"
#include "Exporter.h"
#include "FlexonVersion.h"

// Turns the command line into an ExportOptions and passes it to runExport, whose return value
// becomes the exit code. Most options are parsed straight into the struct; stride, format and
// scale go through locals that are checked or converted before being copied. The checks after
// parsing throw CLI::ValidationError, a kind of ParseError, so they end in the same catch as
// CLI11's own errors and runExport is not reached.
int main(int argc, char** argv) {
  ExportOptions options;
  long long every = 1;  // signed, so a negative stride is refused rather than wrapped
  CLI::App app{
      "Writes a flexon-model .sol (animation frames) or .sta (rest states) as extended XYZ, LAMMPS data + dump, "
      "long-format CSV, or GSD (HOOMD-blue's binary trajectory)."};
  app.add_option("input", options.input, "the .sol or .sta file")->required();
  // The keys must match the IsMember list below: a name accepted there but absent here would make
  // at() throw std::out_of_range, which the ParseError catch does not take.
  const std::map<std::string, ExportFormat> formats{{"extxyz", ExportFormat::ExtXyz},
                                                    {"lammps", ExportFormat::Lammps},
                                                    {"csv", ExportFormat::Csv},
                                                    {"gsd", ExportFormat::Gsd}};
  std::string format = "extxyz";
  app.add_option("-f,--format", format, "extxyz (default), lammps, csv or gsd")
      ->check(CLI::IsMember({"extxyz", "lammps", "csv", "gsd"}))
      ->option_text("extxyz|lammps|csv|gsd");
  app.add_option("-o,--output", options.output,
                 "output file (lammps: the data file, the dump beside it with .lammpstrj); default: the input's "
                 "name with .xyz, .csv, .gsd or .data + .lammpstrj");
  // The stride counts only records inside the range: with times 1 to 9, --from 2 --every 3 takes
  // 2, 5 and 8.
  app.add_option("--every", every, "export every K-th selected record (default 1)");
  app.add_option("--from", options.from, "first physical time (the label plus the step; .sta: force) to export")
      ->check(CLI::Number);
  app.add_option("--to", options.to, "last physical time (.sta: force) to export")->check(CLI::Number);
  app.add_flag("--origin-only", options.originOnly, "drop the extra nodes; bonds follow the scheme's links");
  app.add_option("--species", options.species, "chemical symbol of the nodes in extended XYZ (default C)");
  app.add_option("--extra-species", options.extraSpecies, "chemical symbol of the extra nodes (default: --species)");
  app.add_option("--mass", options.mass, "mass of every atom type in the LAMMPS data file (default 1)");
  double scale = 1.0;
  std::string units;
  CLI::Option* scaleOption =
      app.add_option("--scale", scale, "multiply every position and velocity by S (a change of length unit)");
  // Both options end up in the same scale variable, so giving the two together is refused rather
  // than letting the units overwrite the number.
  app.add_option("--units", units, "FROM,TO length units, e.g. nm,A for ASE's angstrom: the same as --scale=10")
      ->excludes(scaleOption);
  app.set_version_flag("--version", std::string("flexon-export ") + FLEXON_VERSION);
  flexon::useUsageConvention(app, "flexon-export");
  try {
    app.parse(argc, argv);
    options.format = formats.at(format);
    // An empty extra symbol passes, since it means the same as --species.
    for (const std::string* s : {&options.species, &options.extraSpecies})
      if (!s->empty() && !isElementSymbol(*s)) throw CLI::ValidationError("\"" + *s + "\" is not a chemical symbol");
    if (every < 1) throw CLI::ValidationError("--every must be at least 1");
    options.every = static_cast<size_t>(every);
    // Must be tested by itself: a comparison with NaN is false, so the from > to check below would
    // let it through. Infinite bounds stay valid, being the defaults.
    if (std::isnan(options.from) || std::isnan(options.to))
      throw CLI::ValidationError("--from and --to must be numbers");
    // The negated comparison also refuses NaN, and the upper bound refuses infinity.
    if (!(options.mass > 0.0) || options.mass > 1e300) throw CLI::ValidationError("--mass must be positive");
    if (options.from > options.to) throw CLI::ValidationError("--from is after --to");
    if (!(std::isfinite(scale) && scale > 0.0)) throw CLI::ValidationError("--scale must be a positive number");
    std::string why;
    // Replaces the default scale of 1 with the factor, for example 10 for "nm,A"; on failure, why
    // becomes the usage message.
    if (!units.empty() && !lengthUnitFactor(units, scale, why)) throw CLI::ValidationError(why);
    options.scale = scale;
  } catch (const CLI::ParseError& e) {
    // A result of 0 from usageExit is kept as success; any other becomes ExportUsage, whatever
    // code CLI11 gave the error.
    return flexon::usageExit(app, e) == 0 ? 0 : ExportUsage;
  }
  // Past a file-size limit a write then fails and is reported, instead of the signal ending the process
  // with its temporary files left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  return runExport(options, std::cerr);
}
