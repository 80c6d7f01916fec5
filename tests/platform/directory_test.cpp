// The shared directory: which entries the setup-file search sees, the fixed names, and files
// opened and replaced without trusting what a user could have put there.
#include "platform/posix/directory.h"
#include "platform/posix/temporary.h"
#include "store/listing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <vector>

#include "in_temp_dir.h"

namespace usrdef::platform::posix {
namespace {

// A size that cannot be read counts as 0, giving an empty string. Uses EXPECT_EQ because the fatal
// ASSERT macros cannot be used in a function that returns a value. One readAt call has to deliver
// the whole file.
std::string ReadAll(File& file) {
    std::vector<std::uint8_t> bytes(file.size().value_or(0));
    EXPECT_EQ(file.readAt(0, bytes), bytes.size());
    return std::string(bytes.begin(), bytes.end());
}

// Only a view: the text has to outlive the call the bytes are passed to, as the string literals in
// these tests do.
std::span<const std::uint8_t> BytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each entry is compared by its upper-cased name but handed on with the spelling it has on disk,
// which is what a later open needs. Where two entries upper-case alike, one is handed on: of
// "a.set" and "A.SET" it is the latter, first in byte order although it was created second.
TEST(DirectoryTest, SetupFilesAreRegularPlainNamesInUpperCasedOrder) {
    const InTempDir here;
    const auto& dir = here.dir;
    // The names refused here each break one rule: nine characters before the dot, a blank, another
    // extension, a leading dot, a second dot. The byte 0xE9 is allowed, keeps its value in the
    // upper-cased name and sorts after the ASCII letters, so it has to be compared as unsigned.
    for (const char* name : {"b.set", "a.set", "A.SET", "WPUS.Set", "\xe9T\xe9.SET", "C.SET", "LONGNAME1.SET",
                             "A B.SET", "NOTSET.TXT", "X.SET.BAK", "X.SETS", ".A.SET", "A.B.SET"}) {
        dir.write(name, "x");
    }
    dir.mkdir("DIR.SET");
    dir.mkdir("c.set");  // a directory does not hide the file C.SET
    dir.symlink("A.SET", "LINK.SET");
    ASSERT_EQ(mkfifo(dir.file("FIFO.SET").c_str(), 0644), 0);

    // No path is passed: the directory is the current one, so the InTempDir object has to be made
    // first and stay alive to the end of the test.
    PosixDirectory directory;
    std::vector<SetupFileName> got;
    const std::unique_ptr<store::SetupFileList> list = store::SetupFiles(directory);
    while (std::optional<SetupFileName> name = list->next()) got.push_back(*name);
    // Pairs of the upper-cased name and the name as stored, in the order in which the list must
    // give them.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"A.SET", "A.SET"},
        {"B.SET", "b.set"},
        {"C.SET", "C.SET"},
        {"WPUS.SET", "WPUS.Set"},
        {"\xe9T\xe9.SET", "\xe9T\xe9.SET"},
    };
    // Fatal, because the loop below indexes got by the size of want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].upper, want[i].first) << i;
        EXPECT_EQ(got[i].stored, want[i].second) << i;
    }
}

