#include "app/main_entry.h"
#include "platform/fault_injection.h"

int main(int argc, char** argv) {
  // Test builds can make a chosen file operation of this run kill the
  // process or fail; in release builds this is empty.
  tav::fault::ArmFromEnvironment();
  return tav::MainEntry(argc, argv);
}
