// The new datafile on its way into place: a collection killed outright leaves no temporary
// file behind, the temporaries and the backup's second names that runs of this host left under
// a name of their own are removed by the next collection, and the new datafile keeps the
// permissions of the one it replaces.
#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e.h"

namespace usrdef::testing {
namespace {

constexpr int kFiles = 5000;

const Printer kPrinter{.name = "LASER", .prs = "LASER.PRS", .netPath = "PRINTQ_0"};

std::string UserFile(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "U%04d.SET", i);
    return name;
}

// Reads standard output until `marker` has arrived (or the output ends).
void ReadUntil(int fd, const std::string& marker) {
    std::string text;
    char buffer[4096];
    while (text.find(marker) == std::string::npos) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// The output reaches the pipe in large pieces and the test reads only the first, so the
// collection is still under way, its datafile half written, when it is killed.
TEST(DatafileTest, ACollectionKilledOutrightLeavesNoTemporaryFile) {
    TempDir dir;
    const Bytes file = LayOutSetupFile({{OtherPacket(0x01, 12), DefaultPacket(kPrinter)}}).bytes;
    for (int i = 0; i < kFiles; ++i) dir.write(UserFile(i), file);
    dir.write("USRDEF.DAT", std::string("previous"));

    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const std::string binary = USRDEF_BINARY;
    const pid_t child = fork();
    if (child == 0) {
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, 0);
        dup2(out[1], 1);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        execl(binary.c_str(), binary.c_str(), "-c", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    ReadUntil(out[0], "Default printer for U0000.SET is LASER\n");
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(out[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the collection ended before it was killed";

    // The setup files, the previous datafile and the directory's lock file, nothing else.
    EXPECT_EQ(dir.entries().size(), static_cast<std::size_t>(kFiles) + 2);
    EXPECT_TRUE(dir.exists("USRDEF.LCK"));
    EXPECT_EQ(dir.read("USRDEF.DAT"), std::optional<std::string>("previous"));
}

// The host's name as temporary names carry it.
std::string HostName() {
    char name[256] = {};
    EXPECT_EQ(gethostname(name, sizeof name - 1), 0);
    std::string host;
    for (const char* c = name; *c != '\0'; ++c) {
        const bool kept = std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '_' || *c == '.';
        host += kept ? *c : '_';
    }
    return host;
}

// The id of a process that has ended.
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST(DatafileTest, ACollectionRemovesTheTemporariesOfEndedRunsOfThisHost) {
    TempDir dir;
    dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(kPrinter)}}).bytes);
    const std::string host = HostName();
    const std::string ended = std::to_string(EndedProcess());
    const std::string running = std::to_string(getpid());
    const std::string stale = ".USRDEF.DAT." + host + "." + ended + ".a1B2c3";
    const std::string staleOtherCase = ".usrdef.dat." + host + "." + ended + ".Zz9Yy8";
    const std::vector<std::string> kept = {
        ".USRDEF.DAT." + host + "." + running + ".a1B2c3",  // its run is still going
        ".USRDEF.DAT.elsewhere." + ended + ".a1B2c3",       // another host's
        ".USRDEF.DAT.Q7xY2pLm",                             // not a name of this kind
        ".USRDEF.DAT." + host + ".12x4.a1B2c3",
        ".USRDEF.CHG." + host + "." + ended + ".a1B2c3",
    };
    dir.write(stale, std::string(516, 'x'));
    dir.write(staleOtherCase, std::string(258, 'x'));
    for (const std::string& name : kept) dir.write(name, std::string("keep"));
    dir.mkdir(".USRDEF.DAT." + host + "." + ended + ".d1r3ct");  // not a regular file

    ProcessResult run = RunUsrdef(dir, {"-c"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(dir.exists(stale));
    EXPECT_FALSE(dir.exists(staleOtherCase));
    for (const std::string& name : kept) EXPECT_EQ(dir.read(name), std::optional<std::string>("keep")) << name;
    EXPECT_TRUE(dir.exists(".USRDEF.DAT." + host + "." + ended + ".d1r3ct"));
    EXPECT_EQ(dir.readBytes("USRDEF.DAT").value_or(Bytes{}).size(), 258u);
}

// A collection killed after it gave the previous datafile a second name and before that name
// replaced the backup leaves the second name behind; a later collection of this host removes it
// once its run has ended.  Each is a link of the datafile, as a killed run leaves it.
TEST(DatafileTest, ACollectionRemovesTheBackupLinksOfEndedRunsOfThisHost) {
    TempDir dir;
    dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(kPrinter)}}).bytes);
    dir.write("USRDEF.DAT", std::string("previous"));
    const std::string host = HostName();
    const std::string ended = std::to_string(EndedProcess());
    const std::vector<std::string> stale = {
        ".USRDEF.BAK." + host + "." + ended + ".a1B2c3",
        ".usrdef.bak." + host + "." + ended + ".Zz9Yy8",
    };
    const std::vector<std::string> kept = {
        ".USRDEF.BAK." + host + "." + std::to_string(getpid()) + ".a1B2c3",  // its run is still going
        ".USRDEF.BAK.elsewhere." + ended + ".a1B2c3",                        // another host's
    };
    for (const auto* names : {&stale, &kept})
        for (const std::string& name : *names)
            ASSERT_EQ(link(dir.file("USRDEF.DAT").c_str(), dir.file(name).c_str()), 0) << name;

    ProcessResult run = RunUsrdef(dir, {"-c"});
    EXPECT_EQ(run.exitStatus, 0);
    for (const std::string& name : stale) EXPECT_FALSE(dir.exists(name)) << name;
    for (const std::string& name : kept) EXPECT_EQ(dir.read(name), std::optional<std::string>("previous")) << name;
    EXPECT_EQ(dir.read("USRDEF.BAK"), std::optional<std::string>("previous"));
    // The run's own second name went with its rename.
    std::vector<std::string> entries = {"USRDEF.BAK", "USRDEF.DAT", "USRDEF.LCK", "WP{JS}.SET"};
    entries.insert(entries.begin(), kept.begin(), kept.end());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(dir.entries(), entries);
}

