#include "app/usrdef.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "support/fake_platform.h"
#include "support/process.h"
#include "support/setup_bytes.h"

namespace usrdef::app {
namespace {

using testing::Bytes;
using testing::Image;

Bytes SetupFile(const std::string& printerName) {
    Image image;
    image.fileHeader().block(16, 0xFFFB, 2, 0).slot(26, 0x54, 241, 40);
    image.putBytes(40, testing::DefaultPrinterBytes({.name = printerName}));
    return image.bytes;
}

int RunOn(testing::FakePlatform& fake, std::vector<std::string> args) {
    args.insert(args.begin(), "usrdef");
    return Main(args, fake.platform);
}

struct Driver : ::testing::Test {
    testing::FakePlatform fake;
    int Run(std::vector<std::string> args) { return RunOn(fake, std::move(args)); }
    std::string Console() { return testing::Lines(fake.console.text); }
    Bytes& File(const std::string& name) { return fake.directory.files[name]; }
};

constexpr const char* kBanner = "USRDEF Version (2.0)     ";

TEST_F(Driver, CollectWritesTheDatafileInNameOrderWithoutTheMasterFile) {
    File("wp{zz}.set") = SetupFile("ZED");
    File("WP{AB}.SET") = SetupFile("ALPHA");
    File("Wp{wP}.sEt") = SetupFile("MASTER");
    File("usrdef.dat") = Bytes(5, 0xEE);  // replaced, not joined by a second datafile
    EXPECT_EQ(Run({"-c"}), 0);
    EXPECT_TRUE(Console().starts_with(kBanner));
    EXPECT_TRUE(
        Console().ends_with("\n"
                            "Collect Option:\n\n"
                            "Recording each user's default printer selection in USRDEF.DAT.\n"
                            "Default printer for WP{AB}.SET is ALPHA\n"
                            "Default printer for WP{ZZ}.SET is ZED\n"
                            "Done."))
        << Console();
    Bytes want = testing::DatafileRecordBytes("WP{AB}.SET", 40,
                                              Bytes(File("WP{AB}.SET").begin() + 40, File("WP{AB}.SET").end()));
    Bytes second = testing::DatafileRecordBytes("WP{ZZ}.SET", 40,
                                                Bytes(File("wp{zz}.set").begin() + 40, File("wp{zz}.set").end()));
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(File("usrdef.dat"), want);
    EXPECT_EQ(fake.directory.files.count("USRDEF.DAT"), 0u);
}

TEST_F(Driver, AFailedDatafileLeavesThePreviousOneAndEndsTheMode) {
    struct Case {
        const char* name;
        testing::Fault fault;
        const char* last;  // the mode's last line
    };
    Case cases[] = {
        {"create", {"create", 1, "USRDEF.DAT"}, "Cannot COLLECT.  Error opening file USRDEF.DAT Datafile.\n"},
        {"write",
         {"write", 2, ".new-USRDEF.DAT"},
         "Default printer for B.SET is B\nError writing USRDEF.DAT Datafile.\n"},
        {"close",
         {"close", 1, ".new-USRDEF.DAT"},
         "Default printer for C.SET is C\nError writing USRDEF.DAT Datafile.\n"},
        {"commit", {"commit", 1, "USRDEF.DAT"}, "Default printer for C.SET is C\nError writing USRDEF.DAT Datafile.\n"},
        {"keep", {"keep", 1, "USRDEF.BAK"}, "Default printer for C.SET is C\nError writing USRDEF.DAT Datafile.\n"},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"-c", "-f"}) {
            testing::FakePlatform each;
            auto& files = each.directory.files;
            files["A.SET"] = SetupFile("A");
            files["B.SET"] = SetupFile("B");
            files["C.SET"] = SetupFile("C");
            files["USRDEF.DAT"] = Bytes(258, 0x42);
            each.directory.faults.push_back(c.fault);
            EXPECT_EQ(RunOn(each, {mode}), 3) << c.name;
            std::string console = testing::Lines(each.console.text);
            EXPECT_TRUE(console.ends_with(c.last)) << c.name << mode << "\n" << console;
            EXPECT_EQ(files["USRDEF.DAT"], Bytes(258, 0x42)) << c.name << mode;
            EXPECT_EQ(files.count(".new-USRDEF.DAT"), 0u) << c.name << mode;
            EXPECT_EQ(each.programs.runs, 0) << c.name << mode;
        }
    }
}

