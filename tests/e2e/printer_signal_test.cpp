// A printer that takes no more text must not hold a run that is sent SIGINT, SIGTERM or SIGHUP:
// a print command that never reads (or never ends) and a FIFO that someone holds open without
// reading.  The run ends as any interrupted run does ("Interrupted.", 128 plus the signal's
// number, the previous datafile kept), says no printer failure of its own for it, and the print
// command is stopped and waited for.
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "live.h"

namespace usrdef::testing {
namespace {

// Far more printer text than a pipe holds, both for the report and for the collection's lines.
constexpr int kFiles = 3000;

// How long a run may take to end once signalled: far beyond what ending takes on a busy
// machine, and below the 30 seconds the print command would otherwise sleep.
constexpr std::chrono::milliseconds kPromptly{15000};
// How long the printer text may take to fill the pipe, or to reach it at all.
constexpr std::chrono::milliseconds kFillLimit{30000};

const Printer kSaved{.name = "LASER", .prs = "LASER.PRS", .netPath = "SYS:/QUEUES/LASER"};

std::string UserFile(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "U%04d.SET", i);
    return name;
}

void WriteUsers(const TempDir& dir, int count) {
    const Bytes file = OneSelectableFile(kSaved, {.name = "MASTER", .prs = "M.PRS"});
    for (int i = 0; i < count; ++i) dir.write(UserFile(i), file);
}

// A print command that says where it is, then sleeps without reading its standard input;
// one that ignores SIGTERM, too, when asked.
std::string HoldingCommand(const TempDir& bin, bool ignoresTerminate = false) {
    bin.write("hold",
              std::string("#!/bin/sh\n") + (ignoresTerminate ? "trap '' TERM\n" : "") + "echo $$ > '" +
                  bin.file("hold.pid") + "'\nexec sleep 30\n",
              0755);
    return "|" + bin.file("hold");
}

// The process id the holding command wrote, once it is there; 0 when it never came.
pid_t HoldingCommandId(const TempDir& bin) {
    pid_t id = 0;
    PollUntil(
        [&] {
            const std::optional<std::string> text = bin.read("hold.pid");
            if (!text || !text->ends_with('\n')) return false;
            id = static_cast<pid_t>(std::stol(*text));
            return true;
        },
        kFillLimit);
    return id;
}

// The bytes waiting in the pipe that fd reads.
int Waiting(int fd) {
    int bytes = 0;
    return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

// Whether the process is gone (it was waited for); one that is still there is killed.
bool Gone(pid_t id) {
    if (kill(id, 0) != 0 && errno == ESRCH) return true;
    kill(id, SIGKILL);
    return false;
}

enum class Reader { Command, Fifo };

struct BlockedCase {
    const char* name;
    std::vector<std::string> args;
    Reader reader;
    int signal;
};

// The printer's pipe fills and the run's write to it blocks; the signal ends the run at once.
TEST(PrinterSignalTest, BlockedPrinterWriteEndsTheRunAtTheSignal) {
    const BlockedCase cases[] = {
        {"ReportToACommand", {"-rl"}, Reader::Command, SIGTERM},
        {"CollectionToACommand", {"-cl"}, Reader::Command, SIGINT},
        {"ReportToAFifo", {"-rl"}, Reader::Fifo, SIGHUP},
        {"CollectionToAFifo", {"-cl"}, Reader::Fifo, SIGTERM},
    };
    for (const BlockedCase& c : cases) {
        TempDir dir;
        TempDir bin;
        WriteUsers(dir, kFiles);
        dir.write("USRDEF.DAT", std::string("previous"));
        std::string setting;
        int reader = -1;  // the test's own read end of the printer's pipe, never read
        if (c.reader == Reader::Fifo) {
            setting = bin.file("lp.fifo");
            ASSERT_EQ(mkfifo(setting.c_str(), 0600), 0);
            reader = open(setting.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } else {
            setting = HoldingCommand(bin);
        }
        LiveRun run(dir, c.args, {{"USRDEF_PRINTER", setting}});
        pid_t command = 0;
        if (c.reader == Reader::Command) {
            command = HoldingCommandId(bin);
            ASSERT_GT(command, 0) << c.name;
            reader = open(("/proc/" + std::to_string(command) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        ASSERT_GE(reader, 0) << c.name;
        const int capacity = fcntl(reader, F_GETPIPE_SZ);
        EXPECT_TRUE(PollUntil([&] { return Waiting(reader) >= capacity * 3 / 4; }, kFillLimit))
            << c.name << ": the printer text never filled the pipe";
        run.Signal(c.signal);
        const std::optional<int> status = run.WaitWithin(kPromptly);
        close(reader);
        EXPECT_EQ(status, 128 + c.signal) << c.name << ": " << run.out();
        EXPECT_TRUE(run.out().ends_with("\nInterrupted.\n")) << c.name << ": " << run.out();
        EXPECT_EQ(run.out().find("Printer output failed"), std::string::npos) << c.name << ": " << run.out();
        if (command > 0) {
            EXPECT_TRUE(Gone(command)) << c.name << ": the print command is still there";
        }
        // An interrupted collection leaves the previous datafile and no temporary file.
        EXPECT_EQ(dir.read("USRDEF.DAT"), std::optional<std::string>("previous")) << c.name;
        EXPECT_LE(dir.entries().size(), static_cast<std::size_t>(kFiles) + 2) << c.name;
    }
}

// All the printer text fits in the pipe, and the run waits for a print command that never
// ends: the signal ends that wait too.  A command that ignores SIGTERM is killed a few seconds
// later.
TEST(PrinterSignalTest, WaitForAPrintCommandThatNeverEndsEndsAtTheSignal) {
    struct Case {
        int signal;
        bool ignoresTerminate;
    };
    for (const auto [signal, ignoresTerminate] :
         {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGINT, true}}) {
        TempDir dir;
        TempDir bin;
        WriteUsers(dir, 1);
        LiveRun run(dir, {"-rl"}, {{"USRDEF_PRINTER", HoldingCommand(bin, ignoresTerminate)}});
        const pid_t command = HoldingCommandId(bin);
        ASSERT_GT(command, 0) << signal;
        const int reader = open(("/proc/" + std::to_string(command) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0) << signal;
        EXPECT_TRUE(PollUntil([&] { return Waiting(reader) > 0; }, kFillLimit)) << signal;
        close(reader);
        // The run has sent its text; it ends its console output and then waits for the command.
        SleepBriefly(std::chrono::milliseconds(200));
        run.Signal(signal);
        EXPECT_EQ(run.WaitWithin(kPromptly), 128 + signal) << run.out();
        EXPECT_TRUE(run.out().ends_with("\nInterrupted.\n")) << signal << ": " << run.out();
        EXPECT_EQ(run.out().find("Printer output failed"), std::string::npos) << signal << ": " << run.out();
        EXPECT_TRUE(Gone(command)) << signal << ": the print command is still there";
    }
}

}  // namespace
}  // namespace usrdef::testing
