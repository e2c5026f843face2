// The program: the host's platform built once, and the command line run on it.
#include "driver/dispatch_mode.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  dupsweep::Host host(argc, argv);
  return dupsweep::RunProgram(host.arguments(), host.platform());
}
