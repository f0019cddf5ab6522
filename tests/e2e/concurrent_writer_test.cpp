// tav in tmux on a demo installation while another process (this test,
// playing the BBS) writes the same user file: a change the BBS made to the
// record being edited survives the write-back, a user the BBS adds shows at
// End, and an edit of a record the file no longer holds is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "e2e/tmux_session.h"
#include "platform/cp437.h"
#include "userfile/user_record.h"

namespace tav {
namespace {

using e2e::TempDir;
using e2e::TmuxSession;

class ConcurrentWriter : public testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    std::string mk = std::string("'") + TAV_DEMO_BINARY + "' '" + (dir_ / "demo") + "' >/dev/null";
    ASSERT_EQ(std::system(mk.c_str()), 0) << "tav-demo failed";
    userFile_ = dir_ / "demo/USER.BBS";
    UserRecord first = Record(0);
    recordLength_ = first.RecLen20() * 20;
    ASSERT_GE(recordLength_, UserRecord::kSize);
    count_ = int(std::filesystem::file_size(userFile_) / uintmax_t(recordLength_));
    ASSERT_GT(count_, 20);
    std::string script = std::string("cd demo\nenv TERM=xterm-256color LC_ALL=C.UTF-8 '") +
                         TAV_BINARY + "' 2>../tav.log\ntouch ../done\nsleep 30\n";
    tmux_ = std::make_unique<TmuxSession>(dir_, script);
    ASSERT_TRUE(WaitScreen([](const TavE2eScreen& s) { return s.At(24, 1, 1) == "└"_cp; }))
        << tmux_->Dump() << dir_.Read("tav.log");
  }
  void TearDown() override { tmux_.reset(); }

  // The screen as CP437 text, read by (row, column) from 1.
  struct TavE2eScreen {
    std::vector<std::string> rows;
    std::string At(int row, int col, int len) const {
      if (int(rows.size()) < row) return "";
      std::string line = cp437::FromUtf8(rows[size_t(row - 1)]);
      if (int(line.size()) < col) return "";
      return line.substr(size_t(col - 1), size_t(len));
    }
  };
  bool WaitScreen(const std::function<bool(const TavE2eScreen&)>& pred, int ms = 15000) {
    return tmux_->WaitFor([&](const std::vector<std::string>& rows) { return pred({rows}); }, ms);
  }
  // Waits for the title row's "Record <n> of <count>".
  bool WaitHeader(int n, int count) {
    char want[64];
    std::snprintf(want, sizeof want, "Record %5d of %5d", n, count);
    return WaitScreen([&](const TavE2eScreen& s) { return s.At(2, 56, 21) == want; });
  }

  // The BBS's side: reads and writes records in place, as another process.
  UserRecord Record(int n) {
    UserRecord r;
    std::ifstream in(userFile_, std::ios::binary);
    in.seekg(std::streamoff(int64_t(n) * recordLength_));
    in.read(reinterpret_cast<char*>(r.bytes.data()), UserRecord::kSize);
    return r;
  }
  void PutRecord(int n, const UserRecord& r) {
    std::fstream io(userFile_, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(std::streamoff(int64_t(n) * recordLength_));
    io.write(reinterpret_cast<const char*>(r.bytes.data()), UserRecord::kSize);
  }
  void AppendRecord(const UserRecord& r) {
    std::string whole(size_t(recordLength_), '\0');
    std::copy(r.bytes.begin(), r.bytes.end(), whole.begin());
    std::ofstream(userFile_, std::ios::binary | std::ios::app) << whole;
  }
  // Sets Nulls of the current record through the N command.
  bool EditNulls(const std::string& value) {
    tmux_->SendLiteral("N" + value);
    tmux_->SendKeys("Enter");
    return WaitScreen([&](const TavE2eScreen& s) { return s.At(5, 71, 4) == value + "  "; });
  }

  TempDir dir_;
  std::string userFile_;
  int recordLength_ = 0;
  int count_ = 0;
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(ConcurrentWriter, ACallCountTheBbsWroteSurvivesAnEditOfNulls) {
  ASSERT_TRUE(WaitHeader(1, count_)) << tmux_->Dump();
  ASSERT_TRUE(EditNulls("77")) << tmux_->Dump();
  // The user calls in while the operator is on the record.
  UserRecord r = Record(0);
  r.SetCallTot(4242);
  PutRecord(0, r);
  tmux_->SendKeys("NPage");
  ASSERT_TRUE(WaitHeader(11, count_)) << tmux_->Dump();
  const UserRecord after = Record(0);
  EXPECT_EQ(after.CallTot(), 4242);
  EXPECT_EQ(after.Nulls(), 77);
}

TEST_F(ConcurrentWriter, AUserTheBbsAddsShowsAtEnd) {
  ASSERT_TRUE(WaitHeader(1, count_)) << tmux_->Dump();
  UserRecord r = Record(0);
  r.SetName("Newcomer From The BBS");
  AppendRecord(r);
  tmux_->SendKeys("End");
  ASSERT_TRUE(WaitHeader(count_ + 1, count_ + 1)) << tmux_->Dump();
  EXPECT_TRUE(WaitScreen([](const TavE2eScreen& s) { return s.At(4, 3, 21) == "Newcomer From The BBS"; }))
      << tmux_->Dump();
}

TEST_F(ConcurrentWriter, AnEditOfARecordCutFromTheFileIsRefused) {
  tmux_->SendKeys("End");
  ASSERT_TRUE(WaitHeader(count_, count_)) << tmux_->Dump();
  ASSERT_TRUE(EditNulls("77")) << tmux_->Dump();
  const int kept = count_ / 2;
  const UserRecord lastKept = Record(kept - 1);
  std::filesystem::resize_file(userFile_, uintmax_t(kept) * uintmax_t(recordLength_));
  tmux_->SendKeys("PPage");
  EXPECT_TRUE(WaitScreen([](const TavE2eScreen& s) {
    return s.At(19, 4, 52).find("Record not saved: the user file has shrunk!") != std::string::npos;
  })) << tmux_->Dump();
  ASSERT_TRUE(WaitHeader(kept, kept)) << tmux_->Dump();
  EXPECT_EQ(std::filesystem::file_size(userFile_), uintmax_t(kept) * uintmax_t(recordLength_));
  EXPECT_EQ(Record(kept - 1).bytes, lastKept.bytes) << "the edit landed on no other record";
}

}  // namespace
}  // namespace tav