TEST_F(Driver, FullCollectsRunsTheSetupProgramAndRestores) {
    File("A.SET") = SetupFile("A");
    fake.programs.action = [this] {
        EXPECT_EQ(File("USRDEF.DAT").size(), 258u);  // saved whole before the program runs
        EXPECT_EQ(fake.console.windowClears, 2);
    };
    EXPECT_EQ(Run({"/F"}), 0);
    EXPECT_EQ(fake.programs.runs, 1);
    EXPECT_EQ(fake.console.windowClears, 3);
    EXPECT_TRUE(
        Console().ends_with("Full Option:\n\n"
                            "Now Recording each user's default printer selection in USRDEF.DAT.\n"
                            "Default printer for A.SET is A\n"
                            "Now restoring all .SET files to their default values as stored in USRDEF.DAT\n"
                            "If an exact match cannot be found between the user's choice of Default\n"
                            "Printer and the printers listed as available in the Printer Selection List,\n"
                            "the printer with characteristics most closely resembling the user's choice\n"
                            "will be designated as Default Printer.\n\n"
                            "Done.\n"))
        << Console();
}

// NWPSETUP's lines come on the cleared window, before the restore, which follows in every case.
TEST_F(Driver, FullSaysWhatBecameOfTheSetupProgram) {
    File("A.SET") = SetupFile("A");
    fake.programs.search = {};
    EXPECT_EQ(Run({"-f"}), 3);
    EXPECT_EQ(fake.programs.runs, 0);
    EXPECT_TRUE(
        Console().ends_with("Default printer for A.SET is A\n"
                            "NWPSETUP was not found in the current directory or on PATH.\n"
                            "Now restoring all .SET files to their default values as stored in USRDEF.DAT\n"
                            "If an exact match cannot be found between the user's choice of Default\n"
                            "Printer and the printers listed as available in the Printer Selection List,\n"
                            "the printer with characteristics most closely resembling the user's choice\n"
                            "will be designated as Default Printer.\n\n"
                            "Done.\n"))
        << Console();

    fake.console.text.clear();
    fake.programs.search = {{}, platform::NwpSetupCandidate{"./NWPSETUP", false, {}}};
    fake.programs.end = {platform::ProgramEnd::Kind::Exited, 9, ""};
    fake.programs.action = [this] { fake.console.text += "<NWPSETUP ran>"; };
    EXPECT_EQ(Run({"-f"}), 0);
    EXPECT_EQ(fake.programs.runs, 1);
    EXPECT_NE(Console().find("Default printer for A.SET is A\n<NWPSETUP ran>./NWPSETUP ended with status 9.\n"
                             "Now restoring"),
              std::string::npos)
        << Console();
}

TEST_F(Driver, FullEndsWithoutDoneWhenTheDatafileIsGoneAfterTheSetupProgram) {
    File("A.SET") = SetupFile("A");
    fake.programs.action = [this] { fake.directory.files.erase("USRDEF.DAT"); };
    EXPECT_EQ(Run({"-f"}), 3);
    EXPECT_TRUE(
        Console().ends_with("will be designated as Default Printer.\n\n"
                            "Cannot run SET option.  Error opening file USRDEF.DAT Datafile.\n"))
        << Console();
}

TEST_F(Driver, SetReportsAPartialRecordAndAFailedRead) {
    File("USRDEF.DAT") = testing::DatafileRecordBytes("A.SET", 40, Bytes(241, 0));
    File("USRDEF.DAT").resize(258 + 100);
    EXPECT_EQ(Run({"-s"}), 0);
    EXPECT_TRUE(
        Console().ends_with("will be designated as Default Printer.\n\n"
                            "Error opening file A.SET.\n"
                            "USRDEF.DAT ends in a partial record; it was ignored.\n"
                            "Done.\n"))
        << Console();

    fake.console.text.clear();
    fake.directory.counts.clear();
    fake.directory.faults.push_back({"read", 2, "USRDEF.DAT"});
    EXPECT_EQ(Run({"-s"}), 0);
    EXPECT_TRUE(Console().ends_with("Error opening file A.SET.\nError reading USRDEF.DAT Datafile.\nDone.\n"))
        << Console();
}