// What the search passes over, named: every entry like a setup file that it does not hand on,
// but a hidden one, or one that only upper-cases like one handed on.
TEST(DirectoryTest, PassedOverEntriesInUpperCasedOrder) {
    // Three of these entries must not be reported: "a.set", which upper-cases like the "A.SET"
    // handed on, "NOTSET.TXT", which has another extension, and the hidden ".A.SET".
    const InTempDir here;
    const auto& dir = here.dir;
    for (const char* name : {"a.set", "A.SET", "longname1.set", "A B.SET", "NOTSET.TXT", ".A.SET", "A.B.SET"}) {
        dir.write(name, "x");
    }
    dir.mkdir("DIR.SET");
    dir.symlink("A.SET", "link.set");
    // A link is reported as a link whether or not it leads anywhere, so this one must get the same
    // reason as "link.set".
    dir.symlink("NOWHERE", "DANGLING.SET");
    ASSERT_EQ(mkfifo(dir.file("FIFO.SET").c_str(), 0644), 0);

    PosixDirectory directory;
    const std::vector<store::PassedOverEntry> got = store::PassedOver(directory);
    // The blank (0x20) sorts before the dot (0x2E), which puts "A B.SET" ahead of "A.B.SET". The
    // lower-case names take their places as if upper-cased.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"A B.SET", store::kNotPlainName},       {"A.B.SET", store::kNotPlainName},
        {"DANGLING.SET", store::kSymbolicLink},  {"DIR.SET", store::kNotRegularFile},
        {"FIFO.SET", store::kNotRegularFile},    {"link.set", store::kSymbolicLink},
        {"longname1.set", store::kNotPlainName},
    };
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].stored, want[i].first) << i;
        EXPECT_EQ(got[i].why, want[i].second) << i;
        // Only the directory is one; the links, the FIFO and the rest are not.
        EXPECT_EQ(got[i].directory, got[i].stored == "DIR.SET") << i;
    }
}

// Every entry but "." and "..", once, with its kind as it is without following a link.
TEST(DirectoryTest, ListsEveryEntryWithItsKind) {
    const InTempDir here;
    const auto& dir = here.dir;
    dir.write("FILE.SET", "x");
    dir.write(".hidden", "x");
    dir.mkdir("DIR");
    dir.symlink("FILE.SET", "LINK.SET");
    dir.symlink("NOWHERE", "DANGLING");
    ASSERT_EQ(mkfifo(dir.file("FIFO").c_str(), 0644), 0);

    PosixDirectory directory;
    // Keyed by name, because a directory is read in no particular order and the comparison at the
    // end must not depend on it.
    std::map<std::string, EntryKind> got;
    directory.entries([&](const Entry& entry) {
        // emplace reports false in its second member when the name is there already, so an entry
        // listed twice fails here.
        EXPECT_TRUE(got.emplace(entry.name(), entry.kind()).second) << entry.name();
        // The kind is asked for a second time on the same entry and must equal the first answer,
        // which the map now holds.
        EXPECT_EQ(entry.kind(), got[std::string(entry.name())]) << "asked again";
    });
    const std::map<std::string, EntryKind> want = {
        {".hidden", EntryKind::Regular}, {"DANGLING", EntryKind::SymbolicLink}, {"DIR", EntryKind::Directory},
        {"FIFO", EntryKind::Other},      {"FILE.SET", EntryKind::Regular},      {"LINK.SET", EntryKind::SymbolicLink},
    };
    EXPECT_EQ(got, want);
}

