// The back-out mode on the fake platform: which files are put back, what is said, the undo
// file's fate and the status, from undo files laid out by the test builder.
#include "app/usrdef.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/fake_platform.h"
#include "support/setup_bytes.h"

namespace usrdef::app {
namespace {

using testing::Bytes;
using testing::UndoRecordBytes;

using testing::Joined;
using testing::Of;

// Two files as a run left them: A.SET changed in place, b.set (stored in lower case) with a
// block appended and linked.
const Bytes kABefore = Of("AAAA-before-AAAA");
const Bytes kAAfter = Of("AAAA-AFTER!-AAAA");
const Bytes kBBefore = Of("BBBB0000");
const Bytes kBAfter = Of("BBBB0012appended");
Bytes RecordA() { return UndoRecordBytes("A.SET", 16, {{5, Of("before"), Of("AFTER!")}}); }
Bytes RecordB() { return UndoRecordBytes("B.SET", 8, {{8, {}, Of("appended")}, {6, Of("00"), Of("12")}}); }

struct BackOut : ::testing::Test {
    testing::FakePlatform fake;
    std::map<std::string, Bytes>& files = fake.directory.files;
    void SetUp() override {
        files["A.SET"] = kAAfter;
        files["b.set"] = kBAfter;
        files["USRDEF.UND"] = Joined({RecordA(), RecordB()});
    }
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "usrdef");
        return Main(args, fake.platform);
    }
    // The console after the banner line.
    std::string Said() {
        std::string all = testing::Lines(fake.console.text);
        return all.substr(all.find('\n') + 1);
    }
};

TEST_F(BackOut, PutsEveryFileBackLatestFirstAndRemovesTheUndoFile) {
    files["USRDEF.CHG"] = Of("P,X,Y\n");  // never offered
    EXPECT_EQ(Run({"-b"}), 0);
    EXPECT_EQ(Said(),
              "Put back B.SET as it was before the last run.\n"
              "Put back A.SET as it was before the last run.\n"
              "Done.\n");
    EXPECT_EQ(files["A.SET"], kABefore);
    EXPECT_EQ(files["b.set"], kBBefore);
    EXPECT_EQ(files.count("USRDEF.UND"), 0u);
    EXPECT_EQ(fake.directory.lockRequests, 1);
}

TEST_F(BackOut, PreviewSaysTheSameAndWritesNothing) {
    const auto before = files;
    EXPECT_EQ(Run({"-bn"}), 0);
    EXPECT_EQ(Said(),
              "Preview: nothing will be written.\n"
              "Put back B.SET as it was before the last run.\n"
              "Put back A.SET as it was before the last run.\n"
              "Done.\n");
    EXPECT_EQ(files, before);
    EXPECT_EQ(fake.directory.lockRequests, 0) << "a preview takes no lock";
}

TEST_F(BackOut, ChangedFileIsLeftAndTheUndoFileStays) {
    files["A.SET"][6] = 'x';
    const Bytes undo = files["USRDEF.UND"];
    EXPECT_EQ(Run({"-b"}), 3);
    EXPECT_EQ(Said(),
              "Put back B.SET as it was before the last run.\n"
              "A.SET has changed since the last run; it was left as it is.\n"
              "Done.\n");
    EXPECT_EQ(files["b.set"], kBBefore);
    EXPECT_EQ(files["USRDEF.UND"], undo);
}

TEST_F(BackOut, MissingAndUnreadableFilesHaveChanged) {
    files.erase("A.SET");
    fake.directory.faults.push_back({"read", 1, "b.set"});
    EXPECT_EQ(Run({"-b"}), 3);
    EXPECT_EQ(Said(),
              "B.SET has changed since the last run; it was left as it is.\n"
              "A.SET has changed since the last run; it was left as it is.\n"
              "Done.\n");
    EXPECT_EQ(files["b.set"], kBAfter);
}

// Every write, cut and sync of a put-back file that fails names it; the undo file stays.
TEST_F(BackOut, FailedWriteIsSaidAndKeepsTheUndoFile) {
    for (const char* kind : {"write", "truncate", "sync", "close"}) {
        SetUp();
        fake.console.text.clear();
        fake.directory.counts.clear();
        // The file is read and closed for the decision first: the close that fails is the second.
        fake.directory.faults = {{kind, std::string(kind) == "close" ? 2 : 1, "b.set"}};
        EXPECT_EQ(Run({"-b"}), 3) << kind;
        EXPECT_EQ(Said(),
                  "Error writing B.SET; it was not put back whole.\n"
                  "Put back A.SET as it was before the last run.\n"
                  "Done.\n")
            << kind;
        EXPECT_EQ(files.count("USRDEF.UND"), 1u) << kind;
    }
}

