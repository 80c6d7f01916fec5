// Backing out end to end: the last run's undo file put to use on the real binary.
#include "e2e.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace usrdef::testing {
namespace {

constexpr const char* kNoRun = "There is no run to back out.\n";

// A user other than root, to own what a user of the shared directory plants there.
constexpr uid_t kOtherUser = 65534;

void GiveToOtherUser(const TempDir& dir, const std::string& name) {
    ASSERT_EQ(chown(dir.file(name).c_str(), kOtherUser, kOtherUser), 0) << std::strerror(errno);
}

// Exchanges two names of a directory (renameat2 RENAME_EXCHANGE) the moment the file of the
// first is opened, while that open waits: a fanotify permission event holds the opener until
// it is answered, so that the program gets a descriptor of the file it looked up and the name
// leads to the other file from then on, every time and however busy the machine is.
class ExchangeAtOpen {
public:
    ExchangeAtOpen(const TempDir& dir, const std::string& watched, const std::string& other) {
        notify_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        directory_ = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (notify_ < 0 || directory_ < 0 ||
            fanotify_mark(notify_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, dir.file(watched).c_str()) != 0) {
            unavailable_ = std::string("fanotify: ") + std::strerror(errno);
            return;
        }
        server_ = std::thread([this, watched, other] { Serve(watched, other); });
    }
    ~ExchangeAtOpen() {
        stop_ = true;
        if (server_.joinable()) server_.join();
        if (notify_ >= 0) close(notify_);  // also lets any open still waiting go on
        if (directory_ >= 0) close(directory_);
    }
    ExchangeAtOpen(const ExchangeAtOpen&) = delete;
    ExchangeAtOpen& operator=(const ExchangeAtOpen&) = delete;

