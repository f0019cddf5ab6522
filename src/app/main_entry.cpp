#include "app/main_entry.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <optional>

#include "app/batch_runs.h"
#include "app/description_mode.h"
#include "app/messages.h"
#include "browser/browser_entry.h"
#include "browser/field_edit_mode.h"
#include "maintenance/log.h"
#include "maintenance/purge.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "screen/colors.h"
#include "startup/command_line.h"
#include "startup/config.h"
#include "startup/host_files.h"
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

// The command line's effects on the App; the rest of it is returned for the
// later steps. The usage text and refusals end the process here.
CommandLine ReadCommandLine(App& app, const ProcessEnv& env) {
  // Path values keep bytes that CP437 cannot hold, for opening.
  std::vector<std::string> args;
  for (const std::string& a : env.args) args.push_back(cp437::ArgFromUtf8(a));
  ParseResult parsed =
      ParseCommandLine(args, [](std::string_view p) { return fs::FileExists(p); },
                       [](std::string_view p) { return fs::NamesExistingPath(p); });
  if (parsed.action == CommandAction::kUsage) {
    ShowUsageText(app.out);
    throw ExitProgram{0};
  }
  if (parsed.action == CommandAction::kRefuse) {
    app.out.SetFg(kPlainFg);
    app.out.Write(parsed.message);
    app.out.Flush();
    throw ExitProgram{parsed.exitCode};
  }
  const CommandLine& cl = parsed.cl;
  app.startup.cfgPath = cl.cfgPath;
  app.startup.purgeBatch = cl.purgeBatch;
  app.startup.sortBatch = cl.sortBatch;
  // The /s keys go straight to the store: a primary key means the batch sort,
  // so no screen ever shows a view without its order.
  app.store.sortPrimary = cl.sortPrimary;
  app.store.sortSecondary = cl.sortSecondary;
  if (cl.monoSwitch) app.cfg.colorScheme = 0;
  return parsed.cl;
}

// The program's own files in the current directory.
void LocateOwnFiles(StartupState& st) {
  if (st.cfgPath.empty() && fs::FileExists("TAV.CFG")) st.cfgPath = "TAV.CFG";
  if (fs::FileExists("TAV.HLP")) st.helpPath = "TAV.HLP";
}

// The parameter file: /m, else COR.PRM here, else $CORVINA; opened and its
// header checked. Messages show its path upper-cased; it is looked up as
// spelled.
PrmFile OpenParameterFile(App& app, const ProcessEnv& env, const CommandLine& cl) {
  std::string prmPath = cl.prmPath;
  if (prmPath.empty()) {
    if (fs::FileExists("COR.PRM")) {
      prmPath = "COR.PRM";
    } else if (env.getenv) {
      if (std::optional<std::string> v = env.getenv("CORVINA"))
        prmPath = cp437::ArgFromUtf8(*v);
    }
  }
  if (prmPath.empty())
    Refuse(app.out,
           std::string("  Environment 'CORVINA' was not found!  Use the /? command\n"
                       "  switch for additional options.") +
               app.cfg.soundChar + "\n",
           0);
  const std::string shown = cp437::ShownName(UpperAscii(prmPath));
  RequireFile(app.out, prmPath, shown);
  PrmFile prm(prmPath);
  if (!prm.SignatureOk())
    Refuse(app.out, "  " + shown + " is not a valid Corvina .PRM file!\a\n", 0);
  return prm;
}

// The user file's base: /u, else USER.BBS here, else the host's, preferring
// a file of that name in the current directory.
void LocateUserFile(App& app, const PrmFile& prm, const CommandLine& cl) {
  std::string base = cl.base;
  if (base.empty()) {
    if (fs::FileExists("USER.BBS")) {
      base = "USER";
    } else {
      ReadPrmUserBase(prm, app.host);
      base = app.host.userFileBase;
      const size_t separator = base.find_last_of("\\/");
      if (separator != std::string::npos && fs::FileExists(base.substr(separator + 1) + ".BBS"))
        base.erase(0, separator + 1);
    }
  }
  app.store.base = base;
}

// Default paths, the tag directory and the message-area file; the user file
// must exist (a /u path is shown upper-cased).
void LocateHostFiles(App& app, const PrmFile& prm, const CommandLine& cl) {
  StartupState& st = app.startup;
  if (st.cfgPath.empty()) st.cfgPath = app.host.systemPath + "TAV.CFG";
  if (st.helpPath.empty()) {
    st.helpPath = app.host.systemPath + "TAV.HLP";
    // The BBS ships no help file of ours: an installed tav brings a default
    // one, used when neither here nor the system path has one.
    const std::string installed = cp437::ArgFromUtf8(StartupState::kInstalledHelpPath);
    if (!fs::FileExists(st.helpPath) && fs::FileExists(installed)) st.helpPath = installed;
  }
  ReadPrmPaths(prm, app.host);
  app.store.userPath = app.store.base + ".BBS";
  if (!fs::FileExists(app.store.userPath))
    Refuse(app.out,
           "  \"" + (cl.baseGiven ? cp437::ShownName(UpperAscii(app.store.userPath)) : app.store.userPath) +
               "\" not found!  Run 'Cor -U' to create it." +
               app.cfg.soundChar + "\n",
           0);
}