// With t, the line of a put-back that failed is followed by the reason of the call that failed.
TEST_F(BackOut, FailedPutBackGivesTheReasonOfItsCall) {
    const struct {
        const char* kind;
        int error;
        const char* reason;
    } cases[] = {
        {"write", EIO, "Input/output error"},
        {"truncate", EFBIG, "File too large"},
        {"sync", EROFS, "Read-only file system"},
        {"close", ENOSPC, "No space left on device"},
    };
    for (const auto& c : cases) {
        SetUp();
        fake.console.text.clear();
        fake.directory.counts.clear();
        // The file is read and closed for the decision first: the close that fails is the second.
        fake.directory.faults = {
            {c.kind, std::string(c.kind) == "close" ? 2 : 1, "b.set", -1, testing::Fault::How::Fails, c.error}};
        EXPECT_EQ(Run({"-b", "-t"}), 3) << c.kind;
        const std::string lines =
            "Error writing B.SET; it was not put back whole.\n    reason: " + std::string(c.reason) + "\n";
        EXPECT_NE(Said().find(lines), std::string::npos) << c.kind << "\n" << Said();
        EXPECT_EQ(files.count("USRDEF.UND"), 1u) << c.kind;
    }
}

TEST_F(BackOut, NoRunToBackOut) {
    struct Case {
        const char* name;
        std::optional<Bytes> undo;
    };
    Bytes damaged = RecordA();
    damaged[30] ^= 1;
    Bytes cut = RecordA();
    cut.pop_back();
    const Case cases[] = {
        {"no undo file", std::nullopt},
        {"empty undo file", Bytes{}},
        {"cut-off record", cut},
        {"wrong checksum", damaged},
    };
    for (const Case& c : cases) {
        SetUp();
        fake.console.text.clear();
        files.erase("USRDEF.UND");
        if (c.undo) files["usrdef.und"] = *c.undo;
        EXPECT_EQ(Run({"-b"}), 0) << c.name;
        EXPECT_EQ(Said(), "There is no run to back out.\n") << c.name;
        EXPECT_EQ(files["A.SET"], kAAfter) << c.name;
        EXPECT_EQ(files.count("usrdef.und"), c.undo ? 1u : 0u) << c.name;
    }
}

// A record cut short after whole ones: the whole ones are backed out.
TEST_F(BackOut, CutOffRecordAfterWholeOnesIsIgnored) {
    Bytes b = RecordB();
    files["USRDEF.UND"] = Joined({RecordA(), Bytes(b.begin(), b.begin() + 20)});
    EXPECT_EQ(Run({"-b"}), 0);
    EXPECT_EQ(Said(), "Put back A.SET as it was before the last run.\nDone.\n");
    EXPECT_EQ(files["A.SET"], kABefore);
    EXPECT_EQ(files["b.set"], kBAfter);
}

TEST_F(BackOut, UndoFileOthersCanChangeIsNotUsed) {
    fake.directory.othersMayChange.push_back("USRDEF.UND");
    EXPECT_EQ(Run({"-b"}), 3);
    EXPECT_EQ(Said(), "Not using USRDEF.UND: others can change it.\n");
    EXPECT_EQ(files["A.SET"], kAAfter);
}

