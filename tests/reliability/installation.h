#pragma once
// A small installation for the crash and concurrency tests, and the five
// whole-file operations run on it the way the program runs them.
//
//   dir/USER.BBS   seven users at stride L; bytes 460..L-1 of record i are
//                  'a' + i; optionally a partial trailing record
//   dir/USER.EXT   descriptions of five of them (and one entry no record owns)
//   dir/USER.PRG   three earlier purged users (two tagged for restore) at
//                  stride L or 460, tail bytes 'p' + i
//   dir/USER.BAK   an old backup; dir/USER.IDX the host's index
//   dir/Dats/      the tag directory; dir/TAV.LOG the log
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/run_binary.h"

namespace tav::crash {

enum class Purged { kAbsent, kPresent, kNarrower };

struct Layout {
  const char* name;
  int recordLength;
  bool partialTail;
  Purged purged;
  bool descriptions;
  bool backup;
};

// The table every scenario runs on.
const std::vector<Layout>& Layouts();

enum class Operation { kPurge, kSortedSave, kRestoreMove, kGlobalKeys, kAddDescription };
const char* NameOf(Operation op);
constexpr Operation kOperations[] = {Operation::kPurge, Operation::kSortedSave,
                                     Operation::kRestoreMove, Operation::kGlobalKeys,
                                     Operation::kAddDescription};

// Writes the installation into `dir` (which exists).
void Build(const std::string& dir, const Layout& layout);

// Runs the operation on the installation in `dir` in this process: 0 when
// it ran, 2 when refused (the refusal in *refusal when given); a Failure
// propagates, a log failure gives 1.
int RunOperation(Operation op, const std::string& dir, int* refusal = nullptr);

// The repair the next start makes of a purge stopped between its replaces.
void Recover(const std::string& dir);

}  // namespace tav::crash
