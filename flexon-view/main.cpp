// flexon-view: plays back a solution written by flexon-model.
#include "SpringApplication.h"

int main(int argc, char** argv) {
  SpringApplication application;
  return application.SystemExecute(argc, argv);
}
