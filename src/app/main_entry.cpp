#include "app/main_entry.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <optional>

#include "app/description_mode.h"
#include "app/export.h"
#include "app/messages.h"
#include "app/purge_batch.h"
#include "app/purge_preview.h"
#include "app/sort_batch.h"
#include "browser/browser_entry.h"
#include "maintenance/last_read.h"
#include "maintenance/log.h"
#include "maintenance/preflight.h"
#include "maintenance/purge.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/identity.h"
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
// The command line as the parser reads it; path values keep bytes that
// CP437 cannot hold, for opening.
ParseResult ParseProcessArgs(const ProcessEnv& env) {
  std::vector<std::string> args;
  for (const std::string& a : env.args) args.push_back(cp437::ArgFromUtf8(a));
  return ParseCommandLine(args, [](std::string_view p) { return fs::FileExists(p); },
                          [](std::string_view p) { return fs::NamesExistingPath(p); });
}

CommandLine ReadCommandLine(App& app, const ProcessEnv& env, const TavIo& io) {
  ParseResult parsed = ParseProcessArgs(env);
  if (parsed.action == CommandAction::kUsage) {
    ShowUsageText(app.out);
    throw ProgramEnd{.exitCode = 0};
  }
  if (parsed.action == CommandAction::kWrongUse) {
    // On standard error, like any tool's: nothing was opened and nothing
    // reaches standard output.
    if (io.diagnostic) {
      io.diagnostic(parsed.message);
      io.diagnostic(kUsageHint);
    }
    throw ProgramEnd{.exitCode = parsed.exitCode};
  }
  if (parsed.action == CommandAction::kRefuse) {
    app.out.SetFg(kPlainFg);
    app.out.Write(parsed.message);
    app.out.Flush();
    throw ProgramEnd{.exitCode = parsed.exitCode};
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
// spelled. `prmPath` gets the path it was opened by.
PrmFile OpenParameterFile(App& app, const ProcessEnv& env, const CommandLine& cl,
                          std::string& prmPath) {
  prmPath = cl.prmPath;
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
           std::string("  Environment 'CORVINA' was not found!  Use the /? command") + kNextLine +
               "  switch for additional options." +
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

// What an interrupted purge, sorted save or restore move left is put right
// before anything reads a record or a description: a purge stopped before
// its replace undone, one stopped after it finished, a restore move
// completed or undone (maintenance/journal.h). Each leftover put in place
// or removed is said on standard error and logged. While a node is on line
// or another tav is busy it all stays for a later start or run. A log that
// cannot be written does not stop the start: the repair is done, and said.
void RepairInterruptedPurge(const App& app, const TavIo& io) {
  if (!fs::FileExists(app.store.base + ".BBS")) return;
  maint::RepairContext ctx;
  ctx.logPath = maint::ConfiguredLogPath(app.cfg);
  ctx.clock = &app.clock;
  ctx.say = io.diagnostic;
  try {
    maint::RepairInterruptedPurge(app.store.base, app.host.systemPath, ctx);
  } catch (const maint::LogFailure& f) {
    if (io.diagnostic)
      io.diagnostic(f.path + " could not be written: the repair is not logged.");
  }
}

// How the run stands to root, from the step that takes the BBS account's
// identity on.
struct RunIdentity {
  bool startedAsRoot = false;
  bool staysRoot = false;  // root, on files root owns: only where root alone writes
  uint32_t uid = 0;        // the account the run acts as
};

// The file whose owner the run acts as: the user file, or for /a (which
// never looks for the user file) the node's last-caller file.
std::string OwnedFile(const App& app, const CommandLine& cl) {
  return cl.lastCallerName.empty() ? app.store.base + ".BBS"
                                   : app.host.systemPath + cl.lastCallerName;
}

// Run as root, tav works as the account that owns the BBS's files, from
// here to the end of the run and with no way back: that account may plant
// names in its directories, and root must never write through them. Nothing
// has been opened for writing yet. On files root owns the run stays root,
// to be judged by RefuseWhereOthersWrite before it writes. In every run the
// directories of the files it rewrites are resolved now, as the account it
// acts as, and what it creates gets the owned file's owner, group and
// permission bits.
RunIdentity TakeAccountIdentity(const App& app, const CommandLine& cl) {
  fs::ForgetRunSettings();  // nothing of an earlier run in this process
  RunIdentity id;
  const std::string owned = OwnedFile(app, cl);
  const std::optional<fs::FileOwnership> owner = ident::OwnerOfName(owned);
  if (ident::RunningAsRoot()) {
    id.startedAsRoot = true;
    if (owner && owner->uid != 0) {
      ident::BecomeAccount(owner->uid, owner->gid);
      id.uid = owner->uid;
    } else {
      id.staysRoot = true;
    }
  }
  if (cl.lastCallerName.empty()) {
    for (const char* ext : {".BBS", ".EXT", ".PRG"}) fs::PinDirectoryOf(app.store.base + ext);
  } else {
    fs::PinDirectoryOf(owned);
    fs::PinDirectoryOf(DescriptionPath(app.store));
  }
  if (owner) fs::SetCreatedFileOwnership({owner->uid, owner->gid, owner->mode & 0666});
  return id;
}

// A path root judges before it works there as root.
struct Judged {
  std::string hostPath;
  ident::PathUse use;
};

// Staying root is only safe where no other account can change a name: the
// first path that fails ends the run before anything is written.
void RefuseWhereOthersWrite(const App& app, const std::vector<Judged>& paths) {
  for (const Judged& p : paths) {
    if (p.hostPath.empty()) continue;
    if (const std::optional<std::string> open = ident::OthersCanChange(p.hostPath, p.use))
      Refuse(app.out,
             "  \"" + cp437::ShownName(*open) +
                 "\" can be written by other accounts than root," + kNextLine +
                 "  so tav does not work there as root: run tav as the BBS's user." +
                 app.cfg.soundChar + "\n",
             1);
  }
}

// What a run as root reads that names paths, and the directories its
// user file and companions are rewritten in. `prmPath` is the parameter
// file's.
std::vector<Judged> HostFilesToJudge(const App& app, const std::string& prmPath) {
  using ident::PathUse;
  const std::string& base = app.store.base;
  return {{prmPath, PathUse::kReadFile},
          {app.startup.cfgPath, PathUse::kReadFile},
          {app.host.messageAreaFile, PathUse::kReadFile},
          {base + ".BBS", PathUse::kFilesBeside},
          {base + ".EXT", PathUse::kFilesBeside},
          {base + ".PRG", PathUse::kFilesBeside},
          {app.host.tagDirectory, PathUse::kDirectory}};
}

// The log TAV.CFG names and the last-read file of every message area: read
// only once the files naming them passed.
std::vector<Judged> WrittenFilesToJudge(const App& app) {
  std::vector<Judged> out = {{maint::ConfiguredLogPath(app.cfg), ident::PathUse::kFilesBeside}};
  for (maint::LastReadTarget& f : maint::LastReadFilesOf(app.host.messageAreaFile))
    out.push_back({std::move(f.path), ident::PathUse::kFilesBeside});
  return out;
}

// /a as root reads its description only from a file of root's or of the
// account the run acts as: another account's file (or link) could hand
// the run a file that account may not read itself.
void RefuseForeignDescriptionSource(const App& app, const CommandLine& cl, const RunIdentity& id) {
  const std::optional<fs::FileOwnership> owner = ident::OwnerOfName(cl.descSource);
  if (!owner || owner->uid == 0 || owner->uid == id.uid) return;
  Refuse(app.out,
         "  \"" + cp437::ShownName(cl.descSource) +
             "\" belongs to another account than the last-caller file's," + kNextLine +
             "  so no description is taken from it." +
             app.cfg.soundChar + "\n",
         1);
}

// The start-up steps in their order. Returns the exit code when the run ends
// in a batch run, nullopt for the interactive start. Refusals throw
// ProgramEnd.
std::optional<int> StartUpSteps(App& app, const ProcessEnv& env, const TavIo& io,
                                const CommandLine& cl);

std::optional<int> StartUp(App& app, const ProcessEnv& env, const TavIo& io) {
  // The start values (no scheme yet, the bell, passwords hidden) are
  // ConfigSettings' own.
  FillFixedTables(app.tables);
  const CommandLine cl = ReadCommandLine(app, env, io);
  if (cl.exportFormat.empty()) return StartUpSteps(app, env, io, cl);
  // An export that ends at a start-up refusal wrote no data: it fails, so
  // a script that keeps its output can tell it from an empty user base.
  try {
    return StartUpSteps(app, env, io, cl);
  } catch (ProgramEnd& end) {
    if (end.exitCode == 0) end.exitCode = 1;
    throw;
  }
}

std::optional<int> StartUpSteps(App& app, const ProcessEnv& env, const TavIo& io,
                                const CommandLine& cl) {
  // The runs that only read (the purge preview, the export) take the
  // files as they stand: nothing is repaired before them.
  const bool onlyReads = cl.dryRun || !cl.exportFormat.empty();
  // A batch run (/a, /p, /s) takes its handlers before the first file it
  // may change, the repair below: a termination signal then never cuts a
  // replace, and the run ends with exit code 1 where stopping leaves every
  // file whole. The reading runs take them too: a signal or a closed pipe
  // ends them with exit code 1.
  if (!cl.lastCallerName.empty() || app.startup.purgeBatch || app.startup.sortBatch || onlyReads)
    sig::PrepareBatchRun();
  LocateOwnFiles(app.startup);
  // The parameter file stays open for the look-ups up to the host tables.
  std::string prmPath;
  PrmFile prm = OpenParameterFile(app, env, cl, prmPath);
  ReadPrmBasics(prm, app.host);
  LocateUserFile(app, prm, cl);
  const RunIdentity id = TakeAccountIdentity(app, cl);
  if (!cl.lastCallerName.empty()) {
    if (id.staysRoot)
      RefuseWhereOthersWrite(app, {{prmPath, ident::PathUse::kReadFile},
                                   {OwnedFile(app, cl), ident::PathUse::kFilesBeside},
                                   {DescriptionPath(app.store), ident::PathUse::kFilesBeside}});
    if (id.startedAsRoot) RefuseForeignDescriptionSource(app, cl, id);
    RepairInterruptedPurge(app, io);
    // A termination signal waits for the description to be stored, then
    // ends the run with 1 all the same.
    const int code = RunDescriptionMode(app, cl);
    return code == 0 && TerminationRequested() ? 1 : code;
  }
  LocateHostFiles(app, prm, cl);
  if (id.staysRoot) RefuseWhereOthersWrite(app, HostFilesToJudge(app, prmPath));
  LoadHostTables(app, prm);
  prm.Close();
  LoadSettings(app);
  LoadClasses(app);
  ApplyColorScheme(app);
  if (id.staysRoot) RefuseWhereOthersWrite(app, WrittenFilesToJudge(app));
  // The export: its engine is app/export.h's.
  if (!cl.exportFormat.empty()) return RunExport(app, cl.exportFormat, cl.withPasswords);
  if (cl.dryRun) return RunPurgePreview(app, io.diagnostic ? io.diagnostic : [](const std::string&) {});
  // Before anything reads a record or a description; as root only once
  // the run may write.
  RepairInterruptedPurge(app, io);
  app.store.highestRecord = CountRecords(app.store, app.store.userPath);
  if (app.startup.purgeBatch) return RunPurgeBatch(app);
  if (app.startup.sortBatch)
    return RunSortBatch(app, app.store.sortPrimary, app.store.sortSecondary);
  OpenStartRecord(app.store, cl);
  return std::nullopt;
}

// Where a run ends, the console is left in its plain colour.
int EndRun(BatchConsole& out, int code) {
  out.SetFg(kPlainFg);
  out.Flush();
  return code;
}

// Every way out that is not a plain return: the end written as it says (in
// the colours and with the sound setting the start-up loaded), and its code.
int End(const TavIo& io, const App& app, const ProgramEnd& end) {
  if (end.detail && io.diagnostic) io.diagnostic(*end.detail);
  ShowEnd(io.out, end, app.colors.textFg, app.cfg.soundChar);
  return EndRun(io.out, end.exitCode);
}

}  // namespace

int RunInteractive(App& started, TavIo& io) {
  if (!Terminal::Available())
    Refuse(io.out,
           std::string("  The record screen needs a terminal: standard input and output") +
               kNextLine + "  must both be one.  Batch runs (/p, /s and /a) work without." +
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
    // The session ends: the text must stay readable after it. It is in the
    // colours of the session, whose scheme may have changed since the start.
    term->Restore();
    ShowEnd(io.out, f, app.colors.textFg, app.cfg.soundChar);
    return f.exitCode;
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
  try {
    // Before anything of the command line is acted on or a host file read.
    if (AsksForVersion(env.args)) {
      ShowVersion(io.out);
      return EndRun(io.out, 0);
    }
    if (std::optional<int> ended = StartUp(app, env, io)) return EndRun(io.out, *ended);
    return EndRun(io.out, io.interactive ? io.interactive(app) : RunInteractive(app, io));
  } catch (const ProgramEnd& end) {
    // Written only now, after the terminal was given back, so it stays
    // readable.
    return End(io, app, end);
  } catch (const std::bad_alloc&) {
    return End(io, app, Failure(Fail::kInternal, "out of memory"));
  } catch (const std::exception& e) {
    return End(io, app, Failure(Fail::kInternal, e.what()));
  }
}

int MainEntry(int argc, char** argv) {
  const ProcessEnv env = ProcessEnv::FromMain(argc, argv);
  // An export's standard output is its data: its messages go to standard
  // error.
  const ParseResult parsed = ParseProcessArgs(env);
  StdoutConsole out(parsed.action == CommandAction::kRun && !parsed.cl.exportFormat.empty());
  SystemClock clock;
  // The detail is program text (CP437) that may quote a host path: it gets
  // the console's conversion, so no byte of it reaches the terminal as a
  // control character.
  TavIo io{out, clock,
           [](const std::string& what) { std::cerr << "tav: " << cp437::ToUtf8(what) << "\n"; }, {}};
  const int code = RunTav(env, io);
  out.Flush();
  return code;
}

}  // namespace tav