mode_t ModeOf(const TempDir& dir, const std::string& name) {
    struct stat st {};
    EXPECT_EQ(lstat(dir.file(name).c_str(), &st), 0) << name;
    return st.st_mode & 07777;
}

// Less the write bits of group and others, which no datafile of the program's has.
TEST(DatafileTest, AReplacingDatafileKeepsTheModeOfTheOneItReplaces) {
    const struct {
        mode_t before;
        mode_t after;
    } cases[] = {{0600, 0600}, {0640, 0640}, {0664, 0644}, {0666, 0644}, {0602, 0600}, {0620, 0600}};
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(kPrinter)}}).bytes);
        dir.write("usrdef.dat", std::string("previous"));
        dir.chmod("usrdef.dat", c.before);
        ProcessResult run = RunUsrdef(dir, {"-c"});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(dir.readBytes("usrdef.dat").value_or(Bytes{}).size(), 258u);
        EXPECT_EQ(ModeOf(dir, "usrdef.dat"), c.after) << std::oct << c.before;
    }
}

// The files a run makes for itself (the datafile, its backup, the undo file and the lock file)
// let no other user write, whatever the umask: what they hold is written into setup files, and
// whoever can open the lock file can stop every run.  The backup is the datafile it replaced,
// which had the same terms.
TEST(DatafileTest, TheProgramsOwnFilesLetNoOtherUserWriteWhateverTheUmask) {
    const struct {
        mode_t mask;
        mode_t datafile;
    } cases[] = {{000, 0644}, {022, 0644}, {077, 0600}};
    for (const auto& c : cases) {
        TempDir dir;
        const Printer other{.name = "OTHER", .prs = "OTHER.PRS"};
        Bytes entries = EntryBytes(other);
        const Bytes mine = EntryBytes(kPrinter);
        entries.insert(entries.end(), mine.begin(), mine.end());
        // A default that the restore marks again in the list, so that it writes the file.
        dir.write("WP{JS}.SET",
                  LayOutSetupFile({{Packet{kSelectedPrintersPacket, entries, {}}, DefaultPacket(kPrinter)}}).bytes);
        auto run = [&](const std::string& option) {
            ChildRequest request;
            request.args = {USRDEF_BINARY, option};
            request.workingDirectory = dir.path();
            request.environment = {{"USRDEF_PRINTER", dir.file(kPrinterFile)}};
            request.umask = c.mask;
            const ProcessResult result = RunProcess(request);
            EXPECT_EQ(result.exitStatus, 0) << option << "\n" << result.out;
        };
        run("-c");  // the datafile and the lock file
        run("-c");  // the backup
        run("-s");  // the undo file
        ASSERT_TRUE(dir.exists("USRDEF.UND")) << "the restore wrote no file";
        const std::pair<const char*, mode_t> want[] = {
            {"USRDEF.DAT", c.datafile}, {"USRDEF.BAK", c.datafile}, {"USRDEF.UND", 0644}, {"USRDEF.LCK", 0600}};
        for (const auto& [name, mode] : want) EXPECT_EQ(ModeOf(dir, name), mode) << name << " " << std::oct << c.mask;
    }
}

}  // namespace
}  // namespace usrdef::testing
