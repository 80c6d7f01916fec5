// The shared directory: which entries the setup-file search sees, the fixed names, and files
// opened and replaced without trusting what a user could have put there.
#include "platform/posix/directory.h"
#include "platform/posix/temporary.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "in_temp_dir.h"

namespace usrdef::platform::posix {
namespace {

std::string readAll(File& file) {
    std::vector<std::uint8_t> bytes(file.size().value_or(0));
    EXPECT_EQ(file.readAt(0, bytes), static_cast<std::ptrdiff_t>(bytes.size()));
    return std::string(bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(DirectoryTest, SetupFilesAreRegularPlainNamesInUpperCasedOrder) {
    const InTempDir here;
    const auto& dir = here.dir;
    for (const char* name : {"b.set", "a.set", "A.SET", "WPUS.Set", "\xe9T\xe9.SET", "C.SET",
                             "LONGNAME1.SET", "A B.SET", "NOTSET.TXT", "X.SET.BAK", "X.SETS",
                             ".A.SET", "A.B.SET"}) {
        dir.write(name, "x");
    }
    dir.mkdir("DIR.SET");
    dir.mkdir("c.set");  // a directory does not hide the file C.SET
    dir.symlink("A.SET", "LINK.SET");
    ASSERT_EQ(mkfifo(dir.file("FIFO.SET").c_str(), 0644), 0);

    PosixDirectory directory;
    std::vector<SetupFileName> got;
    const std::unique_ptr<SetupFileList> list = directory.setupFiles();
    while (std::optional<SetupFileName> name = list->next()) got.push_back(*name);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"A.SET", "A.SET"}, {"B.SET", "b.set"}, {"C.SET", "C.SET"},
        {"WPUS.SET", "WPUS.Set"}, {"\xe9T\xe9.SET", "\xe9T\xe9.SET"},
    };
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].upper, want[i].first) << i;
        EXPECT_EQ(got[i].stored, want[i].second) << i;
    }
}

TEST(DirectoryTest, FixedNamesFoundInAnyCaseAndAnyKind) {
    const InTempDir here;
    here.dir.write("usrdef.dat", "1");
    here.dir.write("UsrDef.dat", "2");
    here.dir.mkdir("usrdef.chg");

    PosixDirectory directory;
    EXPECT_EQ(directory.findFixed("USRDEF.DAT"), "UsrDef.dat");
    EXPECT_EQ(directory.findFixed("USRDEF.CHG"), "usrdef.chg");
    EXPECT_EQ(directory.findFixed("USRDEF.BAK"), std::nullopt);
}

TEST(DirectoryTest, OpensOnlyRegularFilesWithoutBlocking) {
    const InTempDir here;
    const auto& dir = here.dir;
    dir.write("A.SET", "setup");
    dir.symlink("A.SET", "LINK.SET");
    dir.mkdir("DIR.SET");
    dir.mkdir("SUB");
    dir.write("SUB/B.SET", "b");
    ASSERT_EQ(mkfifo(dir.file("FIFO.SET").c_str(), 0644), 0);

    PosixDirectory directory;
    for (const bool forUpdate : {false, true}) {
        const std::unique_ptr<File> file = directory.open("A.SET", forUpdate);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(readAll(*file), "setup");
        EXPECT_TRUE(file->close());
        EXPECT_TRUE(file->close());
        for (const char* refused : {"LINK.SET", "DIR.SET", "FIFO.SET", "SUB/B.SET", "NONE.SET", ""}) {
            EXPECT_EQ(directory.open(refused, forUpdate), nullptr) << refused << " " << forUpdate;
        }
    }
}

TEST(DirectoryTest, AFileMarkedReadOnlyIsNotOpenedForUpdate) {
    const InTempDir here;
    here.dir.write("A.SET", "setup", 0444);
    PosixDirectory directory;
    EXPECT_EQ(directory.open("A.SET", true), nullptr);  // even for the superuser
    EXPECT_NE(directory.open("A.SET", false), nullptr);
}

TEST(DirectoryTest, UpdatesInPlace) {
    const InTempDir here;
    here.dir.write("A.SET", "0123456789");
    PosixDirectory directory;
    const std::unique_ptr<File> file = directory.open("A.SET", true);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 10u);
    EXPECT_TRUE(file->writeAt(10, bytesOf("ab")));
    EXPECT_EQ(file->size(), 12u);
    EXPECT_TRUE(file->writeAt(3, bytesOf("X")));
    std::uint8_t two[2];
    EXPECT_EQ(file->readAt(4, two), 2);
    EXPECT_EQ(two[0], '4');
    EXPECT_EQ(file->readAt(11, two), 1);  // fewer only where the file ends
    EXPECT_EQ(file->readAt(20, two), 0);
    EXPECT_EQ(file->readAt(UINT64_MAX - 1, two), -1);  // a position no file has
    EXPECT_FALSE(file->writeAt(UINT64_MAX - 1, bytesOf("X")));
    EXPECT_TRUE(file->close());
    EXPECT_EQ(here.dir.read("A.SET"), "012X456789ab");
}

