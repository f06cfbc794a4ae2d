// orvanel-engine: the command line and local service of computer control and agent context.
#include "base/environment.h"
#include "engine/front/engine_main.h"

int main(int argc, char** argv) {
  orvanel::engine::Words arguments(argv + 1, argv + argc);
  return orvanel::engine::engineMain(std::move(arguments), orvanel::currentEnvironment());
}