// Nothing of the datafile is read when others could have written it: not in Set, not in a
// preview, and not in the restore of Full, whose NWPSETUP has run by then.
TEST(DriverTrust, ARestoreReadsNoDatafileThatOthersCanChange) {
    const struct {
        std::vector<std::string> args;
        int programRuns;
    } cases[] = {{{"-s"}, 0}, {{"-sn"}, 0}, {{"-st"}, 0}, {{"-f"}, 1}};
    for (const auto& c : cases) {
        testing::FakePlatform run;
        const Bytes user = SetupFile("A");
        run.directory.files["A.SET"] = user;
        run.directory.files["USRDEF.DAT"] =
            testing::DatafileRecordBytes("A.SET", 40, testing::DefaultPrinterBytes({.name = "B"}));
        run.directory.othersMayChange = {"USRDEF.DAT"};
        EXPECT_EQ(RunOn(run, c.args), 3) << c.args[0];
        const std::string console = testing::Lines(run.console.text);
        EXPECT_TRUE(
            console.ends_with("will be designated as Default Printer.\n\n"
                              "Not using USRDEF.DAT: others can change it.\n"))
            << console;
        EXPECT_EQ(run.programs.runs, c.programRuns) << c.args[0];
        EXPECT_EQ(run.directory.counts.count("read:USRDEF.DAT"), 0u) << c.args[0];
        EXPECT_EQ(run.directory.counts.count("open:A.SET"), c.args[0] == "-f" ? 1u : 0u) << c.args[0];
        EXPECT_EQ(run.directory.files["A.SET"], user) << c.args[0];
        // The undo file a writing run makes at its start is never put in place.
        EXPECT_EQ(run.directory.files.count("USRDEF.UND"), 0u) << c.args[0];
    }
}

// A record naming the master's file, as stored in any letter case, never opens it, whether the
// files are opened at their turn or read ahead; the records around it are restored.
TEST(DriverTrust, SetNeverOpensTheMastersFile) {
    for (const std::size_t readAhead : {std::size_t{0}, std::size_t{8}}) {
        testing::FakePlatform run;
        run.directory.readAheadFiles = readAhead;
        Image image;
        image.fileHeader().block(16, 0xFFFB, 2, 0).slot(26, 0x5C, 237, 40);
        image.putBytes(40, testing::EntryBytes({.name = "A"}));
        for (const char* name : {"A.SET", "wp{wp}.set", "Z.SET"}) run.directory.files[name] = image.bytes;
        Bytes datafile;
        for (const char* name : {"A.SET", "WP{WP}.SET", "Wp{wP}.sEt", "Z.SET"}) {
            Bytes record = testing::DatafileRecordBytes(name, 40, testing::DefaultPrinterBytes({.name = "A"}));
            datafile.insert(datafile.end(), record.begin(), record.end());
        }
        run.directory.files["USRDEF.DAT"] = datafile;

        EXPECT_EQ(RunOn(run, {"-st"}), 0);
        const std::string console = testing::Lines(run.console.text);
        EXPECT_TRUE(
            console.ends_with("will be designated as Default Printer.\n\n"
                              "Appending new Prefix in A.SET\n"
                              "    exact match: A\n"
                              "WP{WP}.SET is the master's setup file; it was not restored.\n"
                              "WP{WP}.SET is the master's setup file; it was not restored.\n"
                              "Appending new Prefix in Z.SET\n"
                              "    exact match: A\n"
                              "2 restored exactly, 0 by closest match, 2 not restored, 0 passed over with an "
                              "error.\n"
                              "Done.\n"))
            << readAhead << "\n"
            << console;
        EXPECT_EQ(run.directory.counts.count("open:wp{wp}.set"), 0u) << readAhead;
        EXPECT_EQ(run.directory.files["wp{wp}.set"], image.bytes) << readAhead;
        EXPECT_NE(run.directory.files["Z.SET"], image.bytes) << readAhead;
    }
}

