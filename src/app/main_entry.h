#pragma once

namespace tav {
// The program: start-up, then a batch run or the record screen. Returns the exit code.
int MainEntry(int argc, char** argv);
}  // namespace tav