    // Why the exchange cannot be made here (no fanotify permission events); empty when it can.
    const std::string& unavailable() const { return unavailable_; }
    bool exchanged() const { return exchanged_; }

private:
    void Serve(const std::string& watched, const std::string& other) {
        alignas(fanotify_event_metadata) char buffer[4096];
        while (!stop_) {
            pollfd ready{notify_, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) continue;
            const ssize_t got = read(notify_, buffer, sizeof buffer);
            std::size_t at = 0;
            while (got > 0 && at + sizeof(fanotify_event_metadata) <= static_cast<std::size_t>(got)) {
                fanotify_event_metadata event{};
                std::memcpy(&event, buffer + at, sizeof event);
                if (event.event_len < sizeof event) break;
                if ((event.mask & FAN_OPEN_PERM) != 0) {
                    if (!exchanged_)
                        exchanged_ =
                            renameat2(directory_, watched.c_str(), directory_, other.c_str(), RENAME_EXCHANGE) == 0;
                    const fanotify_response allow{event.fd, FAN_ALLOW};
                    EXPECT_EQ(write(notify_, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
                }
                if (event.fd >= 0) close(event.fd);
                at += event.event_len;
            }
        }
    }

    int notify_ = -1;
    int directory_ = -1;
    std::string unavailable_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> exchanged_{false};
    std::thread server_;
};

// The undo file is found in any letter case; one that is no regular file is none, and one
// that others could have written is not used.
TEST(BackOutTest, UndoFileThatIsNoRegularFileOrOpenToOthers) {
    const Bytes record = UndoRecordBytes("WP{JS}.SET", 4, {{0, Of("was"), Of("now")}});
    {
        TempDir dir;
        dir.write("WP{JS}.SET", Of("now!"));
        dir.write("Usrdef.Und", record);
        ProcessResult run = RunUsrdef(dir, {"-b"});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(AfterBanner(run.out), "Put back WP{JS}.SET as it was before the last run.\nDone.\n");
        EXPECT_EQ(dir.readBytes("WP{JS}.SET"), Of("was!"));
        EXPECT_FALSE(dir.exists("Usrdef.Und"));
    }
    {
        TempDir dir;
        dir.write("WP{JS}.SET", Of("now!"));
        dir.mkdir("USRDEF.UND");
        ProcessResult run = RunUsrdef(dir, {"-b"});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(AfterBanner(run.out), kNoRun);
    }
    {
        TempDir dir;
        dir.write("WP{JS}.SET", Of("now!"));
        dir.write("USRDEF.UND", record, 0664);
        ProcessResult run = RunUsrdef(dir, {"-b"});
        EXPECT_EQ(run.exitStatus, 3);
        EXPECT_EQ(AfterBanner(run.out), "Not using USRDEF.UND: others can change it.\n");
        EXPECT_EQ(dir.readBytes("WP{JS}.SET"), Of("now!"));
    }
}

const Printer kLaser{.name = "HP LaserJet III", .prs = "HPLASIII.PRS", .netPath = "LASER"};
const Printer kEpson{.name = "Epson FX-80", .prs = "EPFX80.PRS", .netPath = "EPSON"};
const Printer kLaser2{.name = "HP LaserJet III", .prs = "HPLASIII.PRS", .netPath = "LASER2"};

// A user's file: three selectable printers (two lasers of one name), the first laser the
// default, and a packet no pass writes.
SetupLayout UserFile() {
    return LayOutSetupFile(
        {{Packet{kSelectedPrintersPacket, Joined({EntryBytes(kLaser), EntryBytes(kEpson), EntryBytes(kLaser2)}), {}},
          OtherPacket(0x10, 30), DefaultPacket(kLaser)}});
}
constexpr std::size_t kEntries = 0, kOther = 1, kDefault = 2;  // the packets of UserFile's block
constexpr std::uint32_t kEntrySize = 237;

// A change line that leaves every byte as it was still writes the records it matched: its run
// is the last one, and the back-out puts back that run, not the run before it.
TEST(BackOutTest, ChangeThatLeavesEveryByteIsTheRunBackedOut) {
    TempDir dir;
    const Bytes epsonOnly = LayOutSetupFile({{Packet{kSelectedPrintersPacket, EntryBytes(kEpson), {}}}}).bytes;
    dir.write("WP{JS}.SET", UserFile().bytes);
    dir.write("WP{AB}.SET", epsonOnly);
    dir.write("USRDEF.CHG", std::string("P,HP LaserJet III,LJ3\n"));
    ASSERT_EQ(RunUsrdef(dir, {"-"}, std::string("P")).exitStatus, 0);
    const std::optional<Bytes> renamed = dir.readBytes("WP{JS}.SET");
    ASSERT_NE(renamed, UserFile().bytes);

    dir.write("USRDEF.CHG", std::string("S,LJ3XX.PRS,x\nS,HPLASIII.PRS,hplasiii.prs\n"));
    // The lines of t are about texts that changed: none did.
    ProcessResult same = RunUsrdef(dir, {"-t"}, std::string("P"));
    ASSERT_EQ(same.exitStatus, 0);
    EXPECT_TRUE(
        same.out.ends_with("Making global changes as specified in Update File USRDEF.CHG\n\n"
                           "0 records changed in 0 files.\n"))
        << same.out;
    ASSERT_EQ(dir.readBytes("WP{JS}.SET"), renamed);

    ProcessResult back = RunUsrdef(dir, {"-b"});
    EXPECT_EQ(back.exitStatus, 0);
    EXPECT_EQ(AfterBanner(back.out), "Put back WP{JS}.SET as it was before the last run.\nDone.\n");
    EXPECT_EQ(dir.readBytes("WP{JS}.SET"), renamed);
    EXPECT_EQ(dir.readBytes("WP{AB}.SET"), epsonOnly);
    EXPECT_EQ(AfterBanner(RunUsrdef(dir, {"-b"}).out), kNoRun);
}

// Full with a change file that renames the user's default printer: the change pass writes the
// file, NWPSETUP writes it, the restore writes it again.  The back-out checks each position
// against what the run wrote there last and puts back what the file held before the change
// pass: a position NWPSETUP changed and the restore wrote again is the restore's, one that no
// pass wrote is NWPSETUP's and stays, and one the change pass wrote and NWPSETUP changed
// after it (the restore left it) is a change the back-out must not undo.
TEST(BackOutTest, FullThatWritesAFileTwiceIsBackedOutToBeforeTheChangePass) {
    const SetupLayout layout = UserFile();
    const std::vector<std::uint32_t>& at = layout.offsets[0];
    struct Change {
        std::uint32_t position;
        std::string bytes;
    };
    struct Case {
        const char* name;
        std::optional<Change> byNwpsetup;  // written into the file while NWPSETUP runs
        std::string grownAfter;            // appended to the file after the run
        bool putBack;
    };
    const Case cases[] = {
        {"NWPSETUP rewrites the Default Printer", Change{at[kDefault], std::string("MASTER", 7)}, "", true},
        {"NWPSETUP writes a packet no pass writes", Change{at[kOther], "XYZ"}, "", true},
        {"the file grown after the run", std::nullopt, "appended since", true},
        {"NWPSETUP renames a printer the change pass renamed and the restore left",
         Change{at[kEntries] + 2 * kEntrySize, std::string("MASTER", 7)}, "", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("WP{JS}.SET", layout.bytes);
        dir.write("USRDEF.CHG", std::string("P,HP LaserJet III,LJ3\n"));
        std::string script = "#!/bin/sh\n";
        if (c.byNwpsetup) {
            std::string octal;
            for (char ch : c.byNwpsetup->bytes) {
                char code[8];
                std::snprintf(code, sizeof code, "\\%03o", static_cast<unsigned char>(ch));
                octal += code;
            }
            script += "printf '" + octal +
                      "' | dd of='WP{JS}.SET' bs=1 seek=" + std::to_string(c.byNwpsetup->position) +
                      " conv=notrunc 2>/dev/null\n";
        }
        dir.write("NWPSETUP", script, 0755);
        ProcessResult full = RunUsrdef(dir, {"-f"}, std::string("P"), {{"PATH", "/usr/bin:/bin"}});
        ASSERT_EQ(full.exitStatus, 0) << c.name << "\n" << full.out;
        ASSERT_NE(full.out.find("exact"), std::string::npos) << c.name << "\n" << full.out;
        Bytes left = *dir.readBytes("WP{JS}.SET");
        left.insert(left.end(), c.grownAfter.begin(), c.grownAfter.end());
        dir.write("WP{JS}.SET", left);

        ProcessResult back = RunUsrdef(dir, {"-b"});
        Bytes want = layout.bytes;
        if (c.putBack && c.byNwpsetup && c.byNwpsetup->position == at[kOther])
            std::copy(c.byNwpsetup->bytes.begin(), c.byNwpsetup->bytes.end(), want.begin() + at[kOther]);
        if (!c.putBack) want = left;
        EXPECT_EQ(back.exitStatus, c.putBack ? 0 : 3) << c.name;
        EXPECT_EQ(AfterBanner(back.out), c.putBack ? "Put back WP{JS}.SET as it was before the last run.\nDone.\n"
                                                   : "WP{JS}.SET has changed since the last run; it was left as it "
                                                     "is.\nDone.\n")
            << c.name;
        EXPECT_EQ(dir.readBytes("WP{JS}.SET"), want) << c.name;
        EXPECT_EQ(dir.exists("USRDEF.UND"), !c.putBack) << c.name;
    }
}

}  // namespace
}  // namespace usrdef::testing

namespace usrdef::testing {
namespace {

// A user exchanges the undo file's name with a file root owns while the back-out opens it: the
// file read is the one judged, whatever the name leads to by the check, and the file that
// then has the name is not removed as if it had been read.
TEST(BackOutTest, NamesExchangedWhileTheUndoFileIsOpened) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user and watch opens";
    const Bytes undo = UndoRecordBytes("WP{JS}.SET", 4, {{0, Of("was"), Of("now")}});
    const Bytes decoy = Of("root's own file");
    struct Case {
        const char* name;
        bool planted;  // the undo file is another user's, else root's own
        int status;
        const char* said;
        const char* setupFile;
    };
    const Case cases[] = {
        {"another user's undo file, then root's at its name", true, 3, "Not using USRDEF.UND: others can change it.\n",
         "now!"},
        {"root's undo file, then another at its name", false, 0,
         "Put back WP{JS}.SET as it was before the last run.\nDone.\n", "was!"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("WP{JS}.SET", Of("now!"));
        dir.write("USRDEF.UND", undo);
        if (c.planted) GiveToOtherUser(dir, "USRDEF.UND");
        dir.write("USRDEF.DAT", decoy);
        ProcessResult run;
        {
            ExchangeAtOpen exchange(dir, "USRDEF.UND", "USRDEF.DAT");
            if (!exchange.unavailable().empty()) GTEST_SKIP() << exchange.unavailable();
            run = RunUsrdef(dir, {"-b"});
            EXPECT_TRUE(exchange.exchanged()) << c.name;
        }
        EXPECT_EQ(run.exitStatus, c.status) << c.name;
        EXPECT_EQ(AfterBanner(run.out), c.said) << c.name;
        EXPECT_EQ(dir.readBytes("WP{JS}.SET"), Of(c.setupFile)) << c.name;
        EXPECT_EQ(dir.readBytes("USRDEF.UND"), decoy) << c.name << ": the file put at the name is kept";
        EXPECT_EQ(dir.readBytes("USRDEF.DAT"), undo) << c.name;
    }
}

// An undo file planted by another user is not used, whatever its mode; one that holds no
// whole record is no run, as it is for anyone.
TEST(BackOutTest, UndoFileOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
    struct Case {
        const char* name;
        Bytes undo;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"whole record", UndoRecordBytes("WP{JS}.SET", 4, {{0, Of("was"), Of("now")}}), 3,
         "Not using USRDEF.UND: others can change it.\n"},
        {"empty", {}, 0, kNoRun},
        {"no whole record", Of("UND1"), 0, kNoRun},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("WP{JS}.SET", Of("now!"));
        dir.write("USRDEF.UND", c.undo, 0444);
        GiveToOtherUser(dir, "USRDEF.UND");
        ProcessResult run = RunUsrdef(dir, {"-b"});
        EXPECT_EQ(run.exitStatus, c.status) << c.name;
        EXPECT_EQ(AfterBanner(run.out), c.said) << c.name;
        EXPECT_EQ(dir.readBytes("WP{JS}.SET"), Of("now!")) << c.name;
        EXPECT_TRUE(dir.exists("USRDEF.UND")) << c.name;
    }
}

// What an undo file or a setup file claims costs no more than a setup file can: a sparse file
// of gigabytes, or a record that claims 4,294,967,295 bytes, ends the back-out at once.  The
// bounds are far above what the back-out needs (a few milliseconds, a few megabytes) and far
// below what reading what the files claim would take.
TEST(BackOutTest, HugeClaimsEndAtOnceInLittleMemory) {
    constexpr long kMostKilobytes = 100 * 1024;
    constexpr std::chrono::milliseconds kMostTime{3000};
    constexpr off_t kTwoGiB = off_t{2} * 1024 * 1024 * 1024;
    constexpr std::uint32_t kMostClaim = 4294967295u;
    const Bytes record = UndoRecordBytes("WP{JS}.SET", 4, {{0, Of("was"), Of("now")}});
    const std::string putBack = "Put back WP{JS}.SET as it was before the last run.\nDone.\n";
    struct Case {
        const char* name;
        Bytes undo;
        off_t undoSize;   // the undo file is cut or extended (sparse) to this size; 0: as it is
        off_t setupSize;  // the same for WP{JS}.SET
        int status;
        std::string said;
    };
    const Case cases[] = {
        {"sparse undo file of 2 GiB", {}, kTwoGiB, 0, 0, kNoRun},
        {"a whole record, then nothing up to 2 GiB", record, kTwoGiB, 0, 0, putBack},
        {"a body that claims 4,294,967,295 bytes", Joined({Of("UND1"), Bytes{0xFF, 0xFF, 0xFF, 0xFF}}), kTwoGiB, 0, 0,
         kNoRun},
        {"a size before of 4,294,967,295", UndoRecordBytes("WP{JS}.SET", kMostClaim, {{0, Of("was"), Of("now")}}), 0, 0,
         0, kNoRun},
        {"a write at 4,294,967,280", UndoRecordBytes("WP{JS}.SET", 4, {{kMostClaim - 15, {}, Of("now")}}), 0, 0, 0,
         kNoRun},
        {"a whole record for a sparse setup file of 2 GiB", record, 0, kTwoGiB, 3,
         "WP{JS}.SET has changed since the last run; it was left as it is.\nDone.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("WP{JS}.SET", Of("now!"));
        dir.write("USRDEF.UND", c.undo);
        if (c.undoSize > 0) {
            ASSERT_EQ(truncate(dir.file("USRDEF.UND").c_str(), c.undoSize), 0) << c.name;
        }
        if (c.setupSize > 0) {
            ASSERT_EQ(truncate(dir.file("WP{JS}.SET").c_str(), c.setupSize), 0) << c.name;
        }
        ProcessResult run = RunUsrdef(dir, {"-b"});
        EXPECT_EQ(run.exitStatus, c.status) << c.name;
        EXPECT_EQ(AfterBanner(run.out), c.said) << c.name;
        EXPECT_LT(run.peakMemoryKilobytes, kMostKilobytes) << c.name;
        EXPECT_LT(run.elapsed, kMostTime) << c.name;
    }
}

}  // namespace
}  // namespace usrdef::testing