// A failed open, create or journal says why; one that succeeds has no reason.
TEST(DirectoryTest, SaysWhyAFileCouldNotBeOpened) {
    const InTempDir here;
    const auto& dir = here.dir;
    dir.write("A.SET", "x");
    dir.write("RO.SET", "x", 0444);
    dir.mkdir("DIR.SET");
    dir.symlink("A.SET", "LINK.SET");
    ASSERT_EQ(mkfifo(dir.file("FIFO.SET").c_str(), 0644), 0);
    // These directories have lower-case names, yet they stand in the way of "USRDEF.DAT" and
    // "USRDEF.UND" further down, since the fixed names are matched in any case.
    dir.mkdir("usrdef.dat");
    dir.mkdir("usrdef.und");

    PosixDirectory directory;
    // An error of 0 with a failed open means that the directory refused the name or the entry
    // itself, with no system error to report: the FIFO is the wrong kind and "SUB/A.SET" is not a
    // plain name. So a caller has to test the result, not the error, to learn whether the open
    // worked. The link gives ELOOP because it is not followed.
    const struct {
        const char* name;
        bool forUpdate;
        int error;
    } cases[] = {
        {"NONE.SET", false, ENOENT}, {"DIR.SET", false, EISDIR}, {"DIR.SET", true, EISDIR}, {"LINK.SET", false, ELOOP},
        {"RO.SET", true, EACCES},    {"FIFO.SET", false, 0},     {"SUB/A.SET", false, 0},
    };
    for (const auto& c : cases) {
        const Result<std::unique_ptr<File>> opened = directory.open(c.name, c.forUpdate);
        EXPECT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error(), c.error) << c.name << " " << c.forUpdate;
    }
    const Result<std::unique_ptr<File>> opened = directory.open("A.SET", true);
    EXPECT_TRUE(opened);
    EXPECT_EQ(opened.error(), 0);
    // A file's own calls: a write to a file opened read-only fails with the system's reason.
    const std::unique_ptr<File> readOnly = directory.open("A.SET", false).value_or(nullptr);
    ASSERT_NE(readOnly, nullptr);
    // EBADF is the system's answer to a write on a descriptor that was not opened for writing.
    const Status written = readOnly->writeAt(0, BytesOf("y"));
    EXPECT_FALSE(written);
    EXPECT_EQ(written.error(), EBADF);
    // Syncing needs no write access, so it succeeds on the same file whose write has just failed.
    const Status synced = readOnly->sync();
    EXPECT_TRUE(synced);
    EXPECT_EQ(synced.error(), 0);
    const Result<std::unique_ptr<NewFile>> created = directory.create("USRDEF.DAT");
    EXPECT_FALSE(created);
    EXPECT_EQ(created.error(), EISDIR);
    const Result<std::unique_ptr<Journal>> journal = directory.startJournal("USRDEF.UND");
    EXPECT_FALSE(journal);
    EXPECT_EQ(journal.error(), EISDIR);
}

// Workers open files at once: each thread is told the reason of its own last open, as by
// errno, never one another thread's open has set since.
TEST(DirectoryTest, EachThreadIsToldWhyItsOwnOpenFailed) {
    const InTempDir here;
    here.dir.write("A.SET", "x");
    PosixDirectory directory;
    std::atomic<bool> done{false};
    // This thread's opens succeed and so have no reason to report. If the reason were shared
    // between threads, they would now and then wipe out the ENOENT the main thread is about to
    // read. The thread uses done and directory by reference, so both must outlive it.
    std::thread other([&] {
        while (!done.load()) (void)directory.open("A.SET", false);
    });
    int wrong = 0;
    // Failures are counted, not asserted one by one: a fatal assertion before the join would leave
    // the function with the thread still running, and destroying a joinable std::thread ends the
    // program.
    for (int i = 0; i < 20000; ++i) {
        if (directory.open("NONE.SET", false).error() != ENOENT) ++wrong;
    }
    // The flag has to be set before the join, or the other thread would never leave its loop.
    done.store(true);
    other.join();
    EXPECT_EQ(wrong, 0);
}

TEST(DirectoryTest, FixedNamesFoundInAnyCaseAndAnyKind) {
    const InTempDir here;
    here.dir.write("usrdef.dat", "1");
    here.dir.write("UsrDef.dat", "2");
    here.dir.mkdir("usrdef.chg");

    PosixDirectory directory;
    // Both spellings match; "UsrDef.dat" comes first in byte order because 's' follows a capital U
    // (0x55) there and a small one (0x75) in "usrdef.dat".
    EXPECT_EQ(store::FindFixed(directory, "USRDEF.DAT"), "UsrDef.dat");
    // A directory is found as well. FindFixed only matches names, and refusing the wrong kind is
    // left to open, create and startJournal.
    EXPECT_EQ(store::FindFixed(directory, "USRDEF.CHG"), "usrdef.chg");
    EXPECT_EQ(store::FindFixed(directory, "USRDEF.BAK"), std::nullopt);
}

