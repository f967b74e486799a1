// flexon-sweep: plans a parameter sweep of a scheme template, runs it on GNU parallel or Slurm, and sums it up.
#include <CLI/CLI.hpp>

#include "CommandLine.h"
#include "Exec.h"
#include "FlexonVersion.h"
#include "Plan.h"
#include "Report.h"
#include "Run.h"

// Turns the command line into one of five subcommands and returns that handler's result as the
// process exit code. The parser writes option values straight into the request structs and strings
// declared beside each subcommand, so these locals must stay alive until the parse is over. Values
// that need reshaping, such as inverted flags and the fit shortcuts, wait in locals of their own
// and are folded into the requests after parsing. The solver's own options are cut off the
// argument list before the parser runs.
int main(int argc, char** argv) {
  CLI::App app{"Parameter sweeps of a flexon-model scheme, run by GNU parallel or Slurm."};
  // Exactly one subcommand must be given. A command line without one ends in the ParseError
  // branch, so the dispatch at the end can test the subcommands in turn.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("flexon-sweep ") + FLEXON_VERSION);
  flexon::useUsageConvention(app, "flexon-sweep");

  sweep::PlanRequest planRequest;
  CLI::App* plan =
      app.add_subcommand("plan", "Make one folder per point of TEMPLATE, filled from POINTS.csv or a grid");
  plan->add_option("template", planRequest.templatePath, "Scheme with {name} placeholders")->required();
  plan->add_option("points", planRequest.pointsPath, "CSV file: a header of parameter names, one row per point");
  plan->add_option("--grid", planRequest.grid, "name=v1,v2,... or name=a:b:n (n values from a to b); all combinations");
  plan->add_option("--out", planRequest.out, "The sweep folder to create")->required();

  sweep::RunRequest runRequest;
  CLI::App* run =
      app.add_subcommand("run", "Run the points not yet done: flexon-sweep run DIR [options] [-- solver options]");
  run->add_option("dir", runRequest.dir, "Sweep folder")->required();
  run->add_option("--engine", runRequest.engine, "parallel (default) or slurm");
  run->add_option("--mode", runRequest.mode, "animation (default) or diagram");
  run->add_option("--model", runRequest.model, "flexon-model to run (default: beside flexon-sweep, else on PATH)");
  run->add_option("--threads", runRequest.threads, "solver threads and cores of each point (default 1)");
  run->add_option("--jobs", runRequest.jobs,
                  "parallel: points at once (default: the cores this process may use over --threads)");
  run->add_option("--sshloginfile", runRequest.sshLoginFile, "parallel: hosts to run on, GNU parallel's format");
  run->add_option("--retries", runRequest.retries, "parallel: tries of a failing point within one run");
  run->add_option("--partition", runRequest.partition, "slurm: partition");
  run->add_option("--time", runRequest.time, "slurm: time limit of one point, e.g. 00:30:00");
  run->add_option("--mem", runRequest.mem, "slurm: memory of one point, e.g. 2G");
  run->add_option("--max-running", runRequest.maxRunning, "slurm: array tasks running at once (%K)");
  // Kept outside runRequest because the flag is the negative of its wait field; it is inverted
  // after the parse.
  bool noWait = false;
  run->add_flag("--no-wait", noWait, "slurm: return once the array is submitted");

  std::string statusDir;
  CLI::App* statusCommand = app.add_subcommand("status", "Count the points done, failed and pending");
  statusCommand->add_option("dir", statusDir, "Sweep folder")->required();

  sweep::CollectRequest collectRequest;
  bool noFit = false;
  std::string fitUnits, fitModel;
  CLI::App* collect = app.add_subcommand("collect", "Write one CSV row per point");
  collect->add_option("dir", collectRequest.dir, "Sweep folder")->required();
  collect->add_option("--out", collectRequest.out, "Summary CSV file")->required();
  collect->add_flag("--no-fit", noFit, "Leave out the flexon-fit results of diagram runs");
  collect->add_option("--fit-units", fitUnits, "flexon-fit's --units: FORCE,LENGTH units of the scheme, e.g. pN,nm");
  collect->add_option("--fit-model", fitModel, "flexon-fit's --model: wlc or ewlc");
  collect->add_flag("--plot", collectRequest.plot,
                    "Also draw the diagrams' curves overlaid with flexon-plot, beside the summary (.png, .svg)");
  // Each occurrence takes a single value and take_all gathers the repeats, so giving the option
  // twice yields two entries. The = form is needed because a separate value starting with dashes
  // would be read as an option of collect.
  collect
      ->add_option("--fit-option", collectRequest.fitOptions,
                   "A further flexon-fit option, written --fit-option=--units=pN,nm")
      ->expected(1)
      ->take_all();

  // The engines' entry to one point; not for users.
  std::string execDir, execIndex, execRun;
  // The empty group name hides the subcommand from the help text, yet it still parses.
  CLI::App* exec = app.add_subcommand("exec", "Run one point")->group("");
  exec->add_option("dir", execDir)->required();
  exec->add_option("index", execIndex)->required();
  exec->add_option("--run", execRun, "The run whose configuration the point takes (default: the last run's)");
  bool execRequeue = false;
  exec->add_flag("--requeue", execRequeue, "A Slurm array task: requeue it when its time limit stops the point");

  // The solver's options follow "--" after run; they are the solver's to judge, so they never meet the parser.
  std::vector<char*> args(argv, argv + argc);
  // Only a command line whose first argument is run gets split; under another subcommand a "--"
  // reaches the parser unchanged.
  if (argc > 1 && std::string(argv[1]) == "run") {
    for (int i = 2; i < argc; ++i) {
      if (std::string(argv[i]) == "--") {
        // For "flexon-sweep run d --jobs 4 -- -x 1" the separator is at i = 5: solverArgs becomes
        // {-x, 1} and the parser keeps the first five arguments. The search stops there, so a
        // second "--" goes to the solver.
        runRequest.solverArgs.assign(argv + i + 1, argv + argc);
        args.resize(i);
        break;
      }
    }
  }
  // Requests for help or the version also leave the parser as a ParseError, so usageExit handles
  // them along with real mistakes.
  try {
    app.parse(static_cast<int>(args.size()), args.data());
  } catch (const CLI::ParseError& e) {
    return flexon::usageExit(app, e);
  }

  if (plan->parsed()) return sweep::plan(planRequest);
  if (run->parsed()) {
    runRequest.wait = !noWait;
    return sweep::runSweep(runRequest);
  }
  if (statusCommand->parsed()) return sweep::status(statusDir);
  if (collect->parsed()) {
    collectRequest.fit = !noFit;
    // The shortcuts are appended after the --fit-option entries: --fit-units pN,nm adds
    // "--units=pN,nm". An empty string means the shortcut was not given and adds nothing.
    if (!fitUnits.empty()) collectRequest.fitOptions.push_back("--units=" + fitUnits);
    collectRequest.units = fitUnits;
    if (!fitModel.empty()) collectRequest.fitOptions.push_back("--model=" + fitModel);
    return sweep::collect(collectRequest);
  }
  if (exec->parsed()) return sweep::execPoint(execDir, execIndex, execRun, execRequeue);
  return 1;
}
