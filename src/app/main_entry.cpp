#include "app/main_entry.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <new>

#include "browser/browser_entry.h"
#include "browser/field_edit_mode.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "screen/colors.h"
#include "startup/command_line.h"
#include "startup/config.h"
#include "startup/description_lines.h"
#include "startup/host_files.h"
#include "userfile/description.h"
#include "userfile/user_store.h"

namespace tav {

namespace {

// Start-up runs before any terminal exists: its App gets an in-memory
// console and a keyboard that never has a key.
class NoKeyboard : public Keyboard {
 public:
  std::string Poll() override { return ""; }
  bool KeyPending() override { return false; }
};

constexpr int kBannerFg = 10, kRuleFg = 13, kListFg = 14, kPlainFg = 7, kFailureFg = 12;
constexpr int kDescriptionErrorFg = 14;  // yellow

// A message for the batch console: an empty line, then the lines given
// (CP437) in `fg`; the colour is plain again when the output is flushed.
void Announce(BatchConsole& out, int fg, std::string_view text) {
  out.SetFg(fg);
  out.Line();
  out.Write(text);
  if (fg != kPlainFg) out.SetFg(kPlainFg);
  out.Flush();
}

// A start-up message (see Announce); the process ends with `code`.
[[noreturn]] void Refuse(BatchConsole& out, std::string_view text, int code) {
  Announce(out, kPlainFg, text);
  throw ExitProgram{code};
}

// /a: the record in the node's last-caller file gets the description read
// from the text file; the record goes back to record 0 of that file.
[[noreturn]] void DescriptionMode(App& app, const CommandLine& cl) {
  UserStore& s = app.store;
  const std::string lastCaller = app.host.systemPath + cl.lastCallerName;
  if (!fs::Exists(lastCaller)) throw ExitProgram{1};
  s.userPath = lastCaller;
  s.currentRecord = 0;
  ReadRecord(s, 0);
  std::vector<std::string> lines = fs::ReadTextLines(cl.descSource);
  const std::string text = JoinDescription(WrapDescription(lines));
  std::string why;
  if (!AddDescription(s, text, &why)) {
    // Nothing was stored, so the record is left as it was (its old
    // ExtOffset), and the run says so instead of ending as a success.
    if (why.empty()) why = "the description file could not be written";
    Refuse(app.out, "  Description not added: " + why + "\a\n", 1);
  }
  WriteRecord(s);
  throw ExitProgram{0};
}

[[noreturn]] void NotInThisBuild(BatchConsole& out, std::string_view what) {
  Refuse(out, "  " + std::string(what) + " is not in this build yet.\a\n", 1);
}

// Start-up steps 1 to 18 and the record step 19 starts on. Returns for the
// interactive start; every other end throws ExitProgram.
void StartUp(App& app, const ProcessEnv& env) {
  BatchConsole& out = app.out;
  StartupState& st = app.startup;
  ConfigSettings& cfg = app.cfg;
  UserStore& store = app.store;

  // 1. Fixed tables; the start values (no scheme yet, the bell, passwords
  // hidden) are ConfigSettings' own.
  FillFixedTables(app.tables);

  // 3. The command line.
  std::vector<std::string> args;
  for (const std::string& a : env.args) args.push_back(cp437::FromUtf8(a));
  ParseResult parsed = ParseCommandLine(args, [](std::string_view p) { return fs::Exists(p); });
  if (parsed.action == CommandAction::kUsage) {
    ShowUsageText(out);
    throw ExitProgram{0};
  }
  if (parsed.action == CommandAction::kRefuse) {
    out.SetFg(kPlainFg);
    out.Write(parsed.message);
    out.Flush();
    throw ExitProgram{parsed.exitCode};
  }
  const CommandLine& cl = parsed.cl;
  st.cfgPath = cl.cfgPath;
  st.purgeBatch = cl.purgeBatch;
  st.sortBatch = cl.sortBatch;
  // The /s keys go straight to the store: a primary key means the batch sort
  // (step 18), so no screen ever shows a view without its order.
  store.sortPrimary = cl.sortPrimary;
  store.sortSecondary = cl.sortSecondary;
  if (cl.monoSwitch) cfg.colorScheme = 0;
  std::string prmPath = cl.prmPath;
  std::string base = cl.base;

  // 4.-6. The program's own files and the parameter file.
  if (st.cfgPath.empty() && fs::Exists("TAV.CFG")) st.cfgPath = "TAV.CFG";
  if (fs::Exists("TAV.HLP")) st.helpPath = "TAV.HLP";
  if (prmPath.empty()) {
    if (fs::Exists("COR.PRM")) {
      prmPath = "COR.PRM";
    } else if (env.getenv) {
      if (std::optional<std::string> v = env.getenv("CORVINA"))
        prmPath = UpperAscii(cp437::FromUtf8(*v));
    }
  }
  if (prmPath.empty())
    Refuse(out,
           std::string("  Environment 'CORVINA' was not found!  Use the /? command\n"
                       "  switch for additional options.") +
               cfg.soundChar + "\n",
           0);

  // 7. The parameter file and its header.
  RequireFile(out, prmPath);
  PrmFile prm(prmPath);
  if (!prm.SignatureOk())
    Refuse(out, "  " + prmPath + " is not a valid Corvina .PRM file!\a\n", 0);

  // 8. Host values for new records and the system path.
  ReadPrmBasics(prm, app.host);

  // 9. The user file: /u, else USER.BBS here, else the host's, preferring a
  // file of that name in the current directory.
  if (base.empty()) {
    if (fs::Exists("USER.BBS")) {
      base = "USER";
    } else {
      ReadPrmUserBase(prm, app.host);
      base = app.host.userFileBase;
      const size_t separator = base.find_last_of("\\/");
      if (separator != std::string::npos && fs::Exists(base.substr(separator + 1) + ".BBS"))
        base.erase(0, separator + 1);
    }
  }
  store.base = base;

  // 10. Description mode ends the process.
  if (!cl.lastCallerName.empty()) DescriptionMode(app, cl);

  // 11. Default paths, the tag directory and the message-area file, the user file.
  if (st.cfgPath.empty()) st.cfgPath = app.host.systemPath + "TAV.CFG";
  if (st.helpPath.empty()) st.helpPath = app.host.systemPath + "TAV.HLP";
  ReadPrmPaths(prm, app.host);
  store.userPath = base + ".BBS";
  if (!fs::Exists(store.userPath))
    Refuse(out,
           "  \"" + store.userPath + "\" not found!  Run 'Cor -U' to create it." +
               cfg.soundChar + "\n",
           0);

  // 12. Protocols, languages, the archivers.
  ReadPrmTables(prm, app.host, app.tables);
  RequireFile(out, app.host.archiverFile);
  LoadArchivers(app.host.archiverFile, app.tables);

  // 13. The configuration.
  if (fs::Exists(st.cfgPath)) LoadConfig(cfg, st.cfgPath);
  if (cfg.colorScheme == -1) cfg.colorScheme = 2;

  // 14. The access classes.
  RequireFile(out, app.host.accessFile);
  LoadAccessClasses(app.host.accessFile, app.tables, cfg);

  // 15. Colours.
  ApplyColorScheme(app);

  // 16. The records.
  store.highestRecord = CountRecords(store, store.userPath);

  // 17., 18. The batch runs.
  if (st.purgeBatch) NotInThisBuild(out, "The unattended purge (/p)");
  if (st.sortBatch) NotInThisBuild(out, "The unattended sort (/s)");

  // 19. The record to start on, clamped to the file.
  store.currentRecord = std::max(0, std::min(cl.startRecord, store.highestRecord));
  ReadRecord(store, store.currentRecord);
}

std::string Fit54(std::string s) {
  s.resize(54, ' ');
  return s;
}

}  // namespace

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
  };
  for (const char* l : kLines) out.Line(l);
  out.SetFg(kPlainFg);
  out.Flush();
}