// The undo file is judged by the file that was opened: names exchanged at the open (another
// user's undo file and a file root owns) change neither what is used nor what is removed.
TEST_F(BackOut, NamesExchangedAtTheOpen) {
    const Bytes decoy = Of("root's own file");
    struct Case {
        const char* name;
        bool planted;  // the undo file is one others could have written
        int status;
        const char* said;
        Bytes a;
    };
    const Case cases[] = {
        {"another user's undo file, then root's at its name", true, 3, "Not using USRDEF.UND: others can change it.\n",
         kAAfter},
        {"root's undo file, then another at its name", false, 0,
         "Put back B.SET as it was before the last run.\nPut back A.SET as it was before the last run.\nDone.\n",
         kABefore},
    };
    for (const Case& c : cases) {
        SetUp();
        fake.console.text.clear();
        const Bytes undo = files["USRDEF.UND"];
        files["USRDEF.DAT"] = decoy;
        fake.directory.inodes = {{"USRDEF.UND", 1}, {"USRDEF.DAT", 2}};
        fake.directory.othersMayChange =
            c.planted ? std::vector<std::string>{"USRDEF.UND"} : std::vector<std::string>{};
        int exchanges = 0;
        fake.directory.onOpen = [&](const std::string& name) {
            if (name != "USRDEF.UND" || exchanges++ > 0) return;
            std::swap(files["USRDEF.UND"], files["USRDEF.DAT"]);
            std::swap(fake.directory.inodes["USRDEF.UND"], fake.directory.inodes["USRDEF.DAT"]);
            for (std::string& other : fake.directory.othersMayChange)
                if (other == "USRDEF.UND") other = "USRDEF.DAT";
        };
        EXPECT_EQ(Run({"-b"}), c.status) << c.name;
        EXPECT_EQ(exchanges, 1) << c.name;
        EXPECT_EQ(Said(), c.said) << c.name;
        EXPECT_EQ(files["A.SET"], c.a) << c.name;
        EXPECT_EQ(files["USRDEF.UND"], decoy) << c.name << ": the file put at the name is kept";
        EXPECT_EQ(files["USRDEF.DAT"], undo) << c.name;
        fake.directory.onOpen = nullptr;
    }
}

// An undo file whose owner cannot be asked of the open file is one others could have written;
// one that holds no whole record is no run, whoever could have written it.
TEST_F(BackOut, UndoFileThatCannotBeTrusted) {
    struct Case {
        const char* name;
        Bytes undo;
        bool othersMayChange;
        bool identityFails;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"no identity", RecordA(), false, true, 3, "Not using USRDEF.UND: others can change it.\n"},
        {"others can change it, empty", {}, true, false, 0, "There is no run to back out.\n"},
        {"others can change it, no whole record", Of("UND1"), true, false, 0, "There is no run to back out.\n"},
        {"no identity, empty", {}, false, true, 0, "There is no run to back out.\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        fake.console.text.clear();
        files["USRDEF.UND"] = c.undo;
        fake.directory.othersMayChange =
            c.othersMayChange ? std::vector<std::string>{"USRDEF.UND"} : std::vector<std::string>{};
        fake.directory.faults.clear();
        if (c.identityFails) fake.directory.faults.push_back({"identity", 1, "USRDEF.UND"});
        EXPECT_EQ(Run({"-b"}), c.status) << c.name;
        EXPECT_EQ(Said(), c.said) << c.name;
        EXPECT_EQ(files["A.SET"], kAAfter) << c.name;
        EXPECT_EQ(files.count("USRDEF.UND"), 1u) << c.name;
    }
}

TEST_F(BackOut, PrinterNoticeComesFirst) {
    EXPECT_EQ(Run({"-nbl"}), 0);
    EXPECT_TRUE(Said().starts_with("Sending output to LPT1:\n\nPreview: nothing will be written.\nPut back B.SET"))
        << Said();
}

// The last mode letter wins, b among them.
TEST_F(BackOut, IsAModeLetter) {
    EXPECT_EQ(Run({"-bs", "-nb"}), 0);
    EXPECT_TRUE(Said().starts_with("Preview: nothing will be written.\nPut back")) << Said();
    fake.console.text.clear();
    files.erase("USRDEF.UND");
    EXPECT_EQ(Run({"-b", "-r"}), 0);
    EXPECT_EQ(Said(),
              "Report Option:\n\nError.  A.SET is not a WordPerfect SET file.\n"
              "Error.  B.SET is not a WordPerfect SET file.\nDone.\n");
}

// A file that changes between the decision and its turn is left alone.
TEST_F(BackOut, FileChangedDuringTheBackOutIsLeftAlone) {
    // The second read of b.set (its turn) finds other bytes.
    fake.directory.faults.push_back({"read", 2, "b.set", -1, testing::Fault::How::EndOfFile});
    EXPECT_EQ(Run({"-b"}), 3);
    EXPECT_EQ(Said(),
              "B.SET has changed since the last run; it was left as it is.\n"
              "Put back A.SET as it was before the last run.\n"
              "Done.\n");
    EXPECT_EQ(files["b.set"], kBAfter);
}

}  // namespace
}  // namespace usrdef::app
