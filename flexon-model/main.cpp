// flexon-model: picks the run mode from the first argument.
#include <gsl/gsl_errno.h>

#include <iostream>
#include <string>

#include "Solver.h"

int main(int argc, char** argv) {
  // Failures are reported through return codes; GSL's default handler would abort the process.
  gsl_set_error_handler_off();

  std::cout << argc << std::endl;
  if (argc <= 1) {
    printUsage();
    return 1;
  }
  const std::string mode = argv[1];
  std::cout << mode << std::endl;
  if (mode == "diagram") return diagram_main(argc - 2, argv + 2);
  if (mode == "animation") return solve_main(argc - 2, argv + 2);
  return solve_main(argc - 1, argv + 1);
}
