// The Full option end to end, with a stand-in NWPSETUP script: collection, the run of the
// network setup program and how it is found, and the restore that follows.
#include "e2e.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/dosbox_standin.h"
#include "support/without_namespaces.h"

namespace usrdef::testing {
namespace {

constexpr const char* kFullHead =
    "Full Option:\n\n"
    "Now Recording each user's default printer selection in USRDEF.DAT.\n";

constexpr const char* kRestoreHead =
    "Now restoring all .SET files to their default values as stored in USRDEF.DAT\n"
    "If an exact match cannot be found between the user's choice of Default\n"
    "Printer and the printers listed as available in the Printer Selection List,\n"
    "the printer with characteristics most closely resembling the user's choice\n"
    "will be designated as Default Printer.\n\n";

// The last line of a Full run stopped after NWPSETUP ran and before the restore finished.
constexpr const char* kRestoreOwed =
    "Interrupted. The saved defaults are in USRDEF.DAT: run usrdef -s to restore them.\n";

constexpr const char* kRefusedTail = "NWPSETUP: others can change it.";

Printer Sample(const std::string& name, const std::string& prs, const std::string& queue) {
    Printer printer;
    printer.name = name;
    printer.prs = prs;
    printer.netPath = queue;
    printer.top = printer.bottom = printer.left = printer.right = 300;
    printer.date = 0x1B2C;
    printer.time = 0x3D4E;
    return printer;
}

// A script that appends label to the file log when it runs.
std::string Script(const std::string& label, const std::string& log) {
    return "#!/bin/sh\necho '" + label + "' >> '" + log + "'\n";
}

TEST(FullTest, CollectsRunsNwpsetupAndRestores) {
    TempDir dir;
    TempDir bin;  // the only PATH directory, without any NWPSETUP
    Printer printer = Sample("Laser One", "LASER1.PRS", "PRINTQ_0");
    SetupLayout user = LayOutSetupFile({{OtherPacket(0x01, 8), DefaultPacket(printer)}});
    dir.write("WP{JS}.SET", user.bytes);
    // NWPSETUP shows its arguments and one variable of the environment, and keeps a copy of the
    // datafile as it found it.
    dir.write("NWPSETUP",
              "#!/bin/sh\n"
              "/bin/cp USRDEF.DAT seen.dat\n"
              "echo \"NWPSETUP ran with $# arguments, mark $USRDEF_E2E_MARK\"\n",
              0755);

    ProcessResult run = RunUsrdef(dir, {"-f"}, std::nullopt, {{"PATH", bin.path()}, {"USRDEF_E2E_MARK", "42"}});
    EXPECT_EQ(run.exitStatus, 0);
    // Its output follows the collection lines; the cleared window adds no line after a
    // finished one.
    EXPECT_EQ(AfterBanner(run.out), std::string(kFullHead) +
                                        "Default printer for WP{JS}.SET is Laser One\n"
                                        "NWPSETUP ran with 0 arguments, mark 42\n" +
                                        kRestoreHead + "Done.\n");
    Bytes record = DatafileRecordBytes("WP{JS}.SET", user.offsets[0][1], DefaultPrinterBytes(printer));
    EXPECT_EQ(dir.readBytes("seen.dat"), record) << "the datafile is complete before NWPSETUP runs";
    EXPECT_EQ(dir.readBytes("USRDEF.DAT"), record);
    // Without a Selected Printers packet there is nothing to restore from: the file is as it was.
    EXPECT_EQ(dir.readBytes("WP{JS}.SET"), user.bytes);
}

// What Full is for: NWPSETUP gives the user the master user's default, and the run puts the
// user's own printer back.
TEST(FullTest, UserDefaultSurvivesNwpsetup) {
    TempDir dir;
    TempDir bin;
    Printer master = Sample("Master Printer", "MASTER.PRS", "PRINTQ_M");
    Printer mine = Sample("My Printer", "MINE.PRS", "PRINTQ_1");
    auto selected = [](Printer first, Printer second) {
        Bytes entries = EntryBytes(first);
        Bytes more = EntryBytes(second);
        entries.insert(entries.end(), more.begin(), more.end());
        return Packet{kSelectedPrintersPacket, entries, {}};
    };
    Printer mineFlagged = mine;
    mineFlagged.flags = 1;
    SetupLayout before = LayOutSetupFile({{selected(master, mineFlagged), DefaultPacket(mineFlagged)}});

    // After NWPSETUP: the master's printer is the default and flagged, and the user's entry
    // was rewritten with other margins and a new date.
    Printer masterFlagged = master;
    masterFlagged.flags = 1;
    Printer mineUpdated = mine;
    mineUpdated.top = mineUpdated.bottom = mineUpdated.left = mineUpdated.right = 200;
    Printer masterDefault = masterFlagged;
    masterDefault.date = 0x7777;
    SetupLayout after = LayOutSetupFile({{selected(master, mineUpdated), DefaultPacket(masterDefault)}});
    ASSERT_EQ(after.offsets, before.offsets);
    dir.write("WP{JS}.SET", before.bytes);
    dir.write("after.bin", after.bytes);
    dir.write("NWPSETUP", std::string("#!/bin/sh\n/bin/cp after.bin 'WP{JS}.SET'\n"), 0755);

    ProcessResult run = RunUsrdef(dir, {"-F"}, std::nullopt, {{"PATH", bin.path()}});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out), std::string(kFullHead) + "Default printer for WP{JS}.SET is My Printer\n" +
                                        kRestoreHead +
                                        "Successfully updated Default Printer Data for WP{JS}.SET\n"
                                        "Done.\n");

