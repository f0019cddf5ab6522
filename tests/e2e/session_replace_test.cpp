// tav in tmux on a demo installation, with a real `tav /p` run from another
// shell while the session has an edit not yet written: the edit goes to the
// user it was made on, at that user's new position, and the user who now
// stands at the old position is left alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "platform/cp437.h"
#include "support/run_binary.h"
#include "userfile/conversions.h"
#include "userfile/user_record.h"

namespace tav {
namespace {

using e2e::TempDir;
using e2e::TmuxSession;

std::string At(const std::vector<std::string>& rows, int row, int col, int len) {
  if (int(rows.size()) < row) return "";
  const std::string line = cp437::FromUtf8(rows[size_t(row - 1)]);
  if (int(line.size()) < col) return "";
  return line.substr(size_t(col - 1), size_t(len));
}

std::vector<UserRecord> Records(const std::string& bytes, int L) {
  std::vector<UserRecord> out;
  for (size_t at = 0; at + size_t(L) <= bytes.size(); at += size_t(L)) {
    out.emplace_back();
    std::copy_n(bytes.begin() + std::ptrdiff_t(at), UserRecord::kSize, out.back().bytes.begin());
  }
  return out;
}

bool SameUser(const UserRecord& a, const UserRecord& b) {
  return a.LastReadSlot() == b.LastReadSlot() && a.Name() == b.Name();
}

std::optional<size_t> Find(const std::vector<UserRecord>& users, const UserRecord& u) {
  for (size_t i = 0; i < users.size(); ++i)
    if (SameUser(users[i], u)) return i;
  return std::nullopt;
}

std::string Header(int n, int count) {
  char want[64];
  std::snprintf(want, sizeof want, "Record %5d of %5d", n, count);
  return want;
}

TEST(SessionReplaceE2e, DeleteThenAPurgeElsewhereThenDownMarksTheSameUser) {
  if (!e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string mk = std::string("'") + TAV_DEMO_BINARY + "' '" + (dir / "demo") + "' >/dev/null";
  ASSERT_EQ(std::system(mk.c_str()), 0) << "tav-demo failed";
  const std::string demo = dir / "demo";
  const int L = 460;
  const std::vector<UserRecord> start = Records(dir.Read("demo/USER.BBS"), L);
  ASSERT_GE(start.size(), 120u);
  const UserRecord marked = start[119];

  const std::string script = std::string("cd demo\nenv TERM=xterm-256color LC_ALL=C.UTF-8 '") +
                             TAV_BINARY + "' /g120 2>../tav.log\ntouch ../done\nsleep 30\n";
  TmuxSession tmux(dir, script);
  auto waitScreen = [&](const std::function<bool(const std::vector<std::string>&)>& pred) {
    return tmux.WaitFor(pred, 15000);
  };
  ASSERT_TRUE(waitScreen([&](const std::vector<std::string>& s) {
    return At(s, 2, 56, 21) == Header(120, int(start.size()));
  })) << tmux.Dump()
      << dir.Read("tav.log");
  tmux.SendLiteral("d");
  ASSERT_TRUE(waitScreen([](const std::vector<std::string>& s) {
    return At(s, 4, 70, 9) == "  DELETED";
  })) << tmux.Dump();

  // Another shell purges meanwhile: the deleted mark is not on disk yet, so
  // that user stays, at an earlier position.
  const fixture::RunResult purge = fixture::RunBinary(TAV_BINARY, {"/p"}, demo);
  ASSERT_EQ(purge.exitCode, 0) << purge.out << purge.err;
  const std::vector<UserRecord> purged = Records(dir.Read("demo/USER.BBS"), L);
  const std::optional<size_t> moved = Find(purged, marked);
  ASSERT_TRUE(moved) << "the demo's purge took the user at 120";
  ASSERT_LT(*moved, 119u);
  ASSERT_GT(purged.size(), 119u);
  const UserRecord nowAt120 = purged[119];
  ASSERT_FALSE(SameUser(nowAt120, marked));

  tmux.SendKeys("Down");
  const std::string name = TextForDisplay(marked.Name());
  EXPECT_TRUE(waitScreen([&](const std::vector<std::string>& s) {
    return At(s, 2, 56, 21) == Header(int(*moved) + 1, int(purged.size())) &&
           At(s, 4, 3, 36) == name && At(s, 4, 70, 9) == "  DELETED";
  })) << "the session stays on the user it marked, at the new position\n"
      << tmux.Dump();

  const std::vector<UserRecord> after = Records(dir.Read("demo/USER.BBS"), L);
  ASSERT_EQ(after.size(), purged.size());
  EXPECT_EQ(after[119].bytes, nowAt120.bytes) << "the user now at 120 is untouched";
  EXPECT_EQ(after[*moved].Status(), 1);
  UserRecord expected = purged[*moved];
  expected.SetStatus(1);
  EXPECT_EQ(after[*moved].bytes, expected.bytes);

  // The next purge takes the user who was marked, and only that user.
  const fixture::RunResult again = fixture::RunBinary(TAV_BINARY, {"/p"}, demo);
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  const std::vector<UserRecord> last = Records(dir.Read("demo/USER.BBS"), L);
  EXPECT_EQ(last.size(), after.size() - 1);
  EXPECT_FALSE(Find(last, marked));
  EXPECT_TRUE(Find(last, nowAt120));
  const std::vector<UserRecord> prg = Records(dir.Read("demo/USER.PRG"), L);
  ASSERT_FALSE(prg.empty());
  EXPECT_TRUE(SameUser(prg.back(), marked));
}

}  // namespace
}  // namespace tav
