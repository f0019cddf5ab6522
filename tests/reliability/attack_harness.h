#pragma once
// The pieces of the attack tests: the accounts, a look at a file that a
// link cannot fool, and the attacker, a forked child under another account
// that plants links or renames names the moment tav creates them.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace tav::attack {

struct Account {
  uint32_t uid, gid;
  std::vector<uint32_t> groups;
  fixture::ChildIds Ids() const { return {uid, gid, groups, std::nullopt}; }
};

// None of these may be in the password or group database (IdsUnused).
inline const Account kBbsAccount{4242, 4242, {4242}};  // owns the BBS's files
inline const Account kOutsider{4243, 4243, {4243}};     // another local account
inline constexpr uint32_t kSharedGroup = 4260;
inline const Account kOperator{4250, 4250, {kSharedGroup}};  // runs tav, not root
inline const Account kIntruder{4251, kSharedGroup, {kSharedGroup}};

// Empty when every id above is free; else what is taken.
std::string IdsTaken();

// What a name stands for, seen without following a link: a link's target,
// a file's bytes, owner, group and mode.
struct FileState {
  bool exists = false;
  bool link = false;
  std::string target;  // of a link
  std::string bytes;   // of a regular file
  uint32_t uid = 0, gid = 0, mode = 0;
  uint64_t ino = 0;
  bool operator==(const FileState&) const = default;
};
FileState StateOf(const std::string& path);
std::string Describe(const FileState& s);

// The regular files below `dir` (recursively, links not followed) that have
// the set-uid or set-gid bit, as paths relative to it.
std::vector<std::string> SetIdFiles(const std::string& dir);
// The names in a directory, sorted.
std::vector<std::string> NamesIn(const std::string& dir);
// Every regular file and directory below `dir` given this owner and group
// (links too, without following them).
void ChownTree(const std::string& dir, uint32_t uid, uint32_t gid);
// A copy of `from` as `to` with owners and modes kept (cp -a).
void CopyTree(const std::string& from, const std::string& to);
// A symbolic link at `path` to `target`, owned by `owner`.
void PlantLink(const std::string& path, const std::string& target, const Account& owner);

// A forked child under an account. `body` runs in it; it calls `ready`
// once prepared (the constructor waits for that) and `report` to send one
// byte back per thing it did. The child is stopped by Stop or the
// destructor.
class Attacker {
 public:
  using Report = std::function<void(char)>;
  Attacker(const Account& as, const std::function<void(const std::function<void()>& ready,
                                                        const Report& report)>& body);
  ~Attacker();
  Attacker(const Attacker&) = delete;
  Attacker& operator=(const Attacker&) = delete;
  // Ends the child; the bytes it reported, in order.
  std::string Stop();

 private:
  pid_t pid_ = -1;
  int reportFd_ = -1;
  std::string reported_;
};

// What the attacker does when a name appears in a directory.
struct Rename {
  std::string from, to;  // names in the watched directory
};
// Watches `dir` and, the first time `trigger` appears there as something
// other than a link, makes the renames in order (reporting 'S' when they all
// went through, 'F' when one failed). Runs until stopped.
void SwapWhenCreated(const std::string& dir, const std::string& trigger,
                     const std::vector<Rename>& renames, const std::function<void()>& ready,
                     const Attacker::Report& report);
// Watches `dir` and tries to open each of `names` for reading whenever one
// appears: 'R' for an open that succeeded, 'D' for one refused (EACCES),
// 'G' when the name had gone again. Runs until stopped.
void ReadWhenCreated(const std::string& dir, const std::vector<std::string>& names,
                     const std::function<void()>& ready, const Attacker::Report& report);

}  // namespace tav::attack