TEST_F(Driver, SetOpensSavedNamesOnlyAsSetupFilesOfTheDirectory) {
    Image image;
    image.fileHeader().block(16, 0xFFFB, 2, 0).slot(26, 0x5C, 237, 40);
    image.putBytes(40, testing::EntryBytes({.name = "A"}));
    File("A.SET") = image.bytes;
    File("NOTES.TXT") = image.bytes;
    Bytes datafile;
    for (const char* name : {"../A.SET", "", "C:A.SET", "SUB/A.SET", "SUB\\A.SET", "NOTES.TXT", "B.SET"}) {
        Bytes record = testing::DatafileRecordBytes(name, 40, testing::DefaultPrinterBytes({.name = "A"}));
        datafile.insert(datafile.end(), record.begin(), record.end());
    }
    Bytes unterminated = testing::DatafileRecordBytes("", 40, testing::DefaultPrinterBytes({.name = "A"}));
    std::fill(unterminated.begin(), unterminated.begin() + 13, 'A');
    datafile.insert(datafile.end(), unterminated.begin(), unterminated.end());
    File("USRDEF.DAT") = datafile;

    EXPECT_EQ(Run({"-s"}), 0);
    EXPECT_TRUE(
        Console().ends_with("will be designated as Default Printer.\n\n"
                            "Error opening file ../A.SET.\n"
                            "Error opening file .\n"
                            "Error opening file C:A.SET.\n"
                            "Error opening file SUB/A.SET.\n"
                            "Error opening file SUB\\A.SET.\n"
                            "Error opening file NOTES.TXT.\n"
                            "Error opening file B.SET.\n"
                            "Error opening file AAAAAAAAAAAAA.\n"
                            "Done.\n"))
        << Console();
    EXPECT_EQ(File("A.SET"), image.bytes);
    EXPECT_EQ(File("NOTES.TXT"), image.bytes);
}

TEST_F(Driver, ASignalBetweenFilesEndsTheRunAndKeepsThePreviousDatafile) {
    struct Case {
        const char* name;
        int raiseAtCheck;
        const char* last;
    };
    // After the last file, the datafile would be put in place next: a signal that came during
    // that file keeps the previous one as well.
    const Case cases[] = {
        {"after the first file", 2, "Default printer for A.SET is A\nInterrupted.\n"},
        {"after the last file", 3, "Default printer for B.SET is B\nInterrupted.\n"},
    };
    for (const Case& c : cases) {
        testing::FakePlatform each;
        each.directory.files["A.SET"] = SetupFile("A");
        each.directory.files["B.SET"] = SetupFile("B");
        each.directory.files["USRDEF.DAT"] = Bytes(3, 1);
        each.signals.raiseAtCheck = c.raiseAtCheck;
        each.signals.raised = 15;
        EXPECT_EQ(RunOn(each, {"-c"}), 128 + 15) << c.name;
        const std::string console = testing::Lines(each.console.text);
        EXPECT_TRUE(console.ends_with(c.last)) << c.name << "\n" << console;
        EXPECT_EQ(each.directory.files["USRDEF.DAT"], Bytes(3, 1)) << c.name;
        EXPECT_EQ(each.directory.files.count(".new-USRDEF.DAT"), 0u) << c.name;
    }
}

// A signal that stops Full after NWPSETUP ran and before the restore finished leaves users on
// what NWPSETUP gave them: the last line says where their own defaults are.  Stopped before
// NWPSETUP, Full does not run it.
TEST_F(Driver, AnInterruptedFullSaysWhetherTheDefaultsAreStillToBeRestored) {
    constexpr const char* kOwed = "Interrupted. The saved defaults are in USRDEF.DAT: run usrdef -s to restore them.\n";
    struct Case {
        const char* name;
        int raiseAtCheck;  // the call of pending() at which the signal arrives; 0: in NWPSETUP
        int runs;          // of NWPSETUP
        const char* last;
    };
    const Case cases[] = {
        {"after the last file", 2, 0, "Default printer for A.SET is A\nInterrupted.\n"},
        {"before NWPSETUP", 3, 0, "Default printer for A.SET is A\nInterrupted.\n"},
        {"in NWPSETUP", 0, 1, kOwed},
        {"before the first record", 5, 1, "will be designated as Default Printer.\n\n"},
    };
    for (const Case& c : cases) {
        testing::FakePlatform each;
        each.directory.files["A.SET"] = SetupFile("A");
        each.signals.raiseAtCheck = c.raiseAtCheck;
        each.signals.raised = 15;
        if (c.raiseAtCheck == 0) each.programs.action = [&each] { each.signals.signal = 15; };
        EXPECT_EQ(RunOn(each, {"-f"}), 128 + 15) << c.name;
        EXPECT_EQ(each.programs.runs, c.runs) << c.name;
        std::string console = testing::Lines(each.console.text);
        std::string last = c.last;
        if (c.raiseAtCheck == 5) last += kOwed;
        EXPECT_TRUE(console.ends_with(last)) << c.name << "\n" << console;
    }
}

