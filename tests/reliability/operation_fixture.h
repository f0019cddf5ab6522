#pragma once
// One whole-file operation on one layout of the small installation, for the
// crash, error and exactly-once proofs: the installation is written afresh
// for each case and put back as it was between the runs of one case.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "reliability/crash_harness.h"
#include "reliability/installation.h"
#include "support/run_binary.h"

namespace tav::crash {

class OperationOnLayout : public ::testing::TestWithParam<std::tuple<Operation, size_t>> {
 protected:
  void SetUp() override {
    op_ = std::get<0>(GetParam());
    layout_ = Layouts()[std::get<1>(GetParam())];
    Build(dir_.path(), layout_);
    original_ = ReadFiles(dir_.path());
  }
  // The operation as a child runs it.
  std::function<int()> Body() {
    return [this] { return RunOperation(op_, dir_.path()); };
  }
  void Reset() { PutFiles(dir_.path(), original_); }

  Operation op_;
  Layout layout_;
  fixture::TempDir dir_;
  Files original_;
};

// Problems for a failure message, one a line.
inline std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += "\n  " + x;
  return s;
}

}  // namespace tav::crash