// Opening a FIFO for reading normally waits for a writer. None ever comes here, so an open that
// blocked would hang the test instead of failing it.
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
        const std::unique_ptr<File> file = directory.open("A.SET", forUpdate).value_or(nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ReadAll(*file), "setup");
        EXPECT_TRUE(file->close());
        // Closing again is harmless and still reports success.
        EXPECT_TRUE(file->close());
        // "SUB/B.SET" exists and is a regular file, but a name with a slash would lead out of this
        // one directory. The empty name is refused as well.
        for (const char* refused : {"LINK.SET", "DIR.SET", "FIFO.SET", "SUB/B.SET", "NONE.SET", ""}) {
            EXPECT_FALSE(directory.open(refused, forUpdate)) << refused << " " << forUpdate;
        }
    }
}

// The kernel lets the superuser write whatever the permission bits say, so the refusal has to come
// from looking at the mode itself and not only from a failing open.
TEST(DirectoryTest, AFileMarkedReadOnlyIsNotOpenedForUpdate) {
    const InTempDir here;
    here.dir.write("A.SET", "setup", 0444);
    PosixDirectory directory;
    EXPECT_FALSE(directory.open("A.SET", true));  // even for the superuser
    EXPECT_TRUE(directory.open("A.SET", false));
}

TEST(DirectoryTest, UpdatesInPlace) {
    const InTempDir here;
    here.dir.write("A.SET", "0123456789");
    PosixDirectory directory;
    const std::unique_ptr<File> file = directory.open("A.SET", true).value_or(nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 10u);
    // A write that starts exactly at the end makes the file longer: 10 bytes and 2 more give 12.
    // The write at 3 after it replaces one byte and leaves the size alone.
    EXPECT_TRUE(file->writeAt(10, BytesOf("ab")));
    EXPECT_EQ(file->size(), 12u);
    EXPECT_TRUE(file->writeAt(3, BytesOf("X")));
    std::uint8_t two[2];
    // Reads '4' and '5': the X written at 3 lies just before them.
    EXPECT_EQ(file->readAt(4, two), 2u);
    EXPECT_EQ(two[0], '4');
    EXPECT_EQ(file->readAt(11, two), 1u);  // fewer only where the file ends
    // Starting past the end is no failure: the read succeeds with 0 bytes, unlike the next one,
    // whose position does not fit the system's signed file offset.
    EXPECT_EQ(file->readAt(20, two), 0u);
    EXPECT_FALSE(file->readAt(UINT64_MAX - 1, two));  // a position no file has
    EXPECT_FALSE(file->writeAt(UINT64_MAX - 1, BytesOf("X")));
    EXPECT_TRUE(file->close());
    EXPECT_EQ(here.dir.read("A.SET"), "012X456789ab");
}

// Follows a new file from create to commit. It gets the permissions any new file would get: 0666
// without the bits of the mask 027 is 0640.
TEST(DirectoryTest, NewFileCreatedWithUsualPermissions) {
    const InTempDir here;
    // The mask belongs to the whole process, so the previous one is kept and put back once the
    // file is committed.
    const mode_t previousMask = umask(027);
    PosixDirectory directory;
    std::unique_ptr<NewFile> file = directory.create("USRDEF.DAT").value_or(nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->writeAt(0, BytesOf("records")));
    // Writes that follow each other are gathered; one elsewhere sends them first.
    EXPECT_TRUE(file->writeAt(7, BytesOf(" two")));
    // Overwrites the first letter of "records two". If the gathered bytes were sent after this
    // one, the lower-case r would win and the content check below would fail.
    EXPECT_TRUE(file->writeAt(0, BytesOf("R")));
    // Counts 7 and 4 bytes; the write at 0 adds none. The size has to be right before the commit,
    // whether or not bytes are still waiting to be sent.
    EXPECT_EQ(file->size(), 11u);
    // The temporary file is not a name any search shows.
    EXPECT_EQ(store::FindFixed(directory, "USRDEF.DAT"), std::nullopt);
    EXPECT_TRUE(file->commit());
    umask(previousMask);

    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"USRDEF.DAT"});
    EXPECT_EQ(here.dir.read("USRDEF.DAT"), "Records two");
    struct stat st {};
    ASSERT_EQ(stat("USRDEF.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The caller asks for "USRDEF.DAT", but the entry on disk is "usrdef.dat". The commit keeps that
// spelling; otherwise two files that match the same fixed name would stand side by side.
TEST(DirectoryTest, NewFileReplacesTheEntryAsStored) {
    const InTempDir here;
    here.dir.write("usrdef.dat", "old");
    PosixDirectory directory;
    std::unique_ptr<NewFile> file = directory.create("USRDEF.DAT").value_or(nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->writeAt(0, BytesOf("new")));
    EXPECT_TRUE(file->close());  // closing first is allowed
    EXPECT_TRUE(file->commit());
    // A second commit has nothing left to do and repeats the success.
    EXPECT_TRUE(file->commit());
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"usrdef.dat"});
    EXPECT_EQ(here.dir.read("usrdef.dat"), "new");
}

