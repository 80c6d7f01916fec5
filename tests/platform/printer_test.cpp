// Printer output to a file and through a command, and the one line that reports a failure.
#include "platform/posix/printer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "in_temp_dir.h"

namespace usrdef::platform::posix {
namespace {

// "@" in a setting stands for the temporary directory.
std::string Expand(std::string text, const std::string& root) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size())) {
        text.replace(at, 1, root);
    }
    return text;
}

// Printer tests write into pipes whose command may be gone; as in a run, SIGPIPE must not end
// the process.  PATH is the test's own.
class PrinterTest : public ::testing::Test {
protected:
    PrinterTest() {
        previousPipe_ = std::signal(SIGPIPE, SIG_IGN);
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        dir().mkdir("bin");
        dir().write("bin/capture", "#!/bin/sh\ncat > \"$1\"\n", 0755);
        // The test's bin comes first and is absolute, since relative entries are not searched; the
        // system directories stay for the cat and cut that the scripts call.
        setenv("PATH", (dir().file("bin") + ":/usr/bin:/bin").c_str(), 1);
    }
    ~PrinterTest() override {
        setenv("PATH", savedPath_.c_str(), 1);
        std::signal(SIGPIPE, previousPipe_);
    }

    const usrdef::testing::TempDir& dir() const { return here_.dir; }

    const InTempDir here_;
    std::string savedPath_;
    void (*previousPipe_)(int);
};

// The length is given because the text holds a zero byte, at which a plain C string would end
// after 9 of the 16 bytes.
const std::string kPrinterText("report\r\n\f\0\xff\x1b(s3B", 16);

TEST_F(PrinterTest, FileAppendedUnchanged) {
    dir().write("prn", "old");
    PosixPrinter printer(dir().file("prn"));
    // Cut after "repor", with an empty write between the parts: neither the boundary nor the empty
    // write may leave a trace in the file.
    printer.write(kPrinterText.substr(0, 5));
    printer.write("");
    printer.write(kPrinterText.substr(5));
    EXPECT_EQ(printer.finish(), std::nullopt);
    EXPECT_EQ(dir().read("prn"), "old" + kPrinterText);
}

TEST_F(PrinterTest, CommandGetsTheBytesUnchanged) {
    for (const char* setting : {"|@/bin/capture @/out", "|capture   @/out"}) {
        {
            PosixPrinter printer(Expand(setting, dir().path()));
            printer.write(kPrinterText);
            printer.write(kPrinterText);
            EXPECT_EQ(printer.finish(), std::nullopt) << setting;
        }
        EXPECT_EQ(dir().read("out"), kPrinterText + kPrinterText) << setting;
    }
}

