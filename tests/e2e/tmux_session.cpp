#include "e2e/tmux_session.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/run_binary.h"

namespace tav::e2e {

namespace fsys = std::filesystem;

namespace {

using fixture::ReadWholeFile;
using fixture::ShellQuote;

std::string UniqueName() {
  std::random_device rd;
  std::mt19937_64 gen(rd());
  std::ostringstream s;
  s << std::hex << gen();
  return s.str();
}

}  // namespace

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool TmuxAvailable() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

std::string SelfPath() { return fsys::read_symlink("/proc/self/exe").string(); }

TmuxSession::TmuxSession(const TempDir& dir, const std::string& script, int cols, int rows)
    : dir_(dir), socket_("tav_e2e_" + UniqueName()) {
  std::string scriptPath = dir_ / "pane.sh";
  {
    std::ofstream f(scriptPath);
    f << "cd " << ShellQuote(dir_.path()) << " || exit 99\n" << script << "\n";
  }
  // No user configuration. The pane ends with its command, so a server left
  // behind by a crashed test goes away by itself.
  Tmux("-f /dev/null new-session -d -s e2e -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
       " " + ShellQuote("sh " + ShellQuote(scriptPath)));
}

TmuxSession::~TmuxSession() { Tmux("kill-server"); }

std::string TmuxSession::Tmux(const std::string& args) {
  std::string out = dir_ / ("tmux_out_" + UniqueName());
  std::string cmd = "LC_ALL=C.UTF-8 tmux -L " + socket_ + " " + args + " >" + ShellQuote(out) + " 2>/dev/null";
  (void)std::system(cmd.c_str());
  std::string text = ReadWholeFile(out);
  std::error_code ec;
  fsys::remove(out, ec);
  return text;
}

std::vector<std::string> TmuxSession::Screen(bool escapes) {
  std::string text = Tmux(std::string("capture-pane -p -N -t e2e") + (escapes ? " -e" : ""));
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  return rows;
}

bool TmuxSession::WaitFor(const std::function<bool(const std::vector<std::string>&)>& pred, int ms,
                          std::vector<std::string>* last) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    std::vector<std::string> s = Screen();
    bool ok = pred(s);
    if (last) *last = s;
    if (ok) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    SleepMs(20);
  }
}

bool TmuxSession::WaitForText(const std::string& text, int ms) {
  return WaitFor(
      [&](const std::vector<std::string>& s) {
        for (const auto& l : s)
          if (l.find(text) != std::string::npos) return true;
        return false;
      },
      ms);
}

void TmuxSession::SendKeys(const std::string& keys) { Tmux("send-keys -t e2e " + keys); }

void TmuxSession::SendLiteral(const std::string& text) { Tmux("send-keys -t e2e -l " + ShellQuote(text)); }

void TmuxSession::SendHex(const std::string& hexBytes) { Tmux("send-keys -t e2e -H " + hexBytes); }

void TmuxSession::Paste(const std::string& text) {
  const std::string file = dir_ / ("paste_" + UniqueName());
  {
    std::ofstream f(file, std::ios::binary);
    f << text;
  }
  // -r keeps line feeds as they are (tmux would make them CRs).
  Tmux("load-buffer -b e2e " + ShellQuote(file));
  Tmux("paste-buffer -p -r -d -b e2e -t e2e");
  std::error_code ec;
  fsys::remove(file, ec);
}

void TmuxSession::Resize(int cols, int rows) {
  Tmux("resize-window -t e2e -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

bool TmuxSession::WaitForFile(const std::string& name, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!dir_.Has(name)) {
    if (std::chrono::steady_clock::now() > end) return false;
    SleepMs(20);
  }
  SleepMs(50);  // let the writer finish
  return true;
}

std::string TmuxSession::Format(const std::string& format) {
  return Tmux("display-message -p -t e2e " + ShellQuote(format));
}

std::string TmuxSession::Dump() {
  std::string s;
  for (const auto& l : Screen()) s += l + "\n";
  return s;
}

std::vector<std::vector<PaneCell>> ParseCells(const std::vector<std::string>& rows) {
  std::vector<std::vector<PaneCell>> out;
  PaneCell pen;  // the attributes carry over from row to row
  for (const std::string& row : rows) {
    std::vector<PaneCell> cells;
    for (size_t i = 0; i < row.size();) {
      if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
        size_t end = row.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
        if (end == std::string::npos) break;
        if (row[end] == 'm') {
          std::vector<int> ps;
          std::string params = row.substr(i + 2, end - i - 2);
          std::istringstream in(params);
          std::string p;
          while (std::getline(in, p, ';')) ps.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
          if (ps.empty()) ps.push_back(0);
          for (size_t k = 0; k < ps.size(); ++k) {
            int v = ps[k];
            if (v == 0) pen = PaneCell{};
            else if (v == 1) pen.bold = true;
            else if (v == 22) pen.bold = false;
            else if (v >= 30 && v <= 37) pen.fg = v - 30;
            else if (v == 39) pen.fg = -1;
            else if (v >= 40 && v <= 47) pen.bg = v - 40;
            else if (v == 49) pen.bg = -1;
            else if (v >= 90 && v <= 97) pen.fg = v - 90 + 8;
            else if (v >= 100 && v <= 107) pen.bg = v - 100 + 8;
            else if ((v == 38 || v == 48) && k + 2 < ps.size() && ps[k + 1] == 5) {
              (v == 38 ? pen.fg : pen.bg) = ps[k + 2];
              k += 2;
            }
          }
        }
        i = end + 1;
        continue;
      }
      size_t len = 1;
      unsigned char b = static_cast<unsigned char>(row[i]);
      if (b >= 0xf0) len = 4;
      else if (b >= 0xe0) len = 3;
      else if (b >= 0xc0) len = 2;
      PaneCell c = pen;
      c.ch = row.substr(i, len);
      cells.push_back(c);
      i += len;
    }
    out.push_back(std::move(cells));
  }
  return out;
}

}  // namespace tav::e2e