TEST(DirectoryTest, NewFileCreatedWithUsualPermissions) {
    const InTempDir here;
    const mode_t previousMask = umask(027);
    PosixDirectory directory;
    std::unique_ptr<NewFile> file = directory.create("USRDEF.DAT");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->writeAt(0, bytesOf("records")));
    // Writes that follow each other are gathered; one elsewhere sends them first.
    EXPECT_TRUE(file->writeAt(7, bytesOf(" two")));
    EXPECT_TRUE(file->writeAt(0, bytesOf("R")));
    EXPECT_EQ(file->size(), 11u);
    // The temporary file is not a name any search shows.
    EXPECT_EQ(directory.findFixed("USRDEF.DAT"), std::nullopt);
    EXPECT_TRUE(file->commit());
    umask(previousMask);

    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"USRDEF.DAT"});
    EXPECT_EQ(here.dir.read("USRDEF.DAT"), "Records two");
    struct stat st {};
    ASSERT_EQ(stat("USRDEF.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(DirectoryTest, NewFileReplacesTheEntryAsStored) {
    const InTempDir here;
    here.dir.write("usrdef.dat", "old");
    PosixDirectory directory;
    std::unique_ptr<NewFile> file = directory.create("USRDEF.DAT");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->writeAt(0, bytesOf("new")));
    EXPECT_TRUE(file->close());  // closing first is allowed
    EXPECT_TRUE(file->commit());
    EXPECT_TRUE(file->commit());
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"usrdef.dat"});
    EXPECT_EQ(here.dir.read("usrdef.dat"), "new");
}

TEST(DirectoryTest, AbandonedNewFileLeavesThePreviousFile) {
    const InTempDir here;
    here.dir.write("USRDEF.DAT", "old");
    PosixDirectory directory;
    {
        std::unique_ptr<NewFile> file = directory.create("USRDEF.DAT");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->writeAt(0, bytesOf("half")));
        // The new file has no name while it is written (O_TMPFILE).
        EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"USRDEF.DAT"});
    }
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"USRDEF.DAT"});
    EXPECT_EQ(here.dir.read("USRDEF.DAT"), "old");
}

TEST(DirectoryTest, FailedCommitRemovesTheTemporaryFile) {
    const InTempDir here;
    PosixDirectory directory;
    std::unique_ptr<NewFile> file = directory.create("USRDEF.DAT");
    ASSERT_NE(file, nullptr);
    here.dir.mkdir("USRDEF.DAT");  // the rename cannot replace a directory
    EXPECT_FALSE(file->commit());
    EXPECT_FALSE(file->commit());
    file.reset();
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"USRDEF.DAT"});
}

// Where the file system cannot make unnamed files, the temporary file's name tells the host
// and the process; it goes when it is abandoned.
TEST(DirectoryTest, NamedTemporaryCarriesHostAndProcess) {
    const InTempDir here;
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::optional<Temporary> temporary = createTemporary("USRDEF.DAT", mode_t{0604}, false);
    ASSERT_TRUE(temporary);
    EXPECT_FALSE(temporary->unnamed);
    const std::string prefix = ".USRDEF.DAT." + std::string(host) + "." + std::to_string(getpid()) + ".";
    EXPECT_EQ(temporary->name.rfind(prefix, 0), 0u) << temporary->name;
    EXPECT_EQ(temporary->name.size(), prefix.size() + 6) << temporary->name;
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{temporary->name});
    struct stat st {};
    ASSERT_EQ(stat(temporary->name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);

    // This process runs: its temporary file stays.
    removeStaleTemporaries("USRDEF.DAT");
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{temporary->name});
    EXPECT_TRUE(putInPlace(temporary->name, "USRDEF.DAT"));
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"USRDEF.DAT"});
}

TEST(DirectoryTest, NoNewFileOverAnEntryThatIsNotARegularFile) {
    const InTempDir here;
    const auto& dir = here.dir;
    dir.mkdir("usrdef.dat");
    dir.write("TARGET", "t");
    dir.symlink("TARGET", "USRDEF.CHG");
    ASSERT_EQ(mkfifo(dir.file("Usrdef.Bak").c_str(), 0644), 0);

    PosixDirectory directory;
    for (const char* name : {"USRDEF.DAT", "USRDEF.CHG", "USRDEF.BAK"}) {
        EXPECT_EQ(directory.create(name), nullptr) << name;
    }
    EXPECT_EQ(dir.entries().size(), 4u);
    EXPECT_EQ(dir.read("TARGET"), "t");
}

TEST(DirectoryTest, RemovesEntries) {
    const InTempDir here;
    here.dir.write("USRDEF.CHG", "P");
    PosixDirectory directory;
    EXPECT_TRUE(directory.remove("USRDEF.CHG"));
    EXPECT_FALSE(directory.remove("USRDEF.CHG"));
    EXPECT_FALSE(here.dir.exists("USRDEF.CHG"));
}

}  // namespace
}  // namespace usrdef::platform::posix

namespace usrdef::platform::posix {
namespace {

TEST(DirectoryTest, ReadAheadSetting) {
    struct Case {
        const char* value;
        std::size_t files;
        long long slowOpen;  // microseconds
    };
    const Case cases[] = {{nullptr, 8, 200}, {"", 8, 200}, {"0", 0, 200}, {"1", 1, 200}, {"16", 16, 200},
                          {"64", 64, 200}, {"65", 64, 200}, {"99999999999999999999999", 64, 200}, {"-1", 8, 200},
                          {"4x", 8, 200}, {" 4", 8, 200}, {"off", 8, 200}, {"4/0", 4, 0}, {"4/50", 4, 50},
                          {"4/", 8, 200}, {"/5", 8, 200}, {"4/5/6", 8, 200}, {"2/99999999", 2, 1000000}};
    for (const Case& c : cases) {
        const ReadAheadSetting setting = readAheadSetting(c.value);
        EXPECT_EQ(setting.files, c.files) << (c.value ? c.value : "unset");
        EXPECT_EQ(setting.slowOpen.count(), c.slowOpen) << (c.value ? c.value : "unset");
    }
}

}  // namespace
}  // namespace usrdef::platform::posix