void PrintFailureLine(BatchConsole& out, int code, char soundChar) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", code < 0 ? 0 : code % 1000);
  Announce(out, kFailureFg,
           std::string("  Exiting with errorlevel 1, error code = P") + digits + "." + soundChar +
               "\n");
}

int RunInteractive(App& started, TavIo& io) {
  if (!Terminal::Available())
    Refuse(io.out,
           std::string("  The record screen needs a terminal: standard input and output\n"
                       "  must both be one.  Batch runs (/a) work without.") +
               started.cfg.soundChar + "\n",
           1);
  std::unique_ptr<Terminal> term = Terminal::Open();
  App app(term->console(), term->keyboard(), io.clock, io.out);
  app.state() = started.state();
  try {
    RunBrowser(app);
  } catch (const Terminated&) {
    // A termination signal ends the session as Quit does, without its
    // question about the settings: the changed record goes to the file
    // first, then the terminal is given back.
    try {
      WriteIfModified(app.store);
    } catch (...) {
      term->Restore();
      throw;
    }
    term->Restore();
    return 1;
  } catch (...) {
    term->Restore();
    throw;
  }
  term->Restore();
  return 0;
}

int RunTav(const ProcessEnv& env, TavIo& io) {
  Console con;
  NoKeyboard kb;
  App app(con, kb, io.clock, io.out);
  auto fail = [&](int code, const std::string& what) {
    if (io.diagnostic) io.diagnostic(what);
    PrintFailureLine(io.out, code, app.cfg.soundChar);
    return 1;
  };
  try {
    StartUp(app, env);
    const int code = io.interactive ? io.interactive(app) : RunInteractive(app, io);
    io.out.SetFg(kPlainFg);  // as every planned end leaves it
    io.out.Flush();
    return code;
  } catch (const ExitProgram& e) {
    io.out.SetFg(kPlainFg);
    io.out.Flush();
    return e.code;
  } catch (const BadUserFile& b) {
    Announce(io.out, kPlainFg, "  " + b.message + app.cfg.soundChar + "\n");
    return 1;
  } catch (const DescriptionNotStored& d) {
    // Shown only now, after the terminal was restored, so it stays readable.
    Announce(io.out, kDescriptionErrorFg, d.message + "\n");
    return 1;
  } catch (const Failure& f) {
    return fail(f.code(), f.what());
  } catch (const std::bad_alloc&) {
    return fail(int(Fail::kInternal), "out of memory");
  } catch (const std::exception& e) {
    return fail(int(Fail::kInternal), e.what());
  }
}

int MainEntry(int argc, char** argv) {
  StdoutConsole out;
  SystemClock clock;
  TavIo io{out, clock, [](const std::string& what) { std::cerr << "tav: " << what << "\n"; }, {}};
  const int code = RunTav(ProcessEnv::FromMain(argc, argv), io);
  out.Flush();
  return code;
}

}  // namespace tav