TEST(DirectoryTest, AbandonedNewFileLeavesThePreviousFile) {
    const InTempDir here;
    here.dir.write("USRDEF.DAT", "old");
    PosixDirectory directory;
    {
        // The inner block ends the life of the file without a commit, and that alone has to drop
        // what was written.
        std::unique_ptr<NewFile> file = directory.create("USRDEF.DAT").value_or(nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->writeAt(0, BytesOf("half")));
        // The new file has no name while it is written (O_TMPFILE).
        EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"USRDEF.DAT"});
    }
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"USRDEF.DAT"});
    EXPECT_EQ(here.dir.read("USRDEF.DAT"), "old");
}

TEST(DirectoryTest, FailedCommitRemovesTheTemporaryFile) {
    const InTempDir here;
    PosixDirectory directory;
    std::unique_ptr<NewFile> file = directory.create("USRDEF.DAT").value_or(nullptr);
    ASSERT_NE(file, nullptr);
    // Made only after create, which would itself refuse a name already taken by a directory. This
    // way the failure comes at the commit.
    here.dir.mkdir("USRDEF.DAT");  // the rename cannot replace a directory
    EXPECT_FALSE(file->commit());
    // The failure is lasting: a further commit does not turn it into success.
    EXPECT_FALSE(file->commit());
    file.reset();
    // Only the directory is left, so the temporary file is gone too.
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"USRDEF.DAT"});
}

// Where the file system cannot make unnamed files, the temporary file's name tells the host
// and the process; it goes when it is abandoned.
TEST(DirectoryTest, NamedTemporaryCarriesHostAndProcess) {
    const InTempDir here;
    // Zero-filled and passed as one byte shorter, so the name is terminated even if gethostname
    // cuts it.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // The last argument asks for a named file even where the file system could make an unnamed
    // one, so this path is tested everywhere.
    std::optional<Temporary> temporary = CreateTemporary("USRDEF.DAT", mode_t{0604}, false);
    ASSERT_TRUE(temporary);
    EXPECT_FALSE(temporary->unnamed);
    // For a host "box" and process 4242 the name starts with ".USRDEF.DAT.box.4242."; the leading
    // dot makes it a hidden entry. Six more characters follow, of which only the number is
    // checked.
    const std::string prefix = ".USRDEF.DAT." + std::string(host) + "." + std::to_string(getpid()) + ".";
    EXPECT_EQ(temporary->name.rfind(prefix, 0), 0u) << temporary->name;
    EXPECT_EQ(temporary->name.size(), prefix.size() + 6) << temporary->name;
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{temporary->name});
    struct stat st {};
    ASSERT_EQ(stat(temporary->name.c_str(), &st), 0);
    // The wider mask 07777 also shows that no set-ID or sticky bit has been added.
    EXPECT_EQ(st.st_mode & 07777, 0604u);

    // This process runs: its temporary file stays.
    RemoveStaleTemporaries("USRDEF.DAT");
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{temporary->name});
    // A rename: the temporary name disappears as the final one appears, so one entry is left.
    EXPECT_TRUE(PutInPlace(temporary->name, "USRDEF.DAT"));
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
    // Each entry is stored under the asked name in some mix of cases, and each is of another kind:
    // directory, link, FIFO. All have to be refused at create, before anything is written.
    for (const char* name : {"USRDEF.DAT", "USRDEF.CHG", "USRDEF.BAK"}) {
        EXPECT_FALSE(directory.create(name)) << name;
    }
    // The four entries made above and nothing else: the refused calls leave no temporary file.
    // TARGET keeping its content shows that nothing was written through the link.
    EXPECT_EQ(dir.entries().size(), 4u);
    EXPECT_EQ(dir.read("TARGET"), "t");
}