    // The user's entry is flagged again, the master's cleared; the Default Printer packet holds
    // the user's entry as NWPSETUP left it, with the margins 1 and the date and time collected.
    Printer restoredEntry = mineUpdated;
    restoredEntry.flags = 1;
    Printer restoredDefault = restoredEntry;
    restoredDefault.top = restoredDefault.bottom = restoredDefault.left = restoredDefault.right = 1;
    restoredDefault.date = mine.date;
    restoredDefault.time = mine.time;
    SetupLayout want = LayOutSetupFile({{selected(master, restoredEntry), DefaultPacket(restoredDefault)}});
    EXPECT_EQ(dir.readBytes("WP{JS}.SET"), want.bytes);
}

// The datafile is checked again when the restore opens it: one that a user put in place of the
// run's own while NWPSETUP ran is not used, and the run ends as when it could not be opened.
TEST(FullTest, ADatafileReplacedWhileNwpsetupRanIsNotUsed) {
    TempDir dir;
    TempDir bin;
    const Printer mine = Sample("Mine", "MINE.PRS", "PRINTQ_1");
    const Printer planted = Sample("Planted", "PLANT.PRS", "PRINTQ_2");
    Bytes entries = EntryBytes(mine);
    const Bytes more = EntryBytes(planted);
    entries.insert(entries.end(), more.begin(), more.end());
    const Bytes user = LayOutSetupFile({{Packet{kSelectedPrintersPacket, entries, {}}, DefaultPacket(mine)}}).bytes;
    dir.write("WP{JS}.SET", user);
    dir.write("WP{WP}.SET", user);
    Bytes datafile;
    for (const char* name : {"WP{JS}.SET", "WP{WP}.SET"}) {
        const Bytes record = DatafileRecordBytes(name, 0, DefaultPrinterBytes(planted));
        datafile.insert(datafile.end(), record.begin(), record.end());
    }
    dir.write("planted.dat", datafile);
    dir.write(
        "NWPSETUP",
        std::string("#!/bin/sh\n/bin/cp planted.dat new.dat\n/bin/chmod 666 new.dat\n/bin/mv new.dat USRDEF.DAT\n"),
        0755);

    ProcessResult run = RunUsrdef(dir, {"-f"}, std::nullopt, {{"PATH", bin.path()}});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(AfterBanner(run.out), std::string(kFullHead) + "Default printer for WP{JS}.SET is Mine\n" + kRestoreHead +
                                        "Not using USRDEF.DAT: others can change it.\n");
    EXPECT_EQ(dir.readBytes("WP{JS}.SET"), user);
    EXPECT_EQ(dir.readBytes("WP{WP}.SET"), user);
}

