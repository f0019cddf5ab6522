#include "app/messages.h"

#include <string>

#include "platform/cp437.h"
#include "platform/errors.h"
#include "startup/startup_state.h"

namespace tav {

namespace {

// Pads to 54 bytes and cuts anything longer, so a credit line must fit to appear whole.
std::string Fit54(std::string s) {
  s.resize(54, ' ');
  return s;
}

}  // namespace

void Announce(BatchConsole& out, int fg, std::string_view text) {
  out.SetFg(fg);
  out.Line();
  for (size_t next; (next = text.find(kNextLine)) != std::string_view::npos;) {
    out.Line(text.substr(0, next));
    text.remove_prefix(next + kNextLine.size());
  }
  out.Write(text);
  if (fg != kPlainFg) out.SetFg(kPlainFg);
  out.Flush();
}

void Refuse(BatchConsole& out, std::string_view text, int code) {
  Announce(out, kPlainFg, text);
  throw ProgramEnd{.exitCode = code};
}

void ShowEnd(BatchConsole& out, const ProgramEnd& end, int schemeTextFg, char soundChar) {
  if (end.text.empty()) return;
  if (end.clearsScreen) out.ClearScreen();
  std::string text = end.text;
  if (end.sound) text += soundChar;
  Announce(out, end.fg == kSchemeTextFg ? schemeTextFg : end.fg, text + "\n");
}

// Prints six lines, counting the empty first and last; the purge display places its list window by
// that number.
void ShowBanner(BatchConsole& out) {
  out.SetFg(kBannerFg);
  out.Line();
  out.Line("         TAV ∙ *Corvina User Editor ∙ "_cp + StartupState::kVersion +
           std::string(9, ' '));
  out.Line(Fit54("   Edits, searches and lists the records of the BBS's"));
  out.Line(Fit54("   user file; purges, sorts and restores users, alone"));
  out.Line(Fit54("   or unattended from batch files and BBS events."));
  out.Line();
}

void ShowUsageText(BatchConsole& out) {
  ShowBanner(out);
  out.SetFg(kBannerFg);
  out.Line(" Switch:   Purpose/Usage:");
  out.SetFg(kRuleFg);
  out.Line(" ────────  ───────────────────────────────────────────"_cp);
  out.SetFg(kListFg);
  static const char* const kLines[] = {
      "  /h or ?  Command line help, what you're seeing now.",
      "   /a##    Add description to LastUs##.BBS file.",
      "           Example: /a01 TEXTFILE.DES",
      "    /b     Mono (BW) color switch, default is color.",
      "    /c     [Path]file name to configuration file.",
      "           Example:  /cC:\\Cor\\Tav\\Tav.Cfg",
      "   /g###   Go to user ###.",
      "    /m     [Path]file name to COR.PRM file, default is",
      "           the CORVINA environment variable or current",
      "           path.  Example:  /mC:\\Cor\\Cor.Prm",
      "    /p     Purge the user base.",
      "  /sm[s]   Sort user file, see docs for m and s values.",
      "    /u     [Path]file name to 'USER.BBS' file, default",
      "           is from the Cor.Prm file or current path.",
      "           Example:  /uC:\\Cor\\User.Bbs",
      "  --help   This text, as /h.",
      " --version Tav's version number.",
      " --dry-run With /p (or -n): what the purge would do,",
      "           nothing changed.",
      "  --export csv|json: every user on standard output.",
      "  --with-passwords  With --export: passwords too.",
      "           The /s letters: see the manual page, tav(1).",
  };
  for (const char* l : kLines) out.Line(l);
  out.SetFg(kPlainFg);
  out.Flush();
}

void ShowVersion(BatchConsole& out) {
  out.Line(std::string("tav ") + StartupState::kVersionNumber);
  out.Flush();
}

}  // namespace tav
