// Printer output (letter l) end to end: which text goes to USRDEF_PRINTER, unchanged, and what
// the run says and ends with when the printer cannot be used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e.h"

namespace usrdef::testing {
namespace {

constexpr const char* kFailurePrefix = "Printer output failed: USRDEF_PRINTER=";

Printer Sample(const std::string& name) {
    Printer printer;
    printer.name = name;
    printer.prs = "SAMPLE.PRS";
    printer.netPath = "PRINTQ_0";
    printer.date = 0x1234;
    return printer;
}

// One user with a default printer, one without.
void TwoUsers(const TempDir& dir) {
    dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(Sample("Laser One"))}}).bytes);
    dir.write("WP{NO}.SET", LayOutSetupFile({{OtherPacket(0x01, 4)}}).bytes);
}

constexpr const char* kCollectConsole =
    "Sending output to LPT1:\n\n"
    "Collect Option:\n\n"
    "Recording each user's default printer selection in USRDEF.DAT.\n"
    "No default printer data found in WP{NO}.SET\n"
    "Done.\n";

TEST(PrinterTest, CollectionLinesGoToPrinterFileUnchanged) {
    TempDir dir;
    TwoUsers(dir);
    ProcessResult run = RunUsrdef(dir, {"-c", "-l"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out), kCollectConsole);
    EXPECT_EQ(dir.read(kPrinterFile), std::optional<std::string>("Default printer for WP{JS}.SET is Laser One\n\r"));
}

TEST(PrinterTest, DetailBlockGoesToPrinterToo) {
    TempDir dir;
    TwoUsers(dir);
    ProcessResult run = RunUsrdef(dir, {"-CLD"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out), kCollectConsole);
    std::optional<std::string> printed = dir.read(kPrinterFile);
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->rfind("Default printer for WP{JS}.SET is Laser One\n\r"
                             "Default Printer Information for    WP{JS}.SET\n\r"
                             "---------------------------------------------\n\r\n"
                             "Printer = Laser One\n\r",
                             0),
              0u)
        << *printed;
    EXPECT_NE(printed->find("Date    = 1234\n\rTime    = 0\n\r\n\r\n"), std::string::npos) << *printed;
}

// The printer file is opened for appending.
TEST(PrinterTest, PrinterFileIsAppendedTo) {
    TempDir dir;
    TwoUsers(dir);
    dir.write(kPrinterFile, std::string("earlier\f"));
    ProcessResult run = RunUsrdef(dir, {"-c", "-l"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.read(kPrinterFile),
              std::optional<std::string>("earlier\fDefault printer for WP{JS}.SET is Laser One\n\r"));
}

TEST(PrinterTest, CommandReceivesPrinterText) {
    TempDir dir;
    TwoUsers(dir);
    dir.write("lpr.sh", std::string("#!/bin/sh\nexec /bin/cat > \"$2\"\n"), 0755);
    std::string setting = "|" + dir.file("lpr.sh") + " -o " + dir.file("spooled.txt");
    ProcessResult run = RunUsrdef(dir, {"-c", "-l"}, std::nullopt, {{"USRDEF_PRINTER", setting}});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out), kCollectConsole);
    EXPECT_EQ(dir.read("spooled.txt"), std::optional<std::string>("Default printer for WP{JS}.SET is Laser One\n\r"));
}

// The command's own output must not reach the console window.
TEST(PrinterTest, CommandOutputGoesToStandardError) {
    TempDir dir;
    TwoUsers(dir);
    ProcessResult run = RunUsrdef(dir, {"-c", "-l"}, std::nullopt, {{"USRDEF_PRINTER", "|tee " + dir.file("tee.txt")}});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out), kCollectConsole);
    EXPECT_EQ(dir.read("tee.txt"), std::optional<std::string>("Default printer for WP{JS}.SET is Laser One\n\r"));
    EXPECT_EQ(run.err, "Default printer for WP{JS}.SET is Laser One\n\r");
}

// The failure line comes on a line of its own after the mode's last line, and the status is 2.
void ExpectPrinterFailure(const ProcessResult& run, const std::string& setting) {
    EXPECT_EQ(run.exitStatus, 2);
    std::string console = AfterBanner(run.out);
    std::string head = std::string(kCollectConsole) + kFailurePrefix + setting + ": ";
    ASSERT_EQ(console.substr(0, head.size()), head) << console;
    std::string reason = console.substr(head.size());
    ASSERT_GE(reason.size(), 3u) << console;
    EXPECT_EQ(reason.substr(reason.size() - 2), ".\n") << console;
    EXPECT_EQ(reason.find('\n'), reason.size() - 1) << "one line: " << console;
}

TEST(PrinterTest, MissingDirectoryFailsAfterLastLine) {
    TempDir dir;
    TwoUsers(dir);
    std::string setting = dir.file("no-such-dir/printer.out");
    ProcessResult run = RunUsrdef(dir, {"-c", "-l"}, std::nullopt, {{"USRDEF_PRINTER", setting}});
    ExpectPrinterFailure(run, setting);
    // The collection itself went on.
    EXPECT_EQ(dir.readBytes("USRDEF.DAT")->size(), 258u);
}

