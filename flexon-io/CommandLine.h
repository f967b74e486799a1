// The programs' one command-line convention, for those that parse with CLI11: --help and --version answer with
// exit code 0; any other parse error is a usage error, exit code 2, told on standard error as "PROGRAM: what",
// an unknown option with the nearest known one ("did you mean --scale?"), then a pointer to --help.
//
// Header-only, so that flexon-io itself needs no CLI11: only the programs that include it do.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

namespace flexon {

// The exit code of every usage error.
constexpr int kUsageExit = 2;

namespace detail {

// Edit distance (insertions, deletions, substitutions) between two words.
inline size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The long and short names of the options of `app` and of its subcommands on the command line.
inline void collectOptionNames(const CLI::App* app, std::vector<std::string>& names) {
  for (const CLI::Option* option : app->get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  for (const CLI::App* sub : app->get_subcommands()) collectOptionNames(sub, names);
}

}  // namespace detail

// The known option nearest to `given` (its part before '='), or empty when none is near enough to be meant.
inline std::string nearestOption(const CLI::App* app, const std::string& given) {
  const std::string word = given.substr(0, given.find('='));
  std::vector<std::string> names;
  detail::collectOptionNames(app, names);
  std::string best;
  size_t bestDistance = 0;
  for (const std::string& name : names) {
    const size_t d = detail::editDistance(word, name);
    if (best.empty() || d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  // A misspelling changes a few letters; beyond a third of the word it is another word.
  const size_t allowed = std::max<size_t>(2, word.size() / 3);
  return !best.empty() && bestDistance > 0 && bestDistance <= allowed ? best : std::string();
}

// The failure message of a usage error of `program`. An unknown option is told first, with the nearest known
// one, whatever else went wrong: a misspelt required option is otherwise reported as missing.
inline std::string usageMessage(const std::string& program, const CLI::App* app, const CLI::Error& e) {
  std::string options, arguments;
  for (const std::string& arg : app->remaining(true)) {
    if (arg.size() > 1 && arg[0] == '-') {
      const std::string nearest = nearestOption(app, arg);
      options += program + ": unknown option " + arg.substr(0, arg.find('=')) +
                 (nearest.empty() ? "" : " (did you mean " + nearest + "?)") + "\n";
    } else if (app->get_subcommands().empty() && !app->get_subcommands({}).empty()) {
      // No command was recognised: the word was meant as one.
      std::string nearest;
      size_t best = 0;
      for (const CLI::App* sub : app->get_subcommands({})) {
        const size_t d = detail::editDistance(arg, sub->get_name());
        if (!sub->get_group().empty() && (nearest.empty() || d < best)) {
          nearest = sub->get_name();
          best = d;
        }
      }
      const bool near = !nearest.empty() && best <= std::max<size_t>(2, arg.size() / 3);
      options += program + ": unknown command " + arg + (near ? " (did you mean " + nearest + "?)" : "") + "\n";
    } else {
      arguments += program + ": unexpected argument " + arg + "\n";
    }
  }
  // CLI11 names an ExtrasError after the app, so it is known by its type.
  const bool extras = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr;
  std::string text = !options.empty()               ? options
                     : extras && !arguments.empty() ? arguments
                                                    : program + ": " + e.what() + "\n";
  return text + "Run with --help for more information.\n";
}

// Sets the convention's failure message on `app` (its subcommands inherit it when added after this call).
inline void useUsageConvention(CLI::App& app, const std::string& program) {
  app.failure_message([program](const CLI::App* a, const CLI::Error& e) { return usageMessage(program, a, e); });
}

// The exit code of a parse error: 0 after printing the help or the version, else kUsageExit after the message.
inline int usageExit(const CLI::App& app, const CLI::ParseError& e) { return app.exit(e) == 0 ? 0 : kUsageExit; }

}  // namespace flexon