TEST_F(Driver, QueriesCheckTheArgumentCountAndEndThePrinterPage) {
    EXPECT_EQ(Run({"-LP", "LASER"}), 1);
    EXPECT_TRUE(Console().ends_with("Sending output to LPT1:\n\nSyntax is USRDEF [-L] -P <Printer Name>\n"))
        << Console();
    EXPECT_EQ(fake.printer.bytes, "");

    fake.console.text.clear();
    EXPECT_EQ(Run({"-l", "-q", "sys:/queues/laser"}), 0);
    EXPECT_TRUE(
        Console().ends_with("'Q' Option:\n\n"
                            "List of all .SET files defaulting to QUEUE SYS:/QUEUES/LASER\n\n"
                            "Done.\n"))
        << Console();
    EXPECT_EQ(fake.printer.bytes, "\r\f");
}

TEST_F(Driver, APrinterFailureIsReportedAfterTheModeAndGivesStatusTwo) {
    fake.printer.failure = "Printer output failed: USRDEF_PRINTER=lp -s: broken.\n\r";
    EXPECT_EQ(Run({"-l", "-v", "x.prs"}), 2);
    EXPECT_TRUE(Console().ends_with("Done.\nPrinter output failed: USRDEF_PRINTER=lp -s: broken.\n")) << Console();

    // After Collect's "Done.", which has no line end, the line still starts on its own.
    fake.console.text.clear();
    EXPECT_EQ(Run({"-l", "-c"}), 2);
    EXPECT_TRUE(fake.console.text.ends_with("Done.\n\rPrinter output failed: USRDEF_PRINTER=lp -s: broken.\n\r"))
        << Console();
}

// A run that may write setup files or the datafile asks for the directory's lock before it
// writes or offers anything; one that only reads asks only when the change file is accepted.
// Refused, the run says why, does nothing more and ends with status 3.
TEST_F(Driver, RunsThatChangeFilesTakeTheLockFirst) {
    constexpr const char* kBusy = "Another usrdef run is changing this directory; nothing was done.\n";
    constexpr const char* kOffer =
        "An USRDEF.CHG Update File exists.  Do you wish to (P)rocess any\n"
        "changes specified in this file or do you wish to (I)gnore the\n"
        "USRDEF.CHG file for this session?\n\n"
        "Please enter (P), (I) or (D)elete File: \n\n";
    struct Case {
        std::vector<std::string> args;
        const char* keys;     // answers to the change-file offer; nullptr: no change file
        bool asks;            // the lock is asked for
        const char* refused;  // what follows the banner when it is refused
    };
    const std::string offered = std::string(kOffer) + kBusy;
    const Case cases[] = {
        {{"-c"}, nullptr, true, kBusy},
        {{"-s"}, nullptr, true, kBusy},
        {{"-f"}, nullptr, true, kBusy},
        {{"-lc"}, nullptr, true, kBusy},  // before "Sending output to LPT1:"
        {{"-s"}, "I", true, kBusy},       // before the offer
        {{"-r"}, nullptr, false, ""},
        {{"-p", "A"}, nullptr, false, ""},
        {{"-q", "A"}, nullptr, false, ""},
        {{"-v", "A"}, nullptr, false, ""},
        {{"-l"}, nullptr, false, ""},
        {{"-r"}, "I", false, ""},
        {{"-p", "A"}, "D", false, ""},
        {{"-r"}, "P", true, offered.c_str()},
        {{"-p", "A"}, "xP", true, offered.c_str()},
        {{"-l"}, "P", true, offered.c_str()},
    };
    for (const Case& c : cases) {
        std::string name = c.args[0] + " " + (c.keys ? c.keys : "-");
        for (platform::LockState state : {platform::LockState::Held, platform::LockState::Busy}) {
            testing::FakePlatform each;
            auto& files = each.directory.files;
            files["A.SET"] = SetupFile("A");
            files["USRDEF.DAT"] = testing::DatafileRecordBytes("A.SET", 40, Bytes(241, 0));
            if (c.keys) files["USRDEF.CHG"] = Bytes{'P', ',', 'A', ',', 'B', '\n'};
            const auto before = files;
            each.console.keys = c.keys ? c.keys : "";
            each.directory.lock = {state};
            std::string atLock;
            each.directory.onLock = [&] {
                if (atLock.empty()) atLock = testing::Lines(each.console.text);
            };
            int status = RunOn(each, c.args);
            std::string console = testing::Lines(each.console.text);
            EXPECT_EQ(each.directory.lockRequests > 0, c.asks) << name;
            if (!c.asks) {
                EXPECT_EQ(status, 0) << name;
                continue;
            }
            // Nothing but the banner (and for a mode that only reads, the offer) comes first.
            std::string banner = console.substr(0, console.find('\n') + 1);
            EXPECT_EQ(atLock, c.refused == offered.c_str() ? banner + kOffer : banner) << name;
            if (state == platform::LockState::Busy) {
                EXPECT_EQ(status, 3) << name;
                EXPECT_EQ(console, banner + c.refused) << name;
                EXPECT_EQ(files, before) << name;
                EXPECT_EQ(each.programs.runs, 0) << name;
            } else {
                EXPECT_EQ(status, 0) << name;
            }
        }
    }

    fake.directory.lock = {platform::LockState::Failed, "Permission denied"};
    EXPECT_EQ(Run({"-s"}), 3);
    EXPECT_TRUE(Console().ends_with("\nCannot lock USRDEF.LCK: Permission denied; nothing was done.\n")) << Console();
}