TEST(PrinterTest, FailingCommandFailsAfterLastLine) {
    TempDir dir;
    TwoUsers(dir);
    ProcessResult run = RunUsrdef(dir, {"-c", "-l"}, std::nullopt, {{"USRDEF_PRINTER", "|false"}});
    ExpectPrinterFailure(run, "|false");
}

// A command name without "/" is not looked for in the current directory.
TEST(PrinterTest, CommandIsNotTakenFromCurrentDirectory) {
    TempDir dir;
    TwoUsers(dir);
    dir.write("myprinter", std::string("#!/bin/sh\n/bin/cat > planted.txt\n"), 0755);
    ProcessResult run =
        RunUsrdef(dir, {"-c", "-l"}, std::nullopt, {{"USRDEF_PRINTER", "|myprinter"}, {"PATH", ":.:/usr/bin:/bin"}});
    EXPECT_FALSE(dir.exists("planted.txt"));
    ExpectPrinterFailure(run, "|myprinter");
}

// A FIFO that nobody reads is a printer that cannot be opened; the run must not wait for a
// reader while it holds a setup file open.
TEST(PrinterTest, FifoWithoutReaderIsAPrinterThatCannotBeOpened) {
    TempDir dir;
    TwoUsers(dir);
    ASSERT_EQ(mkfifo(dir.file("lp.fifo").c_str(), 0600), 0);
    std::string setting = dir.file("lp.fifo");
    ProcessResult run = RunUsrdef(dir, {"-c", "-l"}, std::nullopt, {{"USRDEF_PRINTER", setting}});
    EXPECT_EQ(AfterBanner(run.out),
              std::string(kCollectConsole) + kFailurePrefix + setting + ": No such device or address.\n");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(dir.readBytes("USRDEF.DAT").value_or(Bytes{}).size(), 258u);
}

// A printer path is opened without following a link: a user's link in the shared directory
// must not make the administrator's run append to (or create) a file the user cannot write.
TEST(PrinterTest, LinkAsPrinterPathIsNotFollowed) {
    struct Case {
        const char* name;
        bool targetExists;
    };
    for (const Case& c : {Case{"ToARootOnlyFile", true}, Case{"Dangling", false}}) {
        TempDir dir;
        TempDir elsewhere;
        TwoUsers(dir);
        if (c.targetExists) elsewhere.write("secret", std::string("root:only\n"), 0600);
        dir.symlink(elsewhere.file("secret"), "report.txt");
        const std::string setting = dir.file("report.txt");
        ProcessResult run = RunUsrdef(dir, {"-c", "-l"}, std::nullopt, {{"USRDEF_PRINTER", setting}});
        EXPECT_EQ(AfterBanner(run.out),
                  std::string(kCollectConsole) + kFailurePrefix + setting + ": Too many levels of symbolic links.\n")
            << c.name;
        EXPECT_EQ(run.exitStatus, 2) << c.name;
        EXPECT_EQ(elsewhere.read("secret"), c.targetExists ? std::optional<std::string>("root:only\n") : std::nullopt)
            << c.name;
        // The collection itself went on.
        EXPECT_EQ(dir.readBytes("USRDEF.DAT").value_or(Bytes{}).size(), 258u) << c.name;
    }
}

// A regular file is printed to only when it is this user's or root's and has no other name:
// another name could be a file elsewhere that the user who made the link wants changed.
TEST(PrinterTest, RegularFileOfAnotherOwnerOrWithTwoLinksIsNotPrintedTo) {
    struct Case {
        const char* name;
        bool otherOwner;  // owned by nobody (65534) rather than by this user
        bool secondLink;
    };
    for (const Case& c : {Case{"TwoLinks", false, true}, Case{"AnotherOwner", true, false}}) {
        if (c.otherOwner && geteuid() != 0) {
            GTEST_LOG_(INFO) << "skipped " << c.name << ": only root can give a file away";
            continue;
        }
        TempDir dir;
        TempDir elsewhere;
        TwoUsers(dir);
        dir.write("report.txt", std::string("kept\n"));
        if (c.secondLink) {
            ASSERT_EQ(link(dir.file("report.txt").c_str(), elsewhere.file("other").c_str()), 0);
        }
        if (c.otherOwner) {
            ASSERT_EQ(chown(dir.file("report.txt").c_str(), 65534, 65534), 0);
        }
        const std::string setting = dir.file("report.txt");
        ProcessResult run = RunUsrdef(dir, {"-c", "-l"}, std::nullopt, {{"USRDEF_PRINTER", setting}});
        EXPECT_EQ(AfterBanner(run.out),
                  std::string(kCollectConsole) + kFailurePrefix + setting + ": not a file usrdef prints to.\n")
            << c.name;
        EXPECT_EQ(run.exitStatus, 2) << c.name;
        EXPECT_EQ(dir.read("report.txt"), std::optional<std::string>("kept\n")) << c.name;
    }
}