// A FIFO with a reader is a printer like a device: opened without waiting, then written to
// until it has taken every byte, waiting whenever it is full, so that more than the FIFO holds
// arrives whole.
TEST_F(PrinterTest, FifoWithReaderGetsEveryByte) {
    ASSERT_EQ(mkfifo(dir().file("fifo").c_str(), 0600), 0);
    const int reader = ::open(dir().file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The reader was opened non-blocking so that open() did not wait for a writer; clearing the
    // flag makes read() wait for data instead of failing with EAGAIN.
    fcntl(reader, F_SETFL, 0);
    // A writer of the test's own, held until the printer is done, so that the reader never sees
    // the end of the FIFO before the printer has opened it.
    const int holder = ::open(dir().file("fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    const std::string aLot(1 << 20, 'x');
    std::string received;
    // Reading needs its own thread, because a blocking write of 1 MiB cannot finish until someone
    // empties the FIFO.
    std::thread reading([&] {
        char buffer[4096];
        for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(got));
        }
    });
    {
        PosixPrinter printer(dir().file("fifo"));
        printer.write(aLot);
        EXPECT_EQ(printer.finish(), std::nullopt);
    }
    ::close(holder);
    // The reader sees the end only after the last writer has closed, so joining before the printer
    // and holder are gone would hang. Only after the join may received be read here.
    reading.join();
    ::close(reader);
    EXPECT_EQ(received.size(), aLot.size());
}

// The command's pipe is written without blocking: a command that starts reading late, when
// the pipe has long been full, still gets every byte in order.
TEST_F(PrinterTest, CommandThatReadsLateGetsEveryByte) {
    dir().write("bin/late", "#!/bin/sh\nsleep 1\ncat > \"$1\"\n", 0755);
    std::string aLot;
    for (int line = 0; aLot.size() < (1u << 20); ++line) aLot += "line " + std::to_string(line) + "\r\n";
    {
        PosixPrinter printer(Expand("|late @/out", dir().path()));
        printer.write(aLot);
        printer.write(kPrinterText);
        EXPECT_EQ(printer.finish(), std::nullopt);
    }
    EXPECT_EQ(dir().read("out"), aLot + kPrinterText);
}

TEST_F(PrinterTest, NothingOpenedUntilTheFirstByte) {
    {
        PosixPrinter toFile(dir().file("prn"));
        PosixPrinter toCommand(Expand("|@/bin/capture @/out", dir().path()));
        toFile.write("");
        EXPECT_EQ(toFile.finish(), std::nullopt);
        EXPECT_EQ(toCommand.finish(), std::nullopt);
    }
    EXPECT_FALSE(dir().exists("prn"));
    EXPECT_FALSE(dir().exists("out"));
}

TEST_F(PrinterTest, CommandRunsApartWithItsOutputOnStandardError) {
    dir().write("bin/talk", "#!/bin/sh\ncat >/dev/null\necho chatter\ncut -d' ' -f5 /proc/$$/stat > \"$1\"\n", 0755);
    std::FILE* error = std::tmpfile();
    const int savedError = dup(STDERR_FILENO);
    dup2(fileno(error), STDERR_FILENO);
    {
        PosixPrinter printer(Expand("|talk @/group", dir().path()));
        printer.write("x");
        EXPECT_EQ(printer.finish(), std::nullopt);
    }
    dup2(savedError, STDERR_FILENO);
    close(savedError);
    char buffer[64] = {};
    EXPECT_GT(pread(fileno(error), buffer, sizeof buffer - 1, 0), 0);
    std::fclose(error);
    EXPECT_EQ(std::string(buffer), "chatter\n");
    const std::string group = dir().read("group").value_or("");
    EXPECT_NE(group, std::to_string(getpgrp()) + "\n");
    EXPECT_FALSE(group.empty());
}

TEST_F(PrinterTest, FailureGivesOneLine) {
    dir().write("bin/fail", "#!/bin/sh\nexit 3\n", 0755);
    dir().write("bin/early", "#!/bin/sh\nexit 0\n", 0755);
    dir().write("bin/killed", "#!/bin/sh\ncat >/dev/null\nkill -9 $$\n", 0755);
    dir().write("bin/loose", "#!/bin/sh\ncat >/dev/null\n", 0775);
    const std::string aLot(1 << 20, 'x');  // more than a pipe holds
    const struct {
        const char* setting;
        const std::string& text;
        const char* wantReason;
        const char* refused = nullptr;  // the file named as not run
    } cases[] = {
        {"|fail", kPrinterText, "exited with status 3"},
        {"|fail", aLot, "exited with status 3"},
        {"|early", aLot, "Broken pipe"},
        {"|killed", kPrinterText, "killed by signal 9"},
        {"|nosuch", kPrinterText, "command not found"},
        {"|loose", kPrinterText, "@/bin/loose: others can change it", "@/bin/loose"},
        {"|@/bin/nosuch", kPrinterText, "No such file or directory"},
        {"|  ", kPrinterText, "no command"},
        {"@/nodir/prn", kPrinterText, "No such file or directory"},
    };
    for (const auto& c : cases) {
        const std::string setting = Expand(c.setting, dir().path());
        PosixPrinter printer(setting);
        printer.write(c.text);
        printer.write(c.text);
        const std::string notRun =
            c.refused ? "Not running " + Expand(c.refused, dir().path()) + ": others can change it.\n\r" : "";
        EXPECT_EQ(printer.finish(), notRun + "Printer output failed: USRDEF_PRINTER=" + setting + ": " +
                                        Expand(c.wantReason, dir().path()) + ".\n\r")
            << c.setting;
        EXPECT_EQ(printer.finish(), std::nullopt) << c.setting;
    }
}

TEST_F(PrinterTest, CommandsFoundOnlyInAbsolutePathDirectories) {
    // Relative to the current directory, "bin" does hold a runnable capture, so only the rule
    // against relative entries makes the lookup fail.
    setenv("PATH", "bin", 1);
    PosixPrinter printer(std::string("|capture out"));
    printer.write("x");
    EXPECT_EQ(printer.finish(), "Printer output failed: USRDEF_PRINTER=|capture out: command not found.\n\r");
    EXPECT_FALSE(dir().exists("out"));
}

TEST_F(PrinterTest, DefaultIsLpShownAsSuch) {
    setenv("PATH", dir().file("bin").c_str(), 1);  // no lp here
    // No setting and an empty one mean the same; the message shows the default command without a
    // "|".
    for (const std::optional<std::string>& setting : {std::optional<std::string>(), std::optional<std::string>("")}) {
        PosixPrinter printer(setting);
        printer.write("x");
        EXPECT_EQ(printer.finish(), "Printer output failed: USRDEF_PRINTER=lp -s: command not found.\n\r");
    }
}

}  // namespace
}  // namespace usrdef::platform::posix
