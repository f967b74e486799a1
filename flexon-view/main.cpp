// flexon-view: plays back a solution written by flexon-model.
#include "SpringApplication.h"

int main(int argc, char** argv) {
  ViewerOptions options;
  const int code = SpringApplication::ParseCommandLine(argc, argv, options);
  if (code >= 0) return code;
  SpringApplication application;
  application.SetOptions(options);
  const int result = application.SystemExecute(argc, argv);
  return application.ExitCode(result);
}