TEST(DirectoryTest, RemovesEntries) {
    const InTempDir here;
    here.dir.write("USRDEF.CHG", "P");
    PosixDirectory directory;
    EXPECT_TRUE(directory.remove("USRDEF.CHG"));
    // The entry is gone by now, and removing a missing one is reported as a failure.
    EXPECT_FALSE(directory.remove("USRDEF.CHG"));
    EXPECT_FALSE(here.dir.exists("USRDEF.CHG"));
}

TEST(DirectoryTest, TruncatesAndSyncs) {
    const InTempDir here;
    here.dir.write("A.SET", "0123456789");
    PosixDirectory directory;
    const std::unique_ptr<File> file = directory.open("A.SET", true).value_or(nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->truncate(4));
    EXPECT_EQ(file->size(), 4u);
    EXPECT_TRUE(file->sync());
    EXPECT_TRUE(file->close());
    EXPECT_EQ(here.dir.read("A.SET"), "0123");
}

// A replaced datafile is kept under the backup's name as stored, replacing an older backup;
// a new one keeps nothing.
TEST(DirectoryTest, NewFileKeepsThePreviousOne) {
    const InTempDir here;
    PosixDirectory directory;
    // Runs one whole replacement and tells whether the commit worked. As it returns a value it
    // cannot use ASSERT_NE, hence the separate null check before the file is used.
    auto replace = [&directory](const char* content) {
        std::unique_ptr<NewFile> file = directory.create("USRDEF.DAT").value_or(nullptr);
        EXPECT_NE(file, nullptr);
        if (!file) return false;
        // Has to come before the commit, the step at which the previous file gets the backup's
        // name.
        file->keepPrevious("USRDEF.BAK");
        EXPECT_TRUE(file->writeAt(0, BytesOf(content)));
        return static_cast<bool>(file->commit());
    };
    EXPECT_TRUE(replace("first"));
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"USRDEF.DAT"});
    EXPECT_TRUE(replace("second"));
    EXPECT_EQ(here.dir.entries(), (std::vector<std::string>{"USRDEF.BAK", "USRDEF.DAT"}));
    EXPECT_EQ(here.dir.read("USRDEF.BAK"), "first");
    EXPECT_EQ(here.dir.read("USRDEF.DAT"), "second");
    // With the backup stored in lower case, the next replacement has to reuse that entry and not
    // add a "USRDEF.BAK" beside it.
    ASSERT_EQ(rename("USRDEF.BAK", "usrdef.bak"), 0);
    EXPECT_TRUE(replace("third"));
    EXPECT_EQ(here.dir.entries(), (std::vector<std::string>{"USRDEF.DAT", "usrdef.bak"}));
    EXPECT_EQ(here.dir.read("usrdef.bak"), "second");
    EXPECT_EQ(here.dir.read("USRDEF.DAT"), "third");

    // A backup name taken by a directory: the previous datafile stays, the new one is dropped.
    ASSERT_EQ(rename("usrdef.bak", "old.bak"), 0);
    here.dir.mkdir("USRDEF.BAK");
    EXPECT_FALSE(replace("fourth"));
    EXPECT_EQ(here.dir.read("USRDEF.DAT"), "third");
    // The aside copy, the directory and the datafile are all there is: the failed replacement left
    // no temporary file behind.
    EXPECT_EQ(here.dir.entries(), (std::vector<std::string>{"USRDEF.BAK", "USRDEF.DAT", "old.bak"}));
}

// Unlike BytesOf this copies, giving the journal's append a vector of its own.
std::vector<std::uint8_t> TextBytes(std::string_view text) { return {text.begin(), text.end()}; }