// What Full says about NWPSETUP, and the status it ends with; the restore follows in every
// case.  "@" in a line stands for the directory of tools (the stand-in DOSBox).
struct OutcomeCase {
    const char* name;
    const char* file;  // NWPSETUP's name in the current directory, empty for none
    const char* content;
    mode_t mode;
    Environment environment;  // besides PATH (the tools directory) and no display
    const char* lines;        // between the collection and the restore
    int status;
    const char* dosboxLog;  // what the stand-in DOSBox logged, "@" its private directory and "~" the current one
    bool withoutNamespaces = false;  // run where no namespace can be made
};

// Test listings name a case by its name.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTest, SaysWhatBecameOfNwpsetup) {
    const OutcomeCase& c = GetParam();
    TempDir dir;
    TempDir tools;
    tools.write("dosbox", kDosBoxStandIn, 0755);
    tools.write("open-dosbox", kDosBoxStandIn, 0775);
    Printer printer = Sample("P", "P.PRS", "Q");
    SetupLayout user = LayOutSetupFile({{DefaultPacket(printer)}});
    dir.write("WP{JS}.SET", user.bytes);
    if (*c.file != '\0') dir.write(c.file, std::string(c.content), c.mode);

    Environment environment = {{"PATH", tools.path()},
                               {"DISPLAY", std::nullopt},
                               {"WAYLAND_DISPLAY", std::nullopt},
                               {"SDL_VIDEODRIVER", std::nullopt},
                               {"USRDEF_DOSBOX", std::nullopt},
                               {"STANDIN_DOSBOX_LOG", dir.file("dosbox.log")}};
    for (const auto& [name, value] : c.environment) {
        std::optional<std::string> expanded = value;
        if (expanded && expanded->starts_with('@')) expanded = tools.path() + expanded->substr(1);
        environment.emplace_back(name, expanded);
    }
    auto full = [&] { return RunUsrdef(dir, {"-f"}, std::nullopt, environment); };
    ProcessResult run = c.withoutNamespaces ? WithoutNamespaces(full) : full();
    EXPECT_EQ(run.exitStatus, c.status);
    std::string lines = c.lines;
    for (std::size_t at = lines.find('@'); at != std::string::npos; at = lines.find('@', at + tools.path().size()))
        lines.replace(at, 1, tools.path());
    EXPECT_EQ(AfterBanner(run.out),
              std::string(kFullHead) + "Default printer for WP{JS}.SET is P\n" + lines + kRestoreHead + "Done.\n");
    // The collection stays for a later usrdef -s.
    EXPECT_EQ(dir.readBytes("USRDEF.DAT"),
              DatafileRecordBytes("WP{JS}.SET", user.offsets[0][0], DefaultPrinterBytes(printer)));

    std::string log = c.dosboxLog;
    for (std::size_t at = log.find('~'); at != std::string::npos; at = log.find('~', at + dir.path().size()))
        log.replace(at, 1, dir.path());
    EXPECT_EQ(dir.read("dosbox.log").value_or(""), log);
}

constexpr const char* kNotFound = "NWPSETUP was not found in the current directory or on PATH.\n";
constexpr const char* kRunsDosProgram =
    "args: -conf @/dosbox.conf\n"
    "# Written by usrdef to run NWPSETUP.EXE; removed when DOSBox has ended.\n"
    "[sdl]\nfullscreen=false\n[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n"
    "[autoexec]\n@echo off\nmount c \"@/c\"\nc:\nc:\\NWPSETUP.EXE\nexit\n"
    "c: ~, links not followed\n";

