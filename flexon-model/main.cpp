// flexon-model: picks the run mode from the first argument.
#include <gsl/gsl_errno.h>

#include <iostream>
#include <new>
#include <string>

#include "FlexonVersion.h"
#include "RunOptions.h"
#include "RunSignals.h"
#include "Solver.h"
#include "VectorMath.h"

namespace {
int reportOutOfMemory() {
  std::cout << "out of memory: the system does not fit this machine (--max-memory bounds it before it is built)"
            << std::endl;
  return UE_OUT_OF_MEMORY;
}
}  // namespace

int main(int argc, char** argv) {
  // A stop signal from the first moment on lets the run close its files whole.
  installStopSignals();
  // Failures are reported through return codes; GSL's default handler would abort the process.
  gsl_set_error_handler_off();

  // --help and --version, alone or after the mode word; a scheme is never named so.
  const int first = argc > 2 && (std::string(argv[1]) == "diagram" || std::string(argv[1]) == "animation" ||
                                 std::string(argv[1]) == "shear")
                        ? 2
                        : 1;
  if (argc == first + 1 && std::string(argv[first]) == "--help") {
    printOptionHelp(std::cout);
    return 0;
  }
  if (argc == first + 1 && std::string(argv[first]) == "--version") {
    std::cout << "flexon-model " << FLEXON_VERSION << std::endl;
    return 0;
  }

  try {
    std::cout << argc << std::endl;
    if (argc <= 1) {
      printUsage();
      return 1;
    }
    const std::string mode = argv[1];
    std::cout << mode << std::endl;
    if (mode == "diagram") return diagram_main(argc - 2, argv + 2);
    if (mode == "animation") return solve_main(argc - 2, argv + 2);
    if (mode == "shear") return shear_main(argc - 2, argv + 2);
    return solve_main(argc - 1, argv + 1);
  } catch (const std::bad_alloc&) {
    return reportOutOfMemory();
  } catch (const gsl::bad_pointer&) {
    // The state vectors' allocation failed.
    return reportOutOfMemory();
  }
}
