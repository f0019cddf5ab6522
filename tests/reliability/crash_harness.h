#pragma once
// Crash and error injection around one operation: the operation runs in a
// forked child with the file layer's hook armed at its N-th durable
// operation, while an observer writes down every durable operation (with
// the directory as it stood just before it and a copy of every file at each
// of its flushes) to a log outside the watched directory. From that log the
// files a power loss would have left can be rebuilt: each file as it was at
// its last flush, and the directory changes since the last directory flush
// undone, newest first, any number of them.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/fault_injection.h"

namespace tav::crash {

// The regular files of a directory (not of its subdirectories), name -> bytes.
using Files = std::map<std::string, std::string>;
Files ReadFiles(const std::string& dir);
// Makes the directory's regular files exactly `files` (subdirectories stay).
void PutFiles(const std::string& dir, const Files& files);

// One durable operation as the observer saw it.
struct OpRecord {
  uint64_t seq = 0;  // 1-based, as the hook counts
  fault::Op op = fault::Op::kWrite;
  std::string path, path2;                  // leaf names when in the watched directory
  std::map<std::string, uint64_t> entries;  // the watched directory before it: name -> inode
  bool dirFlush = false;                    // a flush of the watched directory
  bool fileFlush = false;                   // a flush of a file in it...
  uint64_t flushedInode = 0;                // ...this one, whose bytes then are
  std::string flushedBytes;
};

struct Injection {
  uint64_t at = 0;  // 0: nothing injected
  fault::Action action = fault::Action::kNone;
  bool noHardLinks = false;
};

struct ChildRun {
  int code = -1;  // the child's exit code: 137 killed, else what the body returned
  std::vector<OpRecord> ops;
  Files before;  // the watched directory before the run
  std::map<std::string, uint64_t> beforeInodes;
  bool killed() const { return code == 137; }
};

// Runs `body` in a child with the injection armed; its return value is the
// exit code. The body's uncaught Failure gives 1, anything else 3. With
// `pauseAt` above 0 the child stops just before its durable operation of
// that number while `during` runs here (another writer, a node logging on);
// when the child ends before it, `during` is not called.
ChildRun RunInChild(const std::string& watchDir, const Injection& inj,
                    const std::function<int()>& body, uint64_t pauseAt = 0,
                    const std::function<void()>& during = {});

// The durable operations a clean run of `body` takes (run in a child).
uint64_t CountOperations(const std::string& watchDir, bool noHardLinks,
                         const std::function<int()>& body);

// The directories a power loss at the end of `run` may leave, the most
// recent first: index k has the k newest directory changes since the last
// directory flush undone. Operations from `firstNotDone` on (the killed
// one) had no effect; 0 means every operation recorded happened.
std::vector<Files> PowerLossStates(const ChildRun& run, const std::string& watchDir,
                                   uint64_t firstNotDone);

}  // namespace tav::crash