const OutcomeCase kOutcomeCases[] = {
    {"NotFound", "", "", 0, {}, kNotFound, 3, ""},
    {"ExitsZero", "NWPSETUP", "#!/bin/sh\nexit 0\n", 0755, {}, "", 0, ""},
    {"ExitsSeven", "NWPSETUP", "#!/bin/sh\nexit 7\n", 0755, {}, "./NWPSETUP ended with status 7.\n", 0, ""},
    {"KillsItself",
     "NWPSETUP",
     "#!/bin/sh\nkill -TERM $$\n",
     0755,
     {},
     "./NWPSETUP was stopped by signal 15.\n",
     0,
     ""},
    {"CannotStart", "NWPSETUP", "no program\n", 0755, {}, "Could not start ./NWPSETUP: Exec format error.\n", 3, ""},
    {"RefusedThenNone",
     "NWPSETUP",
     "#!/bin/sh\nexit 0\n",
     0757,
     {},
     "Not running ./NWPSETUP: others can change it.\nNWPSETUP was not found in the current directory or on PATH.\n",
     3,
     ""},
    {"DosProgramThroughDosBox",
     "NWPSETUP.EXE",
     "exit 0\n",
     0644,
     {{"SDL_VIDEODRIVER", "dummy"}},
     "",
     0,
     kRunsDosProgram},
    {"DosBoxStatusReported",
     "NWPSETUP.EXE",
     "exit 4\n",
     0644,
     {{"DISPLAY", ":0"}},
     "./NWPSETUP.EXE ended with status 4.\n",
     0,
     kRunsDosProgram},
    {"DosBoxCouldFollowLinks",
     "NWPSETUP.COM",
     "exit 0\n",
     0644,
     {{"SDL_VIDEODRIVER", "dummy"}},
     "Cannot run ./NWPSETUP.COM: it is a DOS program and DOSBox could follow links in this directory.\n",
     3,
     "",
     true},
    {"NoDisplay",
     "NWPSETUP.EXE",
     "exit 0\n",
     0644,
     {{"DISPLAY", ""}},
     "Cannot run ./NWPSETUP.EXE: it is a DOS program and there is no display for DOSBox. "
     "Run it at a DOS station, then usrdef -s.\n",
     3,
     ""},
    {"DosBoxRelative",
     "NWPSETUP.EXE",
     "exit 0\n",
     0644,
     {{"SDL_VIDEODRIVER", "dummy"}, {"USRDEF_DOSBOX", "dosbox"}},
     "Cannot run ./NWPSETUP.EXE: it is a DOS program and USRDEF_DOSBOX=dosbox is not an absolute path.\n",
     3,
     ""},
    {"DosBoxMissing",
     "NWPSETUP.EXE",
     "exit 0\n",
     0644,
     {{"SDL_VIDEODRIVER", "dummy"}, {"USRDEF_DOSBOX", "@/none"}},
     "Cannot run ./NWPSETUP.EXE: it is a DOS program and DOSBox was not found (install dosbox or set USRDEF_DOSBOX).\n",
     3,
     ""},
    {"DosBoxRefused",
     "NWPSETUP.EXE",
     "exit 0\n",
     0644,
     {{"SDL_VIDEODRIVER", "dummy"}, {"USRDEF_DOSBOX", "@/open-dosbox"}},
     "Not running @/open-dosbox: others can change it.\n"
     "Cannot run ./NWPSETUP.EXE: it is a DOS program and DOSBox was not found (install dosbox or set USRDEF_DOSBOX).\n",
     3,
     ""},
    {"NoDosBoxOnPath",
     "NWPSETUP.EXE",
     "exit 0\n",
     0644,
     {{"SDL_VIDEODRIVER", "dummy"}, {"PATH", "/nonexistent"}},
     "Cannot run ./NWPSETUP.EXE: it is a DOS program and DOSBox was not found (install dosbox or set USRDEF_DOSBOX).\n",
     3,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Nwpsetup, OutcomeTest, ::testing::ValuesIn(kOutcomeCases),
                         [](const ::testing::TestParamInfo<OutcomeCase>& each) {
                             return std::string(each.param.name);
                         });

// An administrator other than root, who may make no mount namespace of his own, still gets
// DOSBox's drives that follow no links: through a user namespace that maps only himself.
TEST(FullTest, DosBoxFollowsNoLinksForAnAdministratorOtherThanRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    // The sanitizer's runtime starts a thread of its own in every child just forked, and a
    // process of more than one thread may not make a user namespace.
    GTEST_SKIP() << "under ThreadSanitizer no child can make a user namespace";
#endif
#endif
    constexpr uid_t kAdministrator = 65534;
    TempDir dir;
    TempDir tools;
    TempDir tmp;
    tools.write("dosbox", kDosBoxStandIn, 0755);
    Printer printer = Sample("P", "P.PRS", "Q");
    dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(printer)}}).bytes);
    dir.write("NWPSETUP.COM", std::string("exit 0\n"), 0644);  // root's, in a sticky directory
    ASSERT_EQ(chown(dir.file("WP{JS}.SET").c_str(), kAdministrator, kAdministrator), 0);
    for (const TempDir* open : {&dir, &tmp}) ASSERT_EQ(chmod(open->path().c_str(), 01777), 0);
    ASSERT_EQ(chmod(tools.path().c_str(), 0755), 0);

    ChildRequest request;
    request.args = {"/usr/bin/setpriv",
                    "--reuid=" + std::to_string(kAdministrator),
                    "--regid=" + std::to_string(kAdministrator),
                    "--clear-groups",
                    USRDEF_BINARY,
                    "-f"};
    request.workingDirectory = dir.path();
    request.environment = {{"USRDEF_PRINTER", dir.file(kPrinterFile)},
                           {"PATH", tools.path()},
                           {"DISPLAY", std::nullopt},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"SDL_VIDEODRIVER", "dummy"},
                           {"USRDEF_DOSBOX", std::nullopt},
                           {"TMPDIR", tmp.path()},
                           {"STANDIN_DOSBOX_LOG", dir.file("dosbox.log")}};
    ProcessResult run = RunProcess(request);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(AfterBanner(run.out),
              std::string(kFullHead) + "Default printer for WP{JS}.SET is P\n" + kRestoreHead + "Done.\n");
    const std::string log = dir.read("dosbox.log").value_or("");
    EXPECT_NE(log.find("c: " + dir.path() + ", links not followed\n"), std::string::npos) << log;
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
}