// The journal reaches the directory at its first sync, replacing the previous file; what a
// failed sync left is cut off before the next append.
TEST(DirectoryTest, JournalReplacesThePreviousFileAtItsFirstSync) {
    const InTempDir here;
    here.dir.write("usrdef.und", "previous run");
    PosixDirectory directory;
    std::unique_ptr<Journal> journal = directory.startJournal("USRDEF.UND").value_or(nullptr);
    ASSERT_NE(journal, nullptr);
    EXPECT_TRUE(journal->append(TextBytes("one,")));
    // Until the first sync a reader still finds the previous run's journal whole, so stopping
    // before that point loses nothing.
    EXPECT_EQ(here.dir.read("usrdef.und"), "previous run");
    EXPECT_TRUE(journal->sync());
    // The new journal took over the lower-case entry instead of adding one in capitals.
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"usrdef.und"});
    EXPECT_EQ(here.dir.read("usrdef.und"), "one,");
    EXPECT_TRUE(journal->append(TextBytes("two,")));
    // Two appends may share one sync; they reach the file in the order they were made, after what
    // was synced before.
    EXPECT_TRUE(journal->append(TextBytes("three")));
    EXPECT_TRUE(journal->sync());
    EXPECT_EQ(here.dir.read("usrdef.und"), "one,two,three");
    struct stat st {};
    ASSERT_EQ(stat("usrdef.und", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "only its owner may change it";
}

TEST(DirectoryTest, AbandonedJournalLeavesThePreviousFile) {
    const InTempDir here;
    here.dir.write("USRDEF.UND", "previous run");
    PosixDirectory directory;
    {
        std::unique_ptr<Journal> journal = directory.startJournal("USRDEF.UND").value_or(nullptr);
        ASSERT_NE(journal, nullptr);
        // Appended but not synced, so the journal has not taken the name yet and goes away with
        // its object.
        EXPECT_TRUE(journal->append(TextBytes("never synced")));
    }
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"USRDEF.UND"});
    EXPECT_EQ(here.dir.read("USRDEF.UND"), "previous run");

    // An entry of the name that is not a regular file.
    ASSERT_EQ(rename("USRDEF.UND", "x"), 0);
    here.dir.mkdir("usrdef.und");
    EXPECT_FALSE(directory.startJournal("USRDEF.UND"));
}

TEST(DirectoryTest, TellsWhetherOthersCanChangeAFile) {
    const InTempDir here;
    const auto& dir = here.dir;
    dir.write("MINE", "x", 0644);
    dir.write("GROUP", "x", 0664);
    dir.write("OTHERS", "x", 0646);
    dir.write("TARGET", "x", 0644);
    dir.symlink("TARGET", "LINK");
    dir.mkdir("DIR");
    PosixDirectory directory;
    // Anything that cannot be opened or identified counts as changeable by others. That is why
    // LINK gives true although its target has mode 0644, as do the directory, the missing file and
    // the name with a slash.
    auto othersCanChange = [&directory](const char* name) {
        std::unique_ptr<File> file = directory.open(name, false).value_or(nullptr);
        return !file || !file->identity() || file->identity()->othersCanChange;
    };
    EXPECT_FALSE(othersCanChange("MINE"));
    for (const char* name : {"GROUP", "OTHERS", "LINK", "DIR", "MISSING", "../MINE"})
        EXPECT_TRUE(othersCanChange(name)) << name;
}