// Text that could not be written to standard output is a failed run, as a failed printer is;
// a signal's status still comes first.
TEST_F(Driver, LostConsoleTextGivesStatusTwoUnlessASignalEndedTheRun) {
    File("A.SET") = SetupFile("A");
    File("B.SET") = SetupFile("B");
    fake.console.outputFails = true;
    EXPECT_EQ(Run({"-c"}), 2);
    EXPECT_EQ(Run({"-p", "A"}), 2);
    fake.signals.raiseAtCheck = fake.signals.checks + 2;  // after the first file
    fake.signals.raised = 1;
    EXPECT_EQ(Run({"-c"}), 128 + 1);
}

TEST_F(Driver, HelpEndsWithStatusOneAndNoLayout) {
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"-L", "x"}, {"/Full"}, {"-c", "-?"}}) {
        fake.console.text.clear();
        fake.console.screenClears = 0;
        EXPECT_EQ(Run(args), 1);
        EXPECT_EQ(fake.console.screenClears, 3);
        EXPECT_EQ(fake.console.windowClears, 0);
        EXPECT_EQ(fake.console.text.find("Sending output"), std::string::npos);
    }
}

}  // namespace
}  // namespace usrdef::app

namespace usrdef::app {
namespace {

// A file read ahead that someone else changes before its turn is read again: the change pass
// decides on what the file holds at its turn, as it would without reading ahead.  The files are
// written in one batch after they are all decided; here B.SET cannot be opened beside A.SET (as
// when no descriptor is left), so A.SET is written at B's turn, and C.SET changes then.
TEST(ReadAheadDriver, AFileChangedAfterItWasReadAheadIsReadAgainAtItsTurn) {
    auto run = [](std::size_t readAhead, bool changeC) {
        testing::FakePlatform fake;
        for (const char* name : {"A.SET", "B.SET", "C.SET", "D.SET"}) fake.directory.files[name] = SetupFile("OLD");
        fake.directory.files["USRDEF.CHG"] = testing::Bytes{'P', ',', 'O', 'L', 'D', ',', 'N', 'E', 'W', '\n'};
        fake.directory.readAheadFiles = readAhead;
        // Every open of B.SET fails, at its turn and on a worker, also in the report that follows.
        for (int nth = 1; nth <= 5; ++nth) fake.directory.faults.push_back({"open", nth, "B.SET"});
        fake.console.keys = "P";
        bool changed = false;
        fake.directory.onWrite = [&](const std::string& name) {
            if (!changeC || changed || name != "A.SET") return;
            // C.SET has been read ahead by now (or is read after this, at its turn).
            if (readAhead > 0) {
                fake.directory.mutex.unlock();
                testing::PollUntil(
                    [&] {
                        const std::lock_guard<std::recursive_mutex> lock(fake.directory.mutex);
                        return fake.directory.counts["read:C.SET"] > 0;
                    },
                    std::chrono::seconds(10));
                fake.directory.mutex.lock();
            }
            fake.directory.files["C.SET"] = SetupFile("OTHER");
            changed = true;
        };
        EXPECT_EQ(RunOn(fake, {"-r"}), 0);
        return std::make_pair(fake.console.text, fake.directory.files);
    };
    const auto serial = run(0, true);
    const auto ahead = run(8, true);
    EXPECT_EQ(ahead.first, serial.first);
    EXPECT_EQ(ahead.second, serial.second);
    EXPECT_EQ(ahead.second.at("C.SET"), SetupFile("OTHER"));  // nothing to rename in it
    EXPECT_EQ(ahead.second.at("B.SET"), SetupFile("OLD"));
    EXPECT_EQ(ahead.second.at("D.SET"), run(0, false).second.at("D.SET"));
    EXPECT_NE(ahead.second.at("D.SET"), SetupFile("OLD"));  // the pass did rename
    EXPECT_NE(ahead.first.find("Error opening file B.SET."), std::string::npos);
}

}  // namespace
}  // namespace usrdef::app

