#include "app/main_entry.h"
#include "platform/fault_injection.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  tav::ReturnLargeBlocksAtOnce();
  // Test builds can make a chosen file operation of this run kill the
  // process or fail; in release builds this is empty.
  tav::fault::ArmFromEnvironment();
  return tav::MainEntry(argc, argv);
}