TEST(FullTest, NwpsetupIsNotRunWhenDatafileCannotBeCreated) {
    TempDir dir;
    TempDir bin;
    dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(Sample("P", "P.PRS", "Q"))}}).bytes);
    dir.mkdir("USRDEF.DAT");
    dir.write("NWPSETUP", Script("ran", dir.file("ran.txt")), 0755);
    ProcessResult run = RunUsrdef(dir, {"-f"}, std::nullopt, {{"PATH", bin.path()}});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(AfterBanner(run.out),
              std::string(kFullHead) + "Cannot COLLECT.  Error opening file USRDEF.DAT Datafile.\n");
    EXPECT_FALSE(dir.exists("ran.txt"));
}

// Everything printed so far has reached the printer when NWPSETUP starts.
TEST(FullTest, PrinterIsFlushedBeforeNwpsetup) {
    TempDir dir;
    TempDir bin;
    dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(Sample("P", "P.PRS", "Q"))}}).bytes);
    dir.write("lpr.sh", std::string("#!/bin/sh\nexec /bin/cat > printed.txt\n"), 0755);
    // The print command may not have copied out what it was sent yet: NWPSETUP gives it up to
    // ten seconds, while usrdef waits for NWPSETUP and so can send nothing more.
    dir.write("NWPSETUP",
              std::string("#!/bin/sh\n"
                          "i=0\n"
                          "while [ ! -s printed.txt ] && [ $i -lt 200 ]; do /bin/sleep 0.05; i=$((i + 1)); done\n"
                          "/bin/cp printed.txt seen.txt\n"),
              0755);
    ProcessResult run =
        RunUsrdef(dir, {"-fl"}, std::nullopt, {{"PATH", bin.path()}, {"USRDEF_PRINTER", "|" + dir.file("lpr.sh")}});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out), std::string("Sending output to LPT1:\n\n") + kFullHead + kRestoreHead + "Done.\n");
    EXPECT_EQ(dir.read("seen.txt"), std::optional<std::string>("Default printer for WP{JS}.SET is P\n\r"));
    EXPECT_EQ(dir.read("printed.txt"), std::optional<std::string>("Default printer for WP{JS}.SET is P\n\r"));
}

