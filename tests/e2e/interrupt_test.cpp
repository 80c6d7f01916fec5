// SIGINT, SIGTERM and SIGHUP sent while a mode works through thousands of setup files: the
// program finishes the file it is on, writes "Interrupted." as its last line, ends with 128
// plus the signal's number, and every file is either untouched or whole.  The output reaches
// the pipe in large pieces and the test reads only the first before it sends the signal, so
// the program cannot have finished: the signal always meets it in the middle of the pass.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "e2e.h"

extern char** environ;

namespace usrdef::testing {
namespace {

constexpr int kFiles = 5000;

std::string UserFile(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "U%04d.SET", i);
    return name;
}

const Printer kSaved{.name = "LASER", .prs = "LASER.PRS", .font = "Courier", .top = 300, .port = 8,
                     .netPath = "SYS:/QUEUES/LASER", .date = 0x1A8F, .time = 0x6C20};

// A selectable printer (the saved one, unmarked) and the Default Printer packet (another).
Bytes UserSetupFile() {
    Image image;
    image.fileHeader().block(16, 0xFFFB, 3, 0).slot(26, 0x5C, 237, 46).slot(36, 0x54, 241, 283);
    image.putBytes(46, EntryBytes(kSaved)).putBytes(283, DefaultPrinterBytes({.name = "MASTER", .prs = "M.PRS"}));
    return image.bytes;
}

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

// The same file after the change line P,LASER,NEW.
Bytes ChangedFile() {
    Printer renamed = kSaved;
    renamed.name = "NEW";
    Image image{UserSetupFile()};
    image.putBytes(46, EntryBytes(renamed));
    return image.bytes;
}

struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input
    int out = -1;  // its standard output
};

Child Start(const TempDir& dir, const std::vector<std::string>& args) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    std::vector<std::string> strings{USRDEF_BINARY};
    strings.insert(strings.end(), args.begin(), args.end());
    std::string printer = "USRDEF_PRINTER=" + dir.file(kPrinterFile);
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (std::string& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        putenv(printer.data());
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    child.in = in[1];
    child.out = out[0];
    return child;
}

// Reads until `marker` has arrived (or the output ends).
std::string ReadUntil(int fd, const std::string& marker, std::string text = "") {
    char buffer[4096];
    while (text.find(marker) == std::string::npos) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::string ReadAll(int fd, std::string text) {
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

int Wait(Child& child) {
    close(child.in);
    close(child.out);
    int status = 0;
    EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    return WEXITSTATUS(status);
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
    Child child = Start(dir, {"-c"});
    std::string out = ReadUntil(child.out, "Default printer for U0000.SET is MASTER\n");
    ASSERT_EQ(kill(child.pid, GetParam().signal), 0);
    out = ReadAll(child.out, out);
    EXPECT_EQ(Wait(child), 128 + GetParam().signal);
    EXPECT_TRUE(out.ends_with("\nInterrupted.\n")) << out.substr(out.size() > 200 ? out.size() - 200 : 0);
    EXPECT_LT(Count(out, "Default printer for "), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(dir.read("USRDEF.DAT"), std::optional<std::string>("previous"));
    EXPECT_EQ(dir.entries().size(), static_cast<std::size_t>(kFiles) + 1);  // no temporary datafile left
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
    Child child = Start(dir, {"-s"});
    std::string out = ReadUntil(child.out, "Successfully updated Default Printer Data for U0000.SET\n");
    ASSERT_EQ(kill(child.pid, GetParam().signal), 0);
    out = ReadAll(child.out, out);
    EXPECT_EQ(Wait(child), 128 + GetParam().signal);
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
    Child child = Start(dir, {"-c"});
    std::string out = ReadUntil(child.out, "(D)elete File: ");
    ASSERT_EQ(write(child.in, "P", 1), 1);
    out = ReadUntil(child.out, "Making global changes", out);
    ASSERT_EQ(kill(child.pid, GetParam().signal), 0);
    out = ReadAll(child.out, out);
    EXPECT_EQ(Wait(child), 128 + GetParam().signal);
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

const SignalCase kSignals[] = {{"Interrupt", SIGINT}, {"Terminate", SIGTERM}, {"Hangup", SIGHUP}};

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::ValuesIn(kSignals),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usrdef::testing
