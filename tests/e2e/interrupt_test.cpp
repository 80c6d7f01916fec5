// SIGINT, SIGTERM and SIGHUP sent while a mode works through thousands of setup files: the
// program finishes the file it is on, writes "Interrupted." as its last line (with where the
// saved defaults are, when Full is stopped after NWPSETUP), ends with 128 plus the signal's
// number, and every file is either untouched or whole.  The output reaches
// the pipe in large pieces and the test reads only the first before it sends the signal, so
// the program cannot have finished: the signal always meets it in the middle of the pass.
#include <cstring>

#include "live.h"

namespace usrdef::testing {
namespace {

constexpr int kFiles = 5000;

std::string UserFile(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "U%04d.SET", i);
    return name;
}

const Printer kSaved{.name = "LASER",
                     .prs = "LASER.PRS",
                     .font = "Courier",
                     .top = 300,
                     .port = 8,
                     .netPath = "SYS:/QUEUES/LASER",
                     .date = 0x1A8F,
                     .time = 0x6C20};

// A selectable printer (the saved one, unmarked) and the Default Printer packet (another).
Bytes UserSetupFile() { return OneSelectableFile(kSaved, {.name = "MASTER", .prs = "M.PRS"}); }

// The same file restored: the entry marked, the saved printer in the packet with margins 1.
Bytes RestoredFile() {
    Printer marked = kSaved;
    marked.flags = 1;
    Printer record = marked;
    record.top = record.bottom = record.left = record.right = 1;
    Image image{UserSetupFile()};
    image.putBytes(46, EntryBytes(marked)).putBytes(283, DefaultPrinterBytes(record));
    return image.bytes;
}

// A file whose default is its selectable printer: what Full collects from it, it restores.
Bytes FullUserFile() {
    Image image{UserSetupFile()};
    image.putBytes(283, DefaultPrinterBytes(kSaved));
    return image.bytes;
}

// A stand-in NWPSETUP that does nothing.
constexpr const char* kIdleNwpsetup = "#!/bin/sh\n";

// The last line of a Full run stopped after NWPSETUP ran and before the restore finished.
constexpr const char* kRestoreOwed =
    "\nInterrupted. The saved defaults are in USRDEF.DAT: run usrdef -s to restore them.\n";

// The same file after the change line P,LASER,NEW.
Bytes ChangedFile() {
    Printer renamed = kSaved;
    renamed.name = "NEW";
    Image image{UserSetupFile()};
    image.putBytes(46, EntryBytes(renamed));
    return image.bytes;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class InterruptTest : public ::testing::TestWithParam<SignalCase> {
protected:
    TempDir dir;
    void WriteUsers() {
        const Bytes file = UserSetupFile();
        for (int i = 0; i < kFiles; ++i) dir.write(UserFile(i), file);
    }
};

TEST_P(InterruptTest, CollectionKeepsThePreviousDatafile) {
    WriteUsers();
    dir.write("USRDEF.DAT", std::string("previous"));
    LiveRun run(dir, {"-c"});
    run.ReadUntil("Default printer for U0000.SET is MASTER\n");
    run.Signal(GetParam().signal);
    EXPECT_EQ(run.Wait(), 128 + GetParam().signal);
    const std::string& out = run.out();
    EXPECT_TRUE(out.ends_with("\nInterrupted.\n")) << out.substr(out.size() > 200 ? out.size() - 200 : 0);
    EXPECT_LT(Count(out, "Default printer for "), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(dir.read("USRDEF.DAT"), std::optional<std::string>("previous"));
    // No temporary datafile is left; the lock file stays.
    EXPECT_EQ(dir.entries().size(), static_cast<std::size_t>(kFiles) + 2);
    EXPECT_TRUE(dir.exists("USRDEF.LCK"));
    EXPECT_EQ(dir.readBytes(UserFile(kFiles - 1)), UserSetupFile());
}

TEST_P(InterruptTest, RestoreLeavesEveryFileUntouchedOrWhole) {
    WriteUsers();
    Bytes datafile;
    for (int i = 0; i < kFiles; ++i) {
        Bytes record = DatafileRecordBytes(UserFile(i), 283, DefaultPrinterBytes(kSaved));
        datafile.insert(datafile.end(), record.begin(), record.end());
    }
    dir.write("USRDEF.DAT", datafile);
    LiveRun run(dir, {"-s"});
    run.ReadUntil("Successfully updated Default Printer Data for U0000.SET\n");
    run.Signal(GetParam().signal);
    EXPECT_EQ(run.Wait(), 128 + GetParam().signal);
    const std::string& out = run.out();
    EXPECT_TRUE(out.ends_with("\nInterrupted.\n")) << out.substr(out.size() > 200 ? out.size() - 200 : 0);

    // Each file the output names is restored whole, every other one untouched.
    const Bytes untouched = UserSetupFile(), restored = RestoredFile();
    std::size_t whole = 0;
    for (int i = 0; i < kFiles; ++i) {
        std::optional<Bytes> file = dir.readBytes(UserFile(i));
        bool named = out.find("Data for " + UserFile(i) + "\n") != std::string::npos;
        EXPECT_EQ(file, named ? restored : untouched) << UserFile(i);
        whole += named;
    }
    EXPECT_GE(whole, 1u);
    EXPECT_LT(whole, static_cast<std::size_t>(kFiles));
}

TEST_P(InterruptTest, ChangePassLeavesEveryFileUntouchedOrWhole) {
    WriteUsers();
    dir.write("USRDEF.CHG", std::string("P,LASER,NEW\n"));
    LiveRun run(dir, {"-c"});
    run.ReadUntil("(D)elete File: ");
    run.Send("P");
    run.ReadUntil("Making global changes");
    run.Signal(GetParam().signal);
    EXPECT_EQ(run.Wait(), 128 + GetParam().signal);
    const std::string& out = run.out();
    EXPECT_TRUE(out.ends_with("\nInterrupted.\n")) << out.substr(out.size() > 200 ? out.size() - 200 : 0);
    // The files are changed in name order: the changed ones come first.
    const Bytes untouched = UserSetupFile(), changed = ChangedFile();
    bool later = false;
    for (int i = 0; i < kFiles; ++i) {
        std::optional<Bytes> file = dir.readBytes(UserFile(i));
        ASSERT_TRUE(file == changed || file == untouched) << UserFile(i);
        if (later) {
            EXPECT_EQ(file, untouched) << UserFile(i);
        }
        later = later || file == untouched;
    }
    EXPECT_FALSE(dir.exists("USRDEF.DAT"));
}

// Stopped while it collects, Full never runs NWPSETUP, and nobody's default is in danger.
TEST_P(InterruptTest, FullCollectionRunsNoNwpsetup) {
    WriteUsers();
    dir.write("USRDEF.DAT", std::string("previous"));
    dir.write("NWPSETUP", std::string("#!/bin/sh\necho ran > ran.txt\n"), 0755);
    LiveRun run(dir, {"-f"});
    run.ReadUntil("Default printer for U0000.SET is MASTER\n");
    run.Signal(GetParam().signal);
    EXPECT_EQ(run.Wait(), 128 + GetParam().signal);
    const std::string& out = run.out();
    EXPECT_TRUE(out.ends_with("\nInterrupted.\n")) << out.substr(out.size() > 200 ? out.size() - 200 : 0);
    EXPECT_FALSE(dir.exists("ran.txt"));
    EXPECT_EQ(dir.read("USRDEF.DAT"), std::optional<std::string>("previous"));
}

// Stopped in the restore that follows NWPSETUP, Full says where the defaults not yet restored
// are; the datafile holds every one of them, and every file is untouched or restored whole.
TEST_P(InterruptTest, FullRestoreSaysWhereTheDefaultsAre) {
    // One file run through Full alone shows what a restored file is.
    TempDir alone;
    alone.write(UserFile(0), FullUserFile());
    alone.write("NWPSETUP", std::string(kIdleNwpsetup), 0755);
    ASSERT_EQ(RunUsrdef(alone, {"-f"}).exitStatus, 0);
    const std::optional<Bytes> restored = alone.readBytes(UserFile(0));
    const Bytes untouched = FullUserFile();
    ASSERT_NE(restored, untouched);

    for (int i = 0; i < kFiles; ++i) dir.write(UserFile(i), untouched);
    dir.write("NWPSETUP", std::string(kIdleNwpsetup), 0755);
    LiveRun run(dir, {"-f"});
    run.ReadUntil("Successfully updated Default Printer Data for U0000.SET\n");
    run.Signal(GetParam().signal);
    EXPECT_EQ(run.Wait(), 128 + GetParam().signal);
    const std::string& out = run.out();
    EXPECT_TRUE(out.ends_with(kRestoreOwed)) << out.substr(out.size() > 200 ? out.size() - 200 : 0);
    EXPECT_EQ(Count(out, "Default printer for "), static_cast<std::size_t>(kFiles));
    std::optional<Bytes> datafile = dir.readBytes("USRDEF.DAT");
    ASSERT_TRUE(datafile);
    EXPECT_EQ(datafile->size(), static_cast<std::size_t>(kFiles) * 258);
    std::size_t whole = 0;
    for (int i = 0; i < kFiles; ++i) {
        bool named = out.find("Data for " + UserFile(i) + "\n") != std::string::npos;
        EXPECT_EQ(dir.readBytes(UserFile(i)), named ? restored : untouched) << UserFile(i);
        whole += named;
    }
    EXPECT_GE(whole, 1u);
    EXPECT_LT(whole, static_cast<std::size_t>(kFiles));
}

const SignalCase kSignals[] = {{"Interrupt", SIGINT}, {"Terminate", SIGTERM}, {"Hangup", SIGHUP}};

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::ValuesIn(kSignals),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace usrdef::testing

namespace usrdef::testing {
namespace {

// SIGTERM or SIGHUP while NWPSETUP runs is held until it ends; the run then stops before the
// restore, and its last line says where the users' own defaults are.  The stand-in NWPSETUP
// waits for a line on its standard input (the run's), which the test sends after the signal.
TEST(NwpsetupInterruptTest, HeldUntilItEndsThenSaysWhereTheDefaultsAre) {
    for (int signal : {SIGTERM, SIGHUP}) {
        TempDir dir;
        dir.write(UserFile(0), FullUserFile());
        dir.write("NWPSETUP", std::string("#!/bin/sh\necho NWPSETUP waits\nread line\necho NWPSETUP ends\n"), 0755);
        LiveRun run(dir, {"-f"});
        run.ReadUntil("NWPSETUP waits\n");
        run.Signal(signal);
        run.Send("\n");
        EXPECT_EQ(run.Wait(), 128 + signal);
        EXPECT_TRUE(
            run.out().ends_with("Default printer for U0000.SET is LASER\n"
                                "NWPSETUP waits\n"
                                "NWPSETUP ends" +
                                std::string(kRestoreOwed)))
            << signal << "\n"
            << run.out();
        EXPECT_EQ(dir.readBytes(UserFile(0)), FullUserFile()) << signal << ": no restore";
        EXPECT_EQ(dir.readBytes("USRDEF.DAT"), DatafileRecordBytes(UserFile(0), 283, DefaultPrinterBytes(kSaved)));
    }
}

}  // namespace
}  // namespace usrdef::testing