namespace usrdef::app {
namespace {

// Everything a run leaves: its status, what it said and the directory's files.
std::tuple<int, std::string, std::map<std::string, testing::Bytes>> RunAndKeep(testing::FakePlatform& fake,
                                                                               std::vector<std::string> args) {
    const int status = RunOn(fake, std::move(args));
    return {status, fake.console.text, fake.directory.files};
}

// A user who may select OLD and defaults to `current`.
testing::Bytes SelectsOld(const std::string& current) {
    return testing::OneSelectableFile({.name = "OLD"}, {.name = current});
}

// Reading ahead changes nothing a run says, writes or ends with, also when a signal arrives at
// any check between files, in a preview and with a datafile that names every file twice.
TEST(ReadAheadDriver, ASignalAtAnyCheckEndsTheRunAsWithoutReadingAhead) {
    struct Case {
        std::vector<std::string> args;
        std::string keys;
    };
    const Case cases[] = {{{"-c"}, ""},  {{"-s"}, ""},    {{"-ts"}, ""},       {{"-nts"}, ""},
                          {{"-r"}, "P"}, {{"-ntr"}, "P"}, {{"-p", "NEW"}, "P"}};
    auto network = [](testing::FakePlatform& fake) {
        for (const char* name : {"A.SET", "B.SET", "C.SET", "D.SET", "E.SET", "F.SET"})
            fake.directory.files[name] = SetupFile(name[0] < 'D' ? "OLD" : "MINE");
        fake.directory.files["USRDEF.CHG"] = testing::Bytes{'P', ',', 'O', 'L', 'D', ',', 'N', 'E', 'W', '\n'};
        testing::FakePlatform collect;
        collect.directory.files = fake.directory.files;
        collect.directory.files.erase("USRDEF.CHG");
        EXPECT_EQ(RunOn(collect, {"-c"}), 0);
        const testing::Bytes once = collect.directory.files.at("USRDEF.DAT");
        testing::Bytes twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        fake.directory.files["USRDEF.DAT"] = twice;
    };
    for (const Case& c : cases) {
        for (int check = 0; check <= 8; ++check) {
            auto run = [&](std::size_t readAhead) {
                testing::FakePlatform fake;
                network(fake);
                fake.directory.readAheadFiles = readAhead;
                fake.console.keys = c.keys;
                fake.signals.raiseAtCheck = check;
                fake.signals.raised = 2;
                return RunAndKeep(fake, c.args);
            };
            const auto serial = run(0);
            for (const std::size_t readAhead : {std::size_t{1}, std::size_t{8}}) {
                EXPECT_EQ(run(readAhead), serial)
                    << c.args.front() << " signal at check " << check << ", " << readAhead << " ahead";
            }
        }
    }
}

// Where files are read ahead, a batch's files are written on the workers at once; a write or a
// close that fails still gives the lines, the files and the status it gives one file at a time.
TEST(ReadAheadDriver, WritesThatFailOnTheWorkersAreSaidAsWithoutReadingAhead) {
    struct Case {
        std::vector<std::string> args;
        std::string keys;
        testing::Fault fault;
    };
    const Case cases[] = {
        {{"-s"}, "", {"write", 1, "C.SET", -1, testing::Fault::How::Fails, 5}},
        {{"-s"}, "", {"close", 1, "B.SET", -1, testing::Fault::How::Fails, 5}},
        {{"-ts"}, "", {"write", 2, "E.SET", -1, testing::Fault::How::Fails, 28}},
        {{"-r"}, "P", {"write", 1, "A.SET", -1, testing::Fault::How::Fails, 5}},
        {{"-r"}, "P", {"close", 1, "F.SET", -1, testing::Fault::How::Fails, 5}},
        {{"-r"}, "P", {"size", 2, "D.SET", -1, testing::Fault::How::Fails, 5}},
    };
    // Each user may select OLD and defaults to NEW; OLD was the default when it was collected.
    auto network = [&](testing::FakePlatform& fake) {
        for (const char* name : {"A.SET", "B.SET", "C.SET", "D.SET", "E.SET", "F.SET"})
            fake.directory.files[name] = SelectsOld("OLD");
        testing::FakePlatform collect;
        collect.directory.files = fake.directory.files;
        EXPECT_EQ(RunOn(collect, {"-c"}), 0);
        fake.directory.files["USRDEF.DAT"] = collect.directory.files.at("USRDEF.DAT");
        for (auto& [name, bytes] : fake.directory.files)
            if (name != "USRDEF.DAT") bytes = SelectsOld("NEW");
        fake.directory.files["USRDEF.CHG"] = testing::Bytes{'P', ',', 'N', 'E', 'W', ',', 'O', 'T', 'H', '\n'};
    };
    for (const Case& c : cases) {
        auto run = [&](std::size_t readAhead) {
            testing::FakePlatform fake;
            network(fake);
            fake.directory.readAheadFiles = readAhead;
            fake.directory.faults.push_back(c.fault);
            fake.console.keys = c.keys;
            return RunAndKeep(fake, c.args);
        };
        const auto serial = run(0);
        EXPECT_NE(std::get<1>(serial).find(c.fault.name), std::string::npos) << c.fault.kind;
        EXPECT_EQ(run(8), serial) << c.args.front() << " " << c.fault.kind << " " << c.fault.name;
    }
}

// A file read ahead is checked once more just before its batch is written: one that someone
// changed after its turn, while the batch was still gathering files, is read and decided again
// then, so that it is restored (and its undo record taken) as it is on the disk.
TEST(ReadAheadDriver, AFileChangedBeforeItsBatchIsWrittenIsDecidedAgain) {
    const char* const names[] = {"A.SET", "B.SET", "C.SET", "D.SET", "E.SET", "F.SET"};
    testing::FakePlatform collect;
    for (const char* name : names) collect.directory.files[name] = SelectsOld("OLD");
    ASSERT_EQ(RunOn(collect, {"-c"}), 0);
    auto run = [&](std::size_t readAhead, bool changeLater) {
        testing::FakePlatform fake;
        for (const char* name : names) fake.directory.files[name] = SelectsOld("NEW");
        fake.directory.files["USRDEF.DAT"] = collect.directory.files.at("USRDEF.DAT");
        // Someone else makes OLD B's default again: after B was decided, or before the run.
        if (changeLater)
            fake.signals.onCheck = [&fake](int check) {
                if (check != 5) return;
                const std::lock_guard<std::recursive_mutex> lock(fake.directory.mutex);
                fake.directory.files["B.SET"] = SelectsOld("OLD");
            };
        else
            fake.directory.files["B.SET"] = SelectsOld("OLD");
        fake.directory.readAheadFiles = readAhead;
        return RunAndKeep(fake, {"-ts"});
    };
    const auto before = run(0, false);
    // The undo file holds B as it was when it was written.
    ASSERT_TRUE(std::get<2>(before).count("USRDEF.UND"));
    EXPECT_EQ(run(8, true), before);
}

}  // namespace
}  // namespace usrdef::app