// An open file is judged by what the descriptor leads to, whatever its name leads to by now:
// a file that others could write stays untrusted after a trusted one takes its name, and the
// other way round.  Another user's file needs the superuser to make.
TEST(DirectoryTest, TellsWhetherOthersCanChangeAnOpenFile) {
    const InTempDir here;
    const auto& dir = here.dir;
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;
        bool want;
    };
    // want is true if anyone but the run's own user could write: through the group bit (0664),
    // through the bit for others (0646), or as the owner of the file, which is why THEIRS counts
    // despite its 0644.
    const Case cases[] = {
        {"MINE", 0644, false, false},  {"READONLY", 0400, false, false}, {"GROUP", 0664, false, true},
        {"OTHERS", 0646, false, true}, {"THEIRS", 0644, true, true},
    };
    PosixDirectory directory;
    for (const Case& c : cases) {
        // Giving a file to another user needs privilege, so without it this one case is passed
        // over.
        if (c.otherOwner && geteuid() != 0) continue;
        dir.write(c.name, "x");
        // Set explicitly, because chmod gives the exact bits while the mode of a newly created
        // file is cut by the process's mask.
        dir.chmod(c.name, c.mode);
        if (c.otherOwner) {
            ASSERT_EQ(chown(c.name, 65534, 65534), 0);
        }
        // Opened before the swap: the descriptor keeps leading to this file after the rename below
        // has taken its name away.
        std::unique_ptr<File> file = directory.open(c.name, false).value_or(nullptr);
        ASSERT_NE(file, nullptr) << c.name;
        // The name now leads to a file of the opposite kind.
        dir.write("SWAP", "y");
        // For a case that expects true the newcomer gets 0644, which only its owner can write; for
        // one that expects false it gets 0666. The two open files therefore have to give opposite
        // answers, and an identity looked up by name would get one of them wrong.
        dir.chmod("SWAP", c.want ? 0644 : 0666);
        ASSERT_EQ(rename("SWAP", c.name), 0);
        std::unique_ptr<File> now = directory.open(c.name, false).value_or(nullptr);
        ASSERT_NE(now, nullptr) << c.name;
        ASSERT_TRUE(now->identity() && file->identity()) << c.name;
        EXPECT_EQ(now->identity()->othersCanChange, !c.want) << c.name;
        EXPECT_EQ(file->identity()->othersCanChange, c.want) << c.name;
    }
    // A new file is the run's own.
    std::unique_ptr<NewFile> made = directory.create("USRDEF.DAT").value_or(nullptr);
    ASSERT_NE(made, nullptr);
    // The identity is available before the commit, while the file has not yet taken its place in
    // the directory.
    ASSERT_TRUE(made->identity());
    EXPECT_FALSE(made->identity()->othersCanChange);
}

}  // namespace
}  // namespace usrdef::platform::posix

namespace usrdef::platform::posix {
namespace {

// The value is a number of files, optionally followed by a slash and a time. A malformed value
// gives both defaults, with no part of it kept: "4/" yields 8 files, not 4. Numbers too large are
// cut to the limits instead: "65" gives 64 files, and "2/99999999" gives 2 files and 1000000.
// Digits that would overflow an integer count as too large, not as malformed. Zero is valid on
// either side of the slash.
TEST(DirectoryTest, ReadAheadSetting) {
    struct Case {
        const char* value;
        std::size_t files;
        long long slowOpen;  // microseconds
    };
    const Case cases[] = {{nullptr, 8, 200}, {"", 8, 200},
                          {"0", 0, 200},     {"1", 1, 200},
                          {"16", 16, 200},   {"64", 64, 200},
                          {"65", 64, 200},   {"99999999999999999999999", 64, 200},
                          {"-1", 8, 200},    {"4x", 8, 200},
                          {" 4", 8, 200},    {"off", 8, 200},
                          {"4/0", 4, 0},     {"4/50", 4, 50},
                          {"4/", 8, 200},    {"/5", 8, 200},
                          {"4/5/6", 8, 200}, {"2/99999999", 2, 1000000}};
    for (const Case& c : cases) {
        const ReadAheadSetting setting = ParseReadAheadSetting(c.value);
        // Null is shown as "unset", so its message differs from that of the empty string, which
        // gives the same defaults.
        EXPECT_EQ(setting.files, c.files) << (c.value ? c.value : "unset");
        EXPECT_EQ(setting.slowOpen.count(), c.slowOpen) << (c.value ? c.value : "unset");
    }
}

}  // namespace
}  // namespace usrdef::platform::posix
