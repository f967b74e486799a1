// flexon-net: writes schemes of generated networks (lattices, fibre networks, tessellations) and reports the
// rigidity of 2D ones.
#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "CommandLine.h"
#include "FlexonVersion.h"
#include "NetCommands.h"

namespace {

// Declares the command line, with one subcommand for each generator and one for the rigidity
// report, and runs the one chosen. Options are bound to variables in main, which parsing fills in;
// the generators share one CommonOptions, bound here for each of them. After parsing, main notes
// which pull options were typed, then passes the filled request to a single function and returns
// its result as the exit code.
void addCommon(CLI::App* app, CommonOptions& common, bool dimension) {
  app->add_option("-o,--output", common.output, "Scheme file to write (default: standard output)");
  app->add_option("--seed", common.seed, "Seed of the random numbers; the same seed gives the same bytes");
  app->add_option("--pull-axis", common.pullAxis,
                  "x (default), y or z: the lowest nodes are fixed, the highest gripped");
  app->add_option("--force", common.force, "The grip's total force along the pull axis (default 1)");
  // A vector option would otherwise take every value that follows it. With one value per use and
  // all uses kept, "--set a=1 --set b=2" gives two entries in the order typed.
  app->add_option("--set", common.settings, "KEY=VALUE: a scheme setting, e.g. spring-stiffness=10 (repeatable)")
      ->expected(1)
      ->take_all();
  // The dimension flag changes only the help text; the value is stored as given and not checked
  // here.
  app->add_option("--dim", common.dim, dimension ? "2 (default) or 3" : "2: the generator is 2D");
}

}  // namespace

// Exit codes: the chosen command's own result, 2 for a NetInputError and 1 when memory runs out.
// Help, version and parse errors get theirs from usageExit.
int main(int argc, char** argv) {
  // A file-size limit then fails the write instead of killing the program, which removes its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"Generated networks for flexon-model, and the rigidity of 2D ones."};
  // Exactly one subcommand must be given, which is why all of them can share the variables below
  // without mixing their values.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("flexon-net ") + FLEXON_VERSION);
  flexon::useUsageConvention(app, "flexon-net");

  CommonOptions common;
  // Copied from argv before parsing and without the program's name, the form SchemeHeader::command
  // takes. It holds the arguments as typed, so defaults do not appear.
  for (int i = 1; i < argc; ++i) common.command.push_back(argv[i]);

  // All four lattice subcommands write into this one request. Its kind is not an option; it is set
  // from the subcommand when that is run.
  LatticeRequest lattice;
  const std::pair<const char*, LatticeKind> lattices[] = {{"triangular", LatticeKind::Triangular},
                                                          {"square", LatticeKind::Square},
                                                          {"honeycomb", LatticeKind::Honeycomb},
                                                          {"kagome", LatticeKind::Kagome}};
  // The pointers belong to app and stay valid as long as it lives, so they can be asked after
  // parsing which command was used.
  std::vector<std::pair<CLI::App*, LatticeKind>> latticeCommands;
  for (const auto& [name, kind] : lattices) {
    CLI::App* c = app.add_subcommand(name, std::string("A ") + name + " lattice in the xy plane, bond length 1");
    // Required only when this subcommand is the one used; "mikado" does not ask for a size.
    c->add_option("--size", lattice.size, "N,M: nodes per row and rows")->required();
    c->add_option("--p", lattice.bondP, "Keep each bond with this probability (default 1)");
    c->add_option("--site-p", lattice.siteP, "Keep each node with this probability, with its bonds (default 1)");
    c->add_option("--periodic", common.periodic, "x, y or x,y: a box of whole unit cells, periodic along these");
    addCommon(c, common, false);
    latticeCommands.emplace_back(c, kind);
  }

  MikadoRequest mikado;
  CLI::App* mikadoCommand =
      app.add_subcommand("mikado", "Random straight fibres in a 2D box, crosslinked where they cross");
  mikadoCommand->add_option("--box", mikado.box, "W,H: the box [0, W] x [0, H]")->required();
  mikadoCommand->add_option("--length", mikado.length, "Length of every fibre")->required();
  mikadoCommand->add_option("--density", mikado.density, "Fibres per unit area")->required();
  mikadoCommand->add_flag("--keep-ends", mikado.keepEnds, "Keep the dangling ends of fibres");
  mikadoCommand->add_option("--min-segment", mikado.minSegment,
                            "D: merge nodes closer than D along a fibre, so that no link is shorter (default 0: off)");
  mikadoCommand->add_option("--periodic", common.periodic,
                            "x, y or x,y: the box is periodic along these, fibres continue across them");
  addCommon(mikadoCommand, common, false);

  TessellationRequest tessellation;
  // The index carries meaning: 0 is delaunay and 1 is voronoi, here and in the loop that runs
  // them.
  CLI::App* tessellationCommands[2];
  for (int v = 0; v < 2; ++v) {
    CLI::App* c =
        app.add_subcommand(v ? "voronoi" : "delaunay", v ? "The Voronoi edges of random points, cut to the box"
                                                         : "The Delaunay edges of random points");
    c->add_option("--points", tessellation.points, "Number of random points")->required();
    c->add_option("--scale", tessellation.scale, "Side of the square or cube the points fill (default 1)");
    addCommon(c, common, true);
    tessellationCommands[v] = c;
  }

  std::string scheme;
  bool json = false;
  // Takes no common options, since it reads a scheme instead of generating one; the lookup of pull
  // options below has to allow for that.
  CLI::App* rigidity = app.add_subcommand("rigidity", "The pebble game on a 2D scheme: floppy modes, rigid clusters");
  rigidity->add_option("scheme", scheme, "Scheme file")->required();
  rigidity->add_flag("--json", json, "One JSON object");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and the version are answers; every other parse error is bad input.
    return flexon::usageExit(app, e);
  }

  // A periodic pull axis refuses a pull that was asked for, and only then.
  for (CLI::App* c : app.get_subcommands()) {
    // Null for rigidity, which has neither option, hence the tests before count. The count tells a
    // typed value from a default: "--pull-axis x" counts as given although x is the default.
    const CLI::Option* axis = c->get_option_no_throw("--pull-axis");
    const CLI::Option* force = c->get_option_no_throw("--force");
    common.pullAxisGiven = common.pullAxisGiven || (axis && axis->count() > 0);
    common.forceGiven = common.forceGiven || (force && force->count() > 0);
  }

  try {
    for (const auto& [c, kind] : latticeCommands) {
      if (!c->parsed()) continue;
      // The bound options are already filled in by now; the kind is the last thing the request
      // needs.
      lattice.kind = kind;
      return generateLattice(lattice, common);
    }
    if (mikadoCommand->parsed()) return generateMikado(mikado, common);
    for (int v = 0; v < 2; ++v) {
      if (!tessellationCommands[v]->parsed()) continue;
      tessellation.voronoi = v == 1;
      return generateTessellation(tessellation, common);
    }
    if (rigidity->parsed()) return reportRigidity(scheme, json);
  } catch (const NetInputError& e) {
    // The messages name the option or setting at fault, as in "--set a: write it KEY=VALUE", so
    // only the program's name is put in front.
    std::cerr << "flexon-net: " << e.what() << "\n";
    return 2;
  } catch (const std::bad_alloc&) {
    std::cerr << "flexon-net: out of memory\n";
    return 1;
  }
  // Not reached in normal use, because parsing has already insisted on one subcommand and each is
  // handled above.
  return 2;
}