// A FIFO somebody reads and a character device are printers as before.
TEST(PrinterTest, FifoWithReaderAndCharacterDeviceArePrintedTo) {
    TempDir dir;
    TwoUsers(dir);
    ASSERT_EQ(mkfifo(dir.file("lp.fifo").c_str(), 0600), 0);
    const int reader = open(dir.file("lp.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    for (const std::string& setting : {dir.file("lp.fifo"), std::string("/dev/null")}) {
        ProcessResult run = RunUsrdef(dir, {"-c", "-l"}, std::nullopt, {{"USRDEF_PRINTER", setting}});
        EXPECT_EQ(AfterBanner(run.out), kCollectConsole) << setting;
        EXPECT_EQ(run.exitStatus, 0) << setting;
    }
    char received[256];
    const ssize_t got = read(reader, received, sizeof received);
    close(reader);
    EXPECT_EQ(std::string(received, static_cast<std::size_t>(std::max<ssize_t>(got, 0))),
              "Default printer for WP{JS}.SET is Laser One\n\r");
}

// A command given by path must pass the check that a command found on PATH passes: one that
// others can change is not run.
TEST(PrinterTest, CommandByPathThatOthersCanChangeIsNotRun) {
    TempDir dir;
    TempDir bin;
    TwoUsers(dir);
    const std::string planted = "#!/bin/sh\n/bin/cat > '" + dir.file("planted.txt") + "'\n";
    struct Case {
        const char* name;
        const char* file;
        mode_t fileMode;
        mode_t binMode;
    };
    const Case cases[] = {
        {"WritableByOthers", "lp", 0757, 0755},
        {"WritableByGroup", "lp", 0775, 0755},
        {"InADirectoryOthersCanWrite", "lp", 0755, 0777},
    };
    for (const Case& c : cases) {
        bin.write(c.file, planted, c.fileMode);
        bin.chmod(".", c.binMode);
        const std::string setting = "|" + bin.file(c.file);
        ProcessResult run = RunUsrdef(dir, {"-c", "-l"}, std::nullopt, {{"USRDEF_PRINTER", setting}});
        EXPECT_FALSE(dir.exists("planted.txt")) << c.name;
        EXPECT_EQ(AfterBanner(run.out), std::string(kCollectConsole) + "Not running " + bin.file(c.file) +
                                            ": others can change it.\n" + kFailurePrefix + setting + ": " +
                                            bin.file(c.file) + ": others can change it.\n")
            << c.name;
        EXPECT_EQ(run.exitStatus, 2) << c.name;
        bin.chmod(".", 0700);
    }
}

// A run that sends nothing to the printer starts no print job: no printer file appears.
TEST(PrinterTest, RunThatPrintsNothingCreatesNoPrinterFile) {
    // The Set finds no datafile.
    const std::vector<std::pair<std::vector<std::string>, int>> runs = {
        {{"-l"}, 0}, {{"-l", "-c"}, 0}, {{"-l", "-s"}, 3}};
    for (const auto& [args, status] : runs) {
        TempDir dir;
        dir.write("WP{NO}.SET", LayOutSetupFile({{OtherPacket(0x01, 4)}}).bytes);
        ProcessResult run = RunUsrdef(dir, args);
        EXPECT_EQ(run.exitStatus, status) << args.back();
        EXPECT_FALSE(dir.exists(kPrinterFile)) << args.back();
    }
}

// A printer that cannot be opened is no failure when nothing is sent to it.
TEST(PrinterTest, UnusablePrinterIsNoFailureWhenNothingIsPrinted) {
    TempDir dir;
    ProcessResult run = RunUsrdef(dir, {"-l"}, std::nullopt, {{"USRDEF_PRINTER", dir.file("no-such-dir/x")}});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out), "Sending output to LPT1:\n\n");
}

// Unset or empty, the setting means the system's print queue: lp -s, found along PATH.
TEST(PrinterTest, DefaultPrinterIsLpSilent) {
    for (const std::optional<std::string>& setting : {std::optional<std::string>(), std::optional<std::string>("")}) {
        TempDir dir;
        TempDir bin;
        TwoUsers(dir);
        bin.write("lp",
                  "#!/bin/sh\necho \"$@\" > '" + dir.file("lp.args") + "'\n/bin/cat > '" + dir.file("lp.in") + "'\n",
                  0755);
        ProcessResult run = RunUsrdef(dir, {"-c", "-l"}, std::nullopt,
                                      {{"USRDEF_PRINTER", setting}, {"PATH", bin.path() + ":/usr/bin:/bin"}});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(AfterBanner(run.out), kCollectConsole);
        EXPECT_EQ(dir.read("lp.args"), std::optional<std::string>("-s\n"));
        EXPECT_EQ(dir.read("lp.in"), std::optional<std::string>("Default printer for WP{JS}.SET is Laser One\n\r"));
    }
}

}  // namespace
}  // namespace usrdef::testing