// Signals sent while NWPSETUP runs: SIGINT and SIGQUIT are left to the child, SIGTERM and
// SIGHUP end the run after it, before the restore, with 128 plus the signal's number and a
// last line that says where the users' defaults are.  The collected datafile stays.
struct SignalCase {
    const char* name;
    const char* signal;
    int status;
    bool restored;
};

// Test listings name a case by its name.
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalTest, DuringNwpsetup) {
    const SignalCase& c = GetParam();
    TempDir dir;
    TempDir bin;
    Printer printer = Sample("P", "P.PRS", "Q");
    SetupLayout user = LayOutSetupFile({{DefaultPacket(printer)}});
    dir.write("WP{JS}.SET", user.bytes);
    dir.write("NWPSETUP", std::string("#!/bin/sh\nkill -") + c.signal + " $PPID\n", 0755);
    ProcessResult run = RunUsrdef(dir, {"-f"}, std::nullopt, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.exitStatus, c.status);
    std::string collected = std::string(kFullHead) + "Default printer for WP{JS}.SET is P\n";
    EXPECT_EQ(AfterBanner(run.out),
              collected + (c.restored ? std::string(kRestoreHead) + "Done.\n" : std::string(kRestoreOwed)));
    EXPECT_EQ(dir.readBytes("USRDEF.DAT"),
              DatafileRecordBytes("WP{JS}.SET", user.offsets[0][0], DefaultPrinterBytes(printer)));
}

const SignalCase kSignalCases[] = {
    {"Interrupt", "INT", 0, true},
    {"Quit", "QUIT", 0, true},
    {"Terminate", "TERM", 143, false},
    {"Hangup", "HUP", 129, false},
};

INSTANTIATE_TEST_SUITE_P(Nwpsetup, SignalTest, ::testing::ValuesIn(kSignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                             return std::string(param.param.name);
                         });

// Which candidate is run: the current directory first, then each PATH directory in order; in
// each, the bare name, then .COM, then .EXE; a candidate others could change is refused.
struct Candidate {
    int where;  // 0 the current directory, 1 and 2 the PATH directories
    const char* name;
    mode_t mode;
    bool link = false;  // a symbolic link to a good script elsewhere
};

struct SearchCase {
    const char* name;
    std::vector<Candidate> candidates;
    const char* ran;      // the label of the candidate that ran, or "" for none
    int refusedWhere;     // where the refused candidate lies, -1 for none
    mode_t firstDirMode;  // mode of the first PATH directory
};

