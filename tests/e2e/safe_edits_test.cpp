// Safe mass edits end to end: a preview changes nothing in the directory, the letter t says what
// was decided, and a Set, a Full restore and a change pass are each backed out byte for byte,
// also after kill -9, while a file changed since is left alone.
#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <thread>

#include "live.h"

namespace usrdef::testing {
namespace {

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Printer kLaser{.name = "HP LaserJet III",
                     .prs = "HPLJIII.PRS",
                     .font = "Courier",
                     .top = 300,
                     .bottom = 300,
                     .left = 300,
                     .right = 300,
                     .port = 8,
                     .netPath = "LASER",
                     .date = 0x1A8F,
                     .time = 0x6C20};
const Printer kEpson{.name = "Epson FX-80", .prs = "EPFX80.PRS", .port = 8, .netPath = "EPSON"};
const Printer kMaster{.name = "MASTER", .prs = "M.PRS", .netPath = "MQ"};

Printer Laser2() {
    Printer p = kLaser;
    p.netPath = "LASER2";
    p.top = p.bottom = p.left = p.right = 1;
    return p;
}

// The three ways a restore stores a record: in place (WP{IN}), into a deleted packet
// (WP{RE}) and in an appended block (WP{AP}, whose only printer is the closest match).
Bytes InPlaceFile() {
    return LayOutSetupFile({{Packet{kSelectedPrintersPacket, Join({EntryBytes(kEpson), EntryBytes(kLaser)}), {}},
                             DefaultPacket(kMaster)}})
        .bytes;
}
Bytes ReclaimFile() {
    return LayOutSetupFile(
               {{OtherPacket(kDeletedPacket, 241), Packet{kSelectedPrintersPacket, EntryBytes(kLaser), {}}}})
        .bytes;
}
Bytes AppendFile() { return LayOutSetupFile({{Packet{kSelectedPrintersPacket, EntryBytes(Laser2()), {}}}}).bytes; }

Bytes Datafile(const std::vector<std::string>& names) {
    Bytes all;
    for (const std::string& name : names) {
        Bytes record = DatafileRecordBytes(name, 0, DefaultPrinterBytes(kLaser));
        all.insert(all.end(), record.begin(), record.end());
    }
    return all;
}

void WriteNetwork(const TempDir& dir) {
    dir.write("WP{IN}.SET", InPlaceFile());
    dir.write("WP{RE}.SET", ReclaimFile());
    dir.write("wp{ap}.set", AppendFile());
    dir.write("WP{WP}.SET", InPlaceFile());
    dir.write("USRDEF.DAT", Datafile({"WP{AP}.SET", "WP{IN}.SET", "WP{RE}.SET"}));
}

// Every entry of the directory: its bytes (or kind), size and modification time.
struct Entry {
    std::string content;
    long long size;
    long long mtimeSeconds, mtimeNanoseconds;
    unsigned mode;
    bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> Snapshot(const TempDir& dir) {
    std::map<std::string, Entry> snapshot;
    for (const std::string& name : dir.entries()) {
        struct stat st {};
        EXPECT_EQ(lstat(dir.file(name).c_str(), &st), 0) << name;
        std::string content = S_ISREG(st.st_mode) ? dir.read(name).value_or("") : "<not a file>";
        snapshot[name] = {content, static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                          static_cast<long long>(st.st_mtim.tv_nsec), static_cast<unsigned>(st.st_mode)};
    }
    return snapshot;
}

std::vector<std::string> Names(const std::map<std::string, Entry>& snapshot) {
    std::vector<std::string> names;
    for (const auto& [name, entry] : snapshot) names.push_back(name);
    return names;
}

constexpr const char* kPreview = "Preview: nothing will be written.\n";
constexpr const char* kExplanation =
    "If an exact match cannot be found between the user's choice of Default\n"
    "Printer and the printers listed as available in the Printer Selection List,\n"
    "the printer with characteristics most closely resembling the user's choice\n"
    "will be designated as Default Printer.\n\n";
const std::string kRestoreLines =
    "Appending new Prefix in WP{AP}.SET\n"
    "    closest match: HP LaserJet III, score 46 of 56; differs in NetPATH (margins changed)\n"
    "Successfully updated Default Printer Data for WP{IN}.SET\n"
    "    exact match: HP LaserJet III\n"
    "Reclaiming deleted Prefix in WP{RE}.SET\n"
    "    exact match: HP LaserJet III\n"
    "2 restored exactly, 1 by closest match, 0 not restored, 0 passed over with an error.\n";
const std::string kPutBackAll =
    "Put back WP{RE}.SET as it was before the last run.\n"
    "Put back WP{IN}.SET as it was before the last run.\n"
    "Put back WP{AP}.SET as it was before the last run.\n"
    "Done.\n";

// What each preview writes, and that it leaves every entry of the directory as it was: no
// lock file, no datafile, no undo file, no file written, renamed or removed.
TEST(PreviewTest, SaysWhatTheRunWouldAndLeavesEveryFile) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string console;
    };
    const Case cases[] = {
        {"set",
         {"-sn"},
         "",
         0,
         std::string("Set Option:\n\n") + kPreview +
             "Restoring all .SET files to their default values as stored in USRDEF.DAT\n" + kExplanation +
             kRestoreLines + "Done.\n"},
        {"collect",
         {"/N", "/C"},
         "",
         0,
         std::string("Collect Option:\n\n") + kPreview +
             "Recording each user's default printer selection in USRDEF.DAT.\n"
             "No default printer data found in WP{AP}.SET\n"
             "Default printer for WP{IN}.SET is MASTER\n"
             "No default printer data found in WP{RE}.SET\n"
             "Done.\n"},
        {"full",
         {"-fn"},
         "",
         0,
         std::string("Full Option:\n\n") + kPreview +
             "Now Recording each user's default printer selection in USRDEF.DAT.\n"
             "No default printer data found in WP{AP}.SET\n"
             "Default printer for WP{IN}.SET is MASTER\n"
             "No default printer data found in WP{RE}.SET\n"
             "Would run ./NWPSETUP.\n"
             "Done.\n"},
        // The change pass's edits are seen by the Set that follows.
        {"change pass, then set",
         {"-s", "-n"},
         "P",
         0,
         std::string("Making global changes as specified in Update File USRDEF.CHG\n\n") + kPreview +
             "Changed in WP{AP}.SET: Name 'HP LaserJet III' -> 'LJ3'\n"
             "Changed in WP{IN}.SET: Name 'HP LaserJet III' -> 'LJ3'\n"
             "Changed in WP{RE}.SET: Name 'HP LaserJet III' -> 'LJ3'\n"
             "Changed in WP{WP}.SET: Name 'HP LaserJet III' -> 'LJ3'\n"
             "4 records changed in 4 files.\n"
             "Set Option:\n\n" +
             kPreview + "Restoring all .SET files to their default values as stored in USRDEF.DAT\n" + kExplanation +
             "Appending new Prefix in WP{AP}.SET\n"
             "    closest match: LJ3, score 36 of 56; differs in Name, NetPATH (margins changed)\n"
             "Successfully updated Default Printer Data for WP{IN}.SET\n"
             "    closest match: LJ3, score 46 of 56; differs in Name\n"
             "Reclaiming deleted Prefix in WP{RE}.SET\n"
             "    closest match: LJ3, score 46 of 56; differs in Name\n"
             "0 restored exactly, 3 by closest match, 0 not restored, 0 passed over with an error.\n"
             "Done.\n"},
        {"change file deleted", {"-n"}, "D", 0, ""},
        {"back-out without a run", {"-nb"}, "", 0, std::string(kPreview) + "There is no run to back out.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteNetwork(dir);
        dir.write("NWPSETUP", std::string("#!/bin/sh\n/bin/rm -f *.SET\n"), 0755);
        dir.write("USRDEF.CHG", std::string("P,HP LaserJet III,LJ3\n"));
        const auto before = Snapshot(dir);
        ProcessResult run = RunUsrdef(dir, c.args, c.input, {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(run.exitStatus, c.status) << c.name;
        std::string console = AfterBanner(run.out);
        const std::string offer = "An USRDEF.CHG Update File exists.";
        if (console.rfind(offer, 0) == 0) console = console.substr(console.find("(D)elete File: ") + 15 + 2);
        EXPECT_EQ(console, c.console) << c.name;
        EXPECT_EQ(Names(Snapshot(dir)), Names(before)) << c.name;
        EXPECT_TRUE(Snapshot(dir) == before) << c.name;
    }
}

// A preview of a back-out says what the real one does, and writes nothing.
TEST(PreviewTest, BackOutPreviewWritesNothing) {
    TempDir dir;
    WriteNetwork(dir);
    ASSERT_EQ(RunUsrdef(dir, {"-s"}).exitStatus, 0);
    const auto before = Snapshot(dir);
    ProcessResult run = RunUsrdef(dir, {"-bn"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out), kPreview + kPutBackAll);
    EXPECT_TRUE(Snapshot(dir) == before);
}

// The lines of t after each restore's own line, the summary before "Done.", and the record
// that nothing resembles (silent without t).
TEST(TraceTest, SaysWhatWasDecidedForEachUser) {
    TempDir dir;
    WriteNetwork(dir);
    dir.write("WP{NO}.SET", LayOutSetupFile({{DefaultPacket(kEpson)}}).bytes);  // no selectable printer
    Bytes datafile = Datafile({"WP{AP}.SET", "WP{IN}.SET", "WP{NO}.SET", "WP{RE}.SET", "WP{XX}.SET"});
    dir.write("USRDEF.DAT", datafile);
    ProcessResult run = RunUsrdef(dir, {"-s", "-t"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(
        AfterBanner(run.out),
        "Set Option:\n\nRestoring all .SET files to their default values as stored in USRDEF.DAT\n" +
            std::string(kExplanation) +
            "Appending new Prefix in WP{AP}.SET\n"
            "    closest match: HP LaserJet III, score 46 of 56; differs in NetPATH (margins changed)\n"
            "Successfully updated Default Printer Data for WP{IN}.SET\n"
            "    exact match: HP LaserJet III\n"
            "No selectable printer in WP{NO}.SET resembles the saved default HP LaserJet III; it was not restored.\n"
            "Reclaiming deleted Prefix in WP{RE}.SET\n"
            "    exact match: HP LaserJet III\n"
            "Error opening file WP{XX}.SET.\n"
            "    reason: No such file or directory\n"
            "2 restored exactly, 1 by closest match, 1 not restored, 1 passed over with an error.\n"
            "Done.\n");
}

// Set, then back-out: every file as it was, byte for byte, the appended block cut off and the
// reclaimed packet deleted again; the undo file goes.
TEST(BackOutTest, SetIsBackedOutByteForByte) {
    TempDir dir;
    WriteNetwork(dir);
    const auto before = Snapshot(dir);
    ASSERT_EQ(RunUsrdef(dir, {"-s"}).exitStatus, 0);
    EXPECT_EQ(dir.readBytes("wp{ap}.set")->size(), AppendFile().size() + 291);
    EXPECT_NE(dir.readBytes("WP{RE}.SET"), ReclaimFile());
    EXPECT_TRUE(dir.exists("USRDEF.UND"));

    ProcessResult run = RunUsrdef(dir, {"-b"}, "P");  // no change file is offered
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out), kPutBackAll);
    for (const char* name : {"WP{IN}.SET", "WP{RE}.SET", "wp{ap}.set", "WP{WP}.SET", "USRDEF.DAT"})
        EXPECT_EQ(dir.read(name), before.at(name).content) << name;
    EXPECT_FALSE(dir.exists("USRDEF.UND"));
    EXPECT_EQ(AfterBanner(RunUsrdef(dir, {"-b"}).out), "There is no run to back out.\n");
}

// A Full restore after a stand-in NWPSETUP that reset everyone: backed out to the files as
// NWPSETUP left them.  The datafile is not part of the undo.
TEST(BackOutTest, FullRestoreIsBackedOutToWhatNwpsetupLeft) {
    TempDir dir;
    TempDir after;
    dir.write("WP{IN}.SET",
              LayOutSetupFile({{Packet{kSelectedPrintersPacket, Join({EntryBytes(kEpson), EntryBytes(kLaser)}), {}},
                                DefaultPacket(kLaser)}})
                  .bytes);
    after.write("WP{IN}.SET", InPlaceFile());
    dir.write("NWPSETUP", "#!/bin/sh\n/bin/cp '" + after.file("WP{IN}.SET") + "' WP{IN}.SET\n", 0755);
    ProcessResult full = RunUsrdef(dir, {"-f"}, std::nullopt, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(full.exitStatus, 0);
    EXPECT_NE(dir.readBytes("WP{IN}.SET"), InPlaceFile());
    const std::optional<std::string> datafile = dir.read("USRDEF.DAT");
    ProcessResult run = RunUsrdef(dir, {"-b"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out), "Put back WP{IN}.SET as it was before the last run.\nDone.\n");
    EXPECT_EQ(dir.readBytes("WP{IN}.SET"), InPlaceFile());
    EXPECT_EQ(dir.read("USRDEF.DAT"), datafile);
}

// A change pass and the Set after it in one run: every file gets its earliest state back, each
// named once at its last record; the change file stays as it was.
TEST(BackOutTest, ChangePassAndSetOfOneRunAreBackedOutTogether) {
    TempDir dir;
    WriteNetwork(dir);
    dir.write("USRDEF.CHG", std::string("P,HP LaserJet III,LJ3\n"));
    const auto before = Snapshot(dir);
    ASSERT_EQ(RunUsrdef(dir, {"-s"}, "P").exitStatus, 0);
    EXPECT_NE(dir.readBytes("WP{WP}.SET"), InPlaceFile());
    ProcessResult run = RunUsrdef(dir, {"-b"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out),
              "Put back WP{RE}.SET as it was before the last run.\n"
              "Put back WP{IN}.SET as it was before the last run.\n"
              "Put back WP{AP}.SET as it was before the last run.\n"
              "Put back WP{WP}.SET as it was before the last run.\n"
              "Done.\n");
    for (const auto& [name, entry] : before) {
        if (name != "USRDEF.LCK") {
            EXPECT_EQ(dir.read(name), entry.content) << name;
        }
    }
}

// A file changed after the run is left alone, the others are put back, the undo file stays
// and the status is 3.
TEST(BackOutTest, FileChangedSinceIsLeftAlone) {
    TempDir dir;
    WriteNetwork(dir);
    ASSERT_EQ(RunUsrdef(dir, {"-s"}).exitStatus, 0);
    Bytes changed = *dir.readBytes("WP{IN}.SET");
    changed[changed.size() - 10] ^= 0xFF;  // inside the rewritten Default Printer packet
    dir.write("WP{IN}.SET", changed);
    ProcessResult run = RunUsrdef(dir, {"-b"});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(AfterBanner(run.out),
              "Put back WP{RE}.SET as it was before the last run.\n"
              "WP{IN}.SET has changed since the last run; it was left as it is.\n"
              "Put back WP{AP}.SET as it was before the last run.\n"
              "Done.\n");
    EXPECT_EQ(dir.readBytes("WP{IN}.SET"), changed);
    EXPECT_EQ(dir.readBytes("WP{RE}.SET"), ReclaimFile());
    EXPECT_TRUE(dir.exists("USRDEF.UND"));
}

// An undo record cut short (as by a run killed while writing it) is ignored with everything
// after it; the whole records before it are backed out.
TEST(BackOutTest, CutOffUndoRecordIsIgnored) {
    TempDir dir;
    WriteNetwork(dir);
    ASSERT_EQ(RunUsrdef(dir, {"-s"}).exitStatus, 0);
    Bytes undo = *dir.readBytes("USRDEF.UND");
    undo.resize(undo.size() - 3);
    dir.write("USRDEF.UND", undo);
    ProcessResult run = RunUsrdef(dir, {"-b"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out),
              "Put back WP{IN}.SET as it was before the last run.\n"
              "Put back WP{AP}.SET as it was before the last run.\n"
              "Done.\n");
    EXPECT_EQ(dir.readBytes("WP{IN}.SET"), InPlaceFile());
    EXPECT_NE(dir.readBytes("WP{RE}.SET"), ReclaimFile()) << "its record was cut off";
}

// A run that writes nothing leaves the undo file of the run before.
TEST(BackOutTest, RunThatWritesNothingKeepsTheUndoFile) {
    TempDir dir;
    WriteNetwork(dir);
    ASSERT_EQ(RunUsrdef(dir, {"-s"}).exitStatus, 0);
    const std::optional<std::string> undo = dir.read("USRDEF.UND");
    ASSERT_EQ(RunUsrdef(dir, {"-c"}).exitStatus, 0);
    ASSERT_EQ(RunUsrdef(dir, {"-r"}).exitStatus, 0);
    EXPECT_EQ(dir.read("USRDEF.UND"), undo);
}

constexpr int kManyFiles = 2000;

std::string ManyName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "U%04d.SET", i);
    return name;
}

// kill -9 at several points of a restore of 2,000 files: the back-out gives every file its
// bytes of before.  The lines of t make the output large enough that the run is still going
// when the test has read up to its marker.
TEST(BackOutTest, RestoreKilledAnywhereIsBackedOutExactly) {
    const std::vector<Bytes> originals = {InPlaceFile(), ReclaimFile(), AppendFile()};
    for (const char* marker : {"", "Data for U0000.SET", "Prefix in U0199.SET", "U0400.SET\n"}) {
        TempDir dir;
        std::vector<std::string> names;
        for (int i = 0; i < kManyFiles; ++i) {
            names.push_back(ManyName(i));
            dir.write(ManyName(i), originals[static_cast<std::size_t>(i) % 3]);
        }
        dir.write("USRDEF.DAT", Datafile(names));
        {
            LiveRun run(dir, {"-st"});
            if (*marker) run.ReadUntil(marker);
            run.Signal(SIGKILL);
            EXPECT_EQ(run.WaitForSignal(), SIGKILL) << marker << ": the run had ended";
        }
        int written = 0;
        for (int i = 0; i < kManyFiles; ++i)
            written += dir.readBytes(ManyName(i)) != originals[static_cast<std::size_t>(i) % 3];
        if (*marker) {
            EXPECT_GT(written, 0) << marker;
            EXPECT_LT(written, kManyFiles) << marker;
        }
        ProcessResult back = RunUsrdef(dir, {"-b"});
        EXPECT_EQ(back.exitStatus, 0) << marker;
        EXPECT_EQ(back.out.find("has changed"), std::string::npos) << marker;
        for (int i = 0; i < kManyFiles; ++i)
            ASSERT_EQ(dir.readBytes(ManyName(i)), originals[static_cast<std::size_t>(i) % 3])
                << marker << " " << ManyName(i);
    }
}

// A process that may hold few descriptors: the files waiting in a batch are written and closed
// when the next cannot be opened beside them, every user is restored, and the back-out, which
// holds one file at a time, puts every one back.
TEST(BackOutTest, FewDescriptorsRestoreEveryFile) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The sanitizers' own checks need descriptors of their own (a pipe to probe memory).
    GTEST_SKIP() << "the sanitizers cannot run out of descriptors";
#endif
#endif
    // Also with files read ahead from the first on, each holding a descriptor until its turn.
    for (const char* readAhead : {"", "8/0", "64/0"}) {
        SCOPED_TRACE(std::string("USRDEF_READAHEAD=") + readAhead);
        TempDir dir;
        std::vector<std::string> names;
        for (int i = 0; i < 300; ++i) {
            names.push_back(ManyName(i));
            dir.write(ManyName(i), InPlaceFile());
        }
        dir.write("USRDEF.DAT", Datafile(names));
        auto withFewDescriptors = [&dir, readAhead](const char* letter) {
            ChildRequest request;
            request.args = {"/bin/sh", "-c", std::string("ulimit -n 40 && exec \"$0\" ") + letter, USRDEF_BINARY};
            request.workingDirectory = dir.path();
            request.input = "";
            request.environment.emplace_back("USRDEF_PRINTER", dir.file(kPrinterFile));
            if (*readAhead) request.environment.emplace_back("USRDEF_READAHEAD", readAhead);
            return RunProcess(request);
        };
        ProcessResult run = withFewDescriptors("-s");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out.substr(0, 2000);
        for (const std::string& name : names) EXPECT_NE(dir.readBytes(name), InPlaceFile()) << name;
        ProcessResult back = withFewDescriptors("-b");
        EXPECT_EQ(back.exitStatus, 0);
        EXPECT_EQ(back.out.find("has changed"), std::string::npos) << back.out.substr(0, 2000);
        for (const std::string& name : names) EXPECT_EQ(dir.readBytes(name), InPlaceFile()) << name;
    }
}

// A user saves their setup file in place while the run waits in the sync of its undo records
// (held there by a preload library, as by a slow network file system): the file is decided again
// on what it holds and ends as a run on the saved file would leave it, never with bytes decided
// for one version written into the other; saved again after its new record, it is left as it is.
TEST(BackOutTest, FileSavedWhileTheRunSyncsIsDecidedOnWhatItHolds) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers must be the first library loaded";
#endif
#endif
    const Bytes savedInPlace =
        LayOutSetupFile({{DefaultPacket(kEpson),
                          Packet{kSelectedPrintersPacket, Join({EntryBytes(kLaser), EntryBytes(kEpson)}), {}}}})
            .bytes;
    const Bytes savedLonger =
        LayOutSetupFile({{OtherPacket(0x10, 50), Packet{kSelectedPrintersPacket, EntryBytes(Laser2()), {}}}}).bytes;
    struct Case {
        const char* name;
        const char* file;
        std::vector<Bytes> saves;
    };
    const Case cases[] = {
        {"restored in place", "WP{IN}.SET", {savedInPlace}},
        {"restored by appending", "wp{ap}.set", {savedLonger}},
        {"saved twice", "WP{IN}.SET", {savedInPlace, savedLonger}},
    };
    auto setupFiles = [](const TempDir& dir) {
        std::map<std::string, std::optional<Bytes>> files;
        for (const char* name : {"WP{IN}.SET", "WP{RE}.SET", "wp{ap}.set", "WP{WP}.SET"})
            files[name] = dir.readBytes(name);
        return files;
    };
    for (const Case& c : cases) {
        TempDir dir;
        TempDir control;
        WriteNetwork(dir);
        // The user saves at each sync the run waits in.
        std::thread user([&] {
            for (std::size_t k = 1; k <= c.saves.size(); ++k) {
                const std::string number = std::to_string(k);
                if (!PollUntil([&] { return control.exists("paused." + number); }, std::chrono::seconds(20))) return;
                dir.write(c.file, c.saves[k - 1]);
                control.write("resume." + number, std::string("1"));
            }
        });
        ProcessResult run = RunUsrdef(dir, {"-st"}, std::nullopt,
                                      {{"LD_PRELOAD", PAUSED_SYNC_LIBRARY},
                                       {"USRDEF_TEST_PAUSES", control.path() + ":" + std::to_string(c.saves.size())}});
        user.join();
        EXPECT_TRUE(control.exists("paused." + std::to_string(c.saves.size()))) << c.name;
        EXPECT_EQ(run.exitStatus, 0) << c.name;

        if (c.saves.size() == 1) {
            // As if the user had saved it before the run.
            TempDir before;
            WriteNetwork(before);
            before.write(c.file, c.saves[0]);
            ProcessResult want = RunUsrdef(before, {"-st"});
            EXPECT_EQ(run.out, want.out) << c.name;
            EXPECT_EQ(setupFiles(dir), setupFiles(before)) << c.name;
        } else {
            const std::string upper = "WP{IN}.SET";
            EXPECT_NE(run.out.find(upper + " changed while usrdef was working on it; it was left as it is.\n"),
                      std::string::npos)
                << run.out;
            EXPECT_EQ(run.out.find("Data for " + upper), std::string::npos) << run.out;
            EXPECT_EQ(dir.readBytes(c.file), c.saves.back()) << c.name;
        }
    }
}

// Reading ahead never makes a run do or say less than the same run without it, however few
// descriptors the process may hold: a restore and a change pass of a few hundred files, each
// compared with the run that reads no file ahead.
TEST(BackOutTest, ReadingAheadUnderAnyDescriptorLimitDoesWhatARunWithoutItDoes) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers cannot run out of descriptors";
#endif
#endif
    constexpr int kFiles = 300;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string keys;
    };
    const Case cases[] = {{"set", {"-st"}, ""}, {"change pass and set", {"-st"}, "P"}};
    for (const Case& c : cases) {
        for (const unsigned long limit : {8ul, 12ul, 16ul, 24ul, 40ul}) {
            auto runWith = [&](const char* readAhead) {
                TempDir dir;
                std::vector<std::string> names;
                for (int i = 0; i < kFiles; ++i) {
                    names.push_back(ManyName(i));
                    dir.write(ManyName(i), InPlaceFile());
                }
                dir.write("USRDEF.DAT", Datafile(names));
                dir.write("USRDEF.CHG", std::string("P,HP LaserJet III,LJ3\n"));
                ChildRequest request;
                request.args = {USRDEF_BINARY};
                request.args.insert(request.args.end(), c.args.begin(), c.args.end());
                request.workingDirectory = dir.path();
                request.input = c.keys;
                request.environment = {{"USRDEF_PRINTER", dir.file(kPrinterFile)}, {"USRDEF_READAHEAD", readAhead}};
                request.openFiles = limit;
                ProcessResult run = RunProcess(request);
                std::map<std::string, std::string> files;
                for (const std::string& name : dir.entries())
                    if (name != "USRDEF.UND") files[name] = dir.read(name).value_or("");
                return std::make_tuple(run.exitStatus, run.out, files, dir.readBytes("USRDEF.UND").has_value());
            };
            const auto alone = runWith("0");
            ASSERT_EQ(std::get<0>(alone), 0) << c.name << ", limit " << limit << "\n" << std::get<1>(alone);
            for (const char* readAhead : {"8/0", "64/0"}) {
                const auto ahead = runWith(readAhead);
                EXPECT_EQ(std::get<0>(ahead), std::get<0>(alone)) << c.name << ", limit " << limit << ", " << readAhead;
                EXPECT_EQ(std::get<1>(ahead), std::get<1>(alone)) << c.name << ", limit " << limit << ", " << readAhead;
                EXPECT_TRUE(std::get<2>(ahead) == std::get<2>(alone))
                    << c.name << ", limit " << limit << ", " << readAhead;
                EXPECT_EQ(std::get<3>(ahead), std::get<3>(alone)) << c.name << ", limit " << limit << ", " << readAhead;
            }
        }
    }
}

