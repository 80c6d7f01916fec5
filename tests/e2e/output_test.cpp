// Standard output that cannot take the run's text: a full device is reported once on standard
// error and ends the run with status 2, a reader that stopped reading ends it with status 2
// quietly; the files are worked on all the same.
#include <fcntl.h>
#include <unistd.h>

#include "e2e.h"

namespace usrdef::testing {
namespace {

constexpr int kUsers = 1500;  // a report of them is far more than a pipe holds

void Users(const TempDir& dir, int count) {
    const Printer laser{.name = "Laser", .prs = "LASER.PRS", .netPath = "PRINTQ_0"};
    const Bytes file = LayOutSetupFile({{OtherPacket(0x10, 40), DefaultPacket(laser)}}).bytes;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "U%04d.SET", i);
        dir.write(name, file);
    }
}

ProcessResult RunWithOutput(const TempDir& dir, const std::vector<std::string>& args, int output) {
    ChildRequest request;
    request.args.push_back(USRDEF_BINARY);
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.workingDirectory = dir.path();
    request.environment = {{"USRDEF_PRINTER", dir.file(kPrinterFile)}};
    request.standardOutput = output;
    ProcessResult result = RunProcess(request);
    EXPECT_EQ(result.startError, "");
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.termSignal, 0);
    return result;
}

TEST(OutputTest, AFullDeviceIsReportedOnceAndEndsWithStatusTwo) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-r"}, {"-c"}, {"-c", "-l"}}) {
        TempDir dir;
        Users(dir, 3);
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        ProcessResult run = RunWithOutput(dir, args, full);
        ::close(full);
        EXPECT_EQ(run.exitStatus, 2) << args.front();
        EXPECT_EQ(run.err, "usrdef: cannot write to standard output: No space left on device\n") << args.front();
        if (args.front() == "-c") {
            EXPECT_EQ(dir.readBytes("USRDEF.DAT").value_or(Bytes{}).size(), 3u * 258) << "the run went on";
        }
    }
}

// A reader that went away before the first byte: every write meets a closed pipe.
TEST(OutputTest, AReaderThatStoppedReadingEndsTheRunQuietlyWithStatusTwo) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-r"}, {"-c"}}) {
        TempDir dir;
        Users(dir, 3);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        ProcessResult run = RunWithOutput(dir, args, ends[1]);
        ::close(ends[1]);
        EXPECT_EQ(run.exitStatus, 2) << args.front();
        EXPECT_EQ(run.err, "") << args.front();
        if (args.front() == "-c") {
            EXPECT_EQ(dir.readBytes("USRDEF.DAT").value_or(Bytes{}).size(), 3u * 258) << "the run went on";
        }
    }
}

// The same in a real pipeline: head takes one line and stops reading.
TEST(OutputTest, ReportIntoHeadEndsQuietlyWithStatusTwo) {
    TempDir dir;
    Users(dir, kUsers);
    ChildRequest request;
    request.args = {"/bin/bash", "-c", std::string("'") + USRDEF_BINARY + "' -r | head -1; exit ${PIPESTATUS[0]}"};
    request.workingDirectory = dir.path();
    ProcessResult run = RunProcess(request);
    EXPECT_EQ(run.startError, "");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out.rfind(kBannerStart, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace usrdef::testing