// Test listings name a case by its name.
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class SearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchTest, RunsFirstCandidateThatCounts) {
    const SearchCase& c = GetParam();
    TempDir dir;
    TempDir first;
    TempDir second;
    TempDir elsewhere;
    const TempDir* places[] = {&dir, &first, &second};
    std::string log = dir.file("ran.txt");
    elsewhere.write("script", Script("link", log), 0755);
    for (const Candidate& candidate : c.candidates) {
        const TempDir& place = *places[candidate.where];
        std::string label = std::to_string(candidate.where) + "/" + candidate.name;
        if (candidate.link)
            place.symlink(elsewhere.file("script"), candidate.name);
        else
            place.write(candidate.name, Script(label, log), candidate.mode);
    }
    first.chmod(".", c.firstDirMode);
    dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(Sample("P", "P.PRS", "Q"))}}).bytes);

    // Candidates named .COM or .EXE are DOS programs: a stand-in DOSBox runs them.
    TempDir tools;
    tools.write("dosbox", kDosBoxStandIn, 0755);
    ProcessResult run = RunUsrdef(dir, {"-f"}, std::nullopt,
                                  {{"PATH", first.path() + ":" + second.path()},
                                   {"DISPLAY", std::nullopt},
                                   {"WAYLAND_DISPLAY", std::nullopt},
                                   {"SDL_VIDEODRIVER", "dummy"},
                                   {"USRDEF_DOSBOX", tools.file("dosbox")}});
    std::string console = AfterBanner(run.out);

    std::optional<std::string> ran = dir.read("ran.txt");
    if (*c.ran == '\0')
        EXPECT_FALSE(ran) << *ran;
    else
        EXPECT_EQ(ran, std::optional<std::string>(std::string(c.ran) + "\n"));

    std::string collected = std::string(kFullHead) + "Default printer for WP{JS}.SET is P\n";
    std::string restored = std::string(kRestoreHead) + "Done.\n";
    if (*c.ran == '\0') {
        restored = "NWPSETUP was not found in the current directory or on PATH.\n" + restored;
    }
    EXPECT_EQ(run.exitStatus, *c.ran == '\0' ? 3 : 0);
    if (c.refusedWhere < 0) {
        EXPECT_EQ(console, collected + restored);
        return;
    }
    // One line names the refused candidate as found.
    ASSERT_EQ(console.substr(0, collected.size()), collected) << console;
    ASSERT_GE(console.size(), collected.size() + restored.size()) << console;
    EXPECT_EQ(console.substr(console.size() - restored.size()), restored) << console;
    std::string line = console.substr(collected.size(), console.size() - collected.size() - restored.size());
    std::string prefix = "Not running ";
    std::string suffix = std::string(kRefusedTail) + "\n";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    ASSERT_GE(line.size(), prefix.size() + suffix.size()) << line;
    EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
    std::string path = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()) + "NWPSETUP";
    if (c.refusedWhere == 0)
        EXPECT_EQ(path, "./NWPSETUP") << line;
    else
        EXPECT_EQ(path, places[c.refusedWhere]->file("NWPSETUP")) << line;
}

const SearchCase kSearchCases[] = {
    {"BareNameFirst",
     {{0, "NWPSETUP.COM", 0755}, {0, "NWPSETUP", 0755}, {1, "NWPSETUP", 0755}},
     "0/NWPSETUP",
     -1,
     0700},
    {"ComBeforeExe", {{0, "NWPSETUP.EXE", 0755}, {0, "NWPSETUP.COM", 0755}}, "0/NWPSETUP.COM", -1, 0700},
    {"CurrentDirectoryBeforePath", {{0, "NWPSETUP.EXE", 0755}, {1, "NWPSETUP", 0755}}, "0/NWPSETUP.EXE", -1, 0700},
    {"NoLaterDirectoryOnceFound", {{1, "NWPSETUP.EXE", 0755}, {2, "NWPSETUP", 0755}}, "1/NWPSETUP.EXE", -1, 0700},
    {"SymbolicLinkIsNoCandidate", {{0, "NWPSETUP", 0755, true}, {2, "NWPSETUP", 0755}}, "2/NWPSETUP", -1, 0700},
    {"NotExecutableIsNoCandidate", {{0, "NWPSETUP", 0644}, {1, "NWPSETUP.COM", 0755}}, "1/NWPSETUP.COM", -1, 0700},
    {"GroupWritableIsRefused", {{0, "NWPSETUP", 0775}, {1, "NWPSETUP", 0755}}, "1/NWPSETUP", 0, 0700},
    {"WorldWritableIsRefused", {{0, "NWPSETUP", 0757}}, "", 0, 0700},
    {"WritableDirectoryIsRefused", {{1, "NWPSETUP", 0755}, {2, "NWPSETUP", 0755}}, "2/NWPSETUP", 1, 0770},
    {"StickyWritableDirectoryIsTrusted", {{1, "NWPSETUP", 0755}, {2, "NWPSETUP", 0755}}, "1/NWPSETUP", -1, 01777},
};

INSTANTIATE_TEST_SUITE_P(Nwpsetup, SearchTest, ::testing::ValuesIn(kSearchCases),
                         [](const ::testing::TestParamInfo<SearchCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace usrdef::testing