// An undo file that cannot be made: Set, Full and a change pass say so before they write
// anything (Full before NWPSETUP runs, and without a collection) and end with status 3; the
// entry in the way and every file stay as they were.  A preview says what the run would.
TEST(BackOutTest, UndoFileThatCannotBeMadeStopsTheRunBeforeAnyWrite) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string keys;
        bool link;  // the entry is a link to a file elsewhere, else a directory
        std::string console;
    };
    const std::string cannot = "Cannot write USRDEF.UND: Is a directory; nothing was done.\n";
    const std::string offer =
        "An USRDEF.CHG Update File exists.  Do you wish to (P)rocess any\n"
        "changes specified in this file or do you wish to (I)gnore the\n"
        "USRDEF.CHG file for this session?\n\n"
        "Please enter (P), (I) or (D)elete File: \n\n";
    const Case cases[] = {
        {"set", {"-s"}, "P", false, cannot},
        {"full", {"-f"}, "P", false, cannot},
        {"preview of a set", {"-sn"}, "P", false, cannot},
        {"change pass", {"-r"}, "P", false, offer + cannot},
        {"change pass of a preview", {"-rn"}, "P", false, offer + cannot},
        {"set, through a link", {"-s"}, "P", true, "Cannot write USRDEF.UND: not a regular file; nothing was done.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TempDir elsewhere;
        WriteNetwork(dir);
        dir.write("USRDEF.CHG", std::string("P,HP LaserJet III,LJ3\n"));
        dir.write("NWPSETUP", std::string("#!/bin/sh\necho ran >> nwpsetup.log\n/bin/rm -f *.SET\n"), 0755);
        if (c.link) {
            elsewhere.write("target", std::string("not an undo file"));
            dir.symlink(elsewhere.file("target"), "USRDEF.UND");
        } else {
            dir.mkdir("usrdef.und");
        }
        // The lock file a writing run leaves is all that may be new.
        RunUsrdef(dir, {"-c"});
        dir.write("USRDEF.DAT", Datafile({"WP{AP}.SET", "WP{IN}.SET", "WP{RE}.SET"}));
        const auto before = Snapshot(dir);
        ProcessResult run = RunUsrdef(dir, c.args, c.keys, {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(run.exitStatus, 3) << c.name;
        EXPECT_EQ(AfterBanner(run.out), c.console) << c.name;
        EXPECT_TRUE(Snapshot(dir) == before) << c.name;
        EXPECT_FALSE(dir.exists("nwpsetup.log")) << c.name;
        EXPECT_EQ(elsewhere.read("target"), c.link ? std::optional<std::string>("not an undo file") : std::nullopt);
    }
}

}  // namespace
}  // namespace usrdef::testing