// Protocols, languages, the archivers.
void LoadHostTables(App& app, const PrmFile& prm) {
  ReadPrmTables(prm, app.host, app.tables);
  RequireFile(app.out, app.host.archiverFile);
  LoadArchivers(app.host.archiverFile, app.tables);
}

// The configuration; without a scheme from it or /b, Color2.
void LoadSettings(App& app) {
  if (fs::FileExists(app.startup.cfgPath)) LoadConfig(app.cfg, app.startup.cfgPath);
  if (app.cfg.colorScheme == -1) app.cfg.colorScheme = 2;
}

void LoadClasses(App& app) {
  RequireFile(app.out, app.host.accessFile);
  LoadAccessClasses(app.host.accessFile, app.tables, app.cfg);
}

// The record to start on, clamped to the file.
void OpenStartRecord(UserStore& store, const CommandLine& cl) {
  store.currentRecord = std::max(0, std::min(cl.startRecord, store.highestRecord));
  ReadRecord(store, store.currentRecord);
}

// A purge stopped between replacing the user file and the description file
// left the new description file (.E$$) beside the user file it belongs to:
// it goes in place before anything reads a description. While a node is on
// line or another tav is busy it stays for a later start or purge.
void RepairInterruptedPurge(const App& app) {
  if (!fs::FileExists(app.store.base + ".BBS")) return;
  maint::RepairInterruptedPurge(app.store.base, app.host.systemPath);
}

// The start-up steps in their order. Returns the exit code when the run ends
// in a batch run, nullopt for the interactive start. Refusals throw
// ExitProgram.
std::optional<int> StartUp(App& app, const ProcessEnv& env) {
  // The start values (no scheme yet, the bell, passwords hidden) are
  // ConfigSettings' own.
  FillFixedTables(app.tables);
  const CommandLine cl = ReadCommandLine(app, env);
  // A batch run (/a, /p, /s) takes its handlers before the first file it
  // may change, the repair below: a termination signal then never cuts a
  // replace, and the run ends with exit code 1 where stopping leaves every
  // file whole.
  if (!cl.lastCallerName.empty() || app.startup.purgeBatch || app.startup.sortBatch)
    sig::PrepareBatchRun();
  LocateOwnFiles(app.startup);
  // The parameter file stays open for the look-ups up to the host tables.
  PrmFile prm = OpenParameterFile(app, env, cl);
  ReadPrmBasics(prm, app.host);
  LocateUserFile(app, prm, cl);
  RepairInterruptedPurge(app);
  if (!cl.lastCallerName.empty()) {
    // A termination signal waits for the description to be stored, then
    // ends the run with 1 all the same.
    const int code = RunDescriptionMode(app, cl);
    return code == 0 && TerminationRequested() ? 1 : code;
  }
  LocateHostFiles(app, prm, cl);
  LoadHostTables(app, prm);
  prm.Close();
  LoadSettings(app);
  LoadClasses(app);
  ApplyColorScheme(app);
  app.store.highestRecord = CountRecords(app.store, app.store.userPath);
  if (app.startup.purgeBatch) return RunBatchPurge(app);
  if (app.startup.sortBatch) return RunBatchSort(app);
  OpenStartRecord(app.store, cl);
  return std::nullopt;
}

// Where a run ends, the console is left in its plain colour.
int EndRun(BatchConsole& out, int code) {
  out.SetFg(kPlainFg);
  out.Flush();
  return code;
}

}  // namespace

void ShowLogFailure(BatchConsole& out, int textFg, const std::string& path) {
  out.ClearScreen();
  out.SetFg(textFg);
  out.Line();
  out.Write("  Error with '" + path + "', valid path/name?\a\n");
  out.Flush();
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
  } catch (const maint::LogFailure& f) {
    // The session ends: the text must stay readable after it.
    term->Restore();
    ShowLogFailure(io.out, app.colors.textFg, f.path);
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
    // Before anything of the command line is acted on or a host file read.
    if (AsksForVersion(env.args)) {
      ShowVersion(io.out);
      return EndRun(io.out, 0);
    }
    if (std::optional<int> ended = StartUp(app, env)) return EndRun(io.out, *ended);
    return EndRun(io.out, io.interactive ? io.interactive(app) : RunInteractive(app, io));
  } catch (const ExitProgram& e) {
    return EndRun(io.out, e.code);
  } catch (const BadUserFile& b) {
    Announce(io.out, kPlainFg, "  " + b.message + app.cfg.soundChar + "\n");
    return 1;
  } catch (const DescriptionNotStored& d) {
    // Shown only now, after the terminal was restored, so it stays readable.
    Announce(io.out, kDescriptionErrorFg, d.message + "\n");
    return 1;
  } catch (const maint::LogFailure& f) {
    ShowLogFailure(io.out, app.colors.textFg, f.path);
    return EndRun(io.out, 1);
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
  // The detail is program text (CP437) that may quote a host path: it gets
  // the console's conversion, so no byte of it reaches the terminal as a
  // control character.
  TavIo io{out, clock,
           [](const std::string& what) { std::cerr << "tav: " << cp437::ToUtf8(what) << "\n"; }, {}};
  const int code = RunTav(ProcessEnv::FromMain(argc, argv), io);
  out.Flush();
  return code;
}

}  // namespace tav
