// The letter t names why: a reason line after an error line where a call of the system failed
// (none for a damaged file), and a line for each entry named like a setup file that the
// listing passes over, in every mode that works on the files.  Without t neither is said.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "e2e.h"

namespace usrdef::testing {
namespace {

const Printer kLaser{.name = "LASER", .prs = "LASER.PRS", .netPath = "LQ"};

Bytes UserFile() {
    return LayOutSetupFile({{Packet{kSelectedPrintersPacket, EntryBytes(kLaser), {}}, DefaultPacket(kLaser)}}).bytes;
}

// The text from the first needle on.
std::string From(const std::string& out, const std::string& needle) {
    const std::size_t at = out.find(needle);
    return at == std::string::npos ? "" : out.substr(at);
}

std::size_t Count(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Each case: the directory, the run, and the error line that its reason line must follow.
TEST(ReasonTest, FollowsTheErrorLineWhereACallFailed) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;
        std::vector<std::string> args;
        std::optional<std::string> keys;
        std::string error;   // the error line
        std::string reason;  // the line after it with t, or "" for none
        int status;
    };
    const std::vector<Case> cases = {
        // Root is not stopped by the bits, but a file nobody may write is not opened for update.
        {"mode 000",
         [](const TempDir& d) { d.write("WP{RO}.SET", UserFile(), 0); },
         {"-c"},
         std::nullopt,
         "Error opening file WP{RO}.SET.\n",
         "    reason: Permission denied\n",
         0},
        {"datafile name taken by a directory, collect",
         [](const TempDir& d) { d.mkdir("usrdef.dat"); },
         {"-c"},
         std::nullopt,
         "Cannot COLLECT.  Error opening file USRDEF.DAT Datafile.\n",
         "    reason: Is a directory\n",
         3},
        {"datafile a directory, set",
         [](const TempDir& d) { d.mkdir("USRDEF.DAT"); },
         {"-s"},
         std::nullopt,
         "Cannot run SET option.  Error opening file USRDEF.DAT Datafile.\n",
         "    reason: Is a directory\n",
         3},
        {"no datafile, set",
         [](const TempDir&) {},
         {"-s"},
         std::nullopt,
         "Cannot run SET option.  Error opening file USRDEF.DAT Datafile.\n",
         "    reason: No such file or directory\n",
         3},
        {"saved file gone, set",
         [](const TempDir& d) {
             d.write("USRDEF.DAT", DatafileRecordBytes("WP{GO}.SET", 0, DefaultPrinterBytes(kLaser)));
         },
         {"-s"},
         std::nullopt,
         "Error opening file WP{GO}.SET.\n",
         "    reason: No such file or directory\n",
         0},
        // A saved name whose entry is now a directory says so; other entries the listing
        // passes over are not seen, as if there were none.
        {"saved file now a directory, set",
         [](const TempDir& d) {
             d.write("USRDEF.DAT", DatafileRecordBytes("WP{JS}.SET", 0, DefaultPrinterBytes(kLaser)));
             d.mkdir("WP{JS}.SET");
         },
         {"-s"},
         std::nullopt,
         "Error opening file WP{JS}.SET.\n",
         "    reason: Is a directory\n",
         0},
        {"saved file now a directory in lower case, set",
         [](const TempDir& d) {
             d.write("USRDEF.DAT", DatafileRecordBytes("WP{JS}.SET", 0, DefaultPrinterBytes(kLaser)));
             d.mkdir("wp{js}.set");
         },
         {"-s"},
         std::nullopt,
         "Error opening file WP{JS}.SET.\n",
         "    reason: Is a directory\n",
         0},
        {"saved file now a link to a directory, set",
         [](const TempDir& d) {
             d.write("USRDEF.DAT", DatafileRecordBytes("WP{JS}.SET", 0, DefaultPrinterBytes(kLaser)));
             d.mkdir("ELSEWHERE");
             d.symlink("ELSEWHERE", "WP{JS}.SET");
         },
         {"-s"},
         std::nullopt,
         "Error opening file WP{JS}.SET.\n",
         "    reason: No such file or directory\n",
         0},
        {"saved file now a FIFO, set",
         [](const TempDir& d) {
             d.write("USRDEF.DAT", DatafileRecordBytes("WP{JS}.SET", 0, DefaultPrinterBytes(kLaser)));
             ASSERT_EQ(mkfifo(d.file("WP{JS}.SET").c_str(), 0644), 0);
         },
         {"-s"},
         std::nullopt,
         "Error opening file WP{JS}.SET.\n",
         "    reason: No such file or directory\n",
         0},
        {"saved file nobody may write, set",
         [](const TempDir& d) {
             d.write("USRDEF.DAT", DatafileRecordBytes("WP{RO}.SET", 0, DefaultPrinterBytes(kLaser)));
             d.write("WP{RO}.SET", UserFile(), 0);
         },
         {"-s"},
         std::nullopt,
         "Error opening file WP{RO}.SET.\n",
         "    reason: Permission denied\n",
         0},
        {"change file a directory",
         [](const TempDir& d) { d.mkdir("USRDEF.CHG"); },
         {"-c"},
         "P",
         "Error opening Update File USRDEF.CHG.  Aborting.\n",
         "    reason: Is a directory\n",
         255},
        // No change file is that large: it is not read into memory.
        {"change file a sparse file of 2 GiB",
         [](const TempDir& d) {
             d.write("USRDEF.CHG", std::string("P,LASER,JET\n"));
             ASSERT_EQ(truncate(d.file("USRDEF.CHG").c_str(), off_t{2} * 1024 * 1024 * 1024), 0);
         },
         {"-c"},
         "P",
         "Error opening Update File USRDEF.CHG.  Aborting.\n",
         "    reason: File too large\n",
         255},
        // Queries and the report list; they give no reasons.
        {"mode 000, query",
         [](const TempDir& d) { d.write("WP{RO}.SET", UserFile(), 0); },
         {"-p", "LASER"},
         std::nullopt,
         "Error opening file WP{RO}.SET.\n",
         "",
         0},
        // The message says what is wrong: no reason.
        {"damaged file",
         [](const TempDir& d) { d.write("WP{BA}.SET", Bytes(32, 0x41)); },
         {"-c"},
         std::nullopt,
         "Error.  WP{BA}.SET is not a WordPerfect SET file.\n",
         "",
         0},
    };
    for (const Case& c : cases) {
        for (const bool traced : {false, true}) {
            TempDir dir;
            dir.write("WP{OK}.SET", UserFile());
            c.make(dir);
            std::vector<std::string> args = c.args;
            if (traced) args[0] = "-t" + args[0].substr(1);  // in the mode's argument: a query counts them
            ProcessResult run = RunUsrdef(dir, args, c.keys);
            EXPECT_EQ(run.exitStatus, c.status) << c.name;
            const std::string tail = From(run.out, c.error);
            const std::string want = c.error + (traced ? c.reason : "");
            EXPECT_EQ(tail.substr(0, want.size()), want) << c.name << (traced ? " with t" : "") << "\n" << run.out;
            EXPECT_EQ(Count(run.out, "reason:"), traced && !c.reason.empty() ? 1u : 0u) << c.name << "\n" << run.out;
        }
    }
}

// Entries named like setup files that are not used, in the byte order of their upper-cased
// names, before the first line for a setup file; a hidden one and one that upper-cases like a
// used file are not named.  Full names them for its collection and again for its restore.
TEST(PassedOverTest, NamedBeforeEachModesFirstFileLine) {
    const std::string passed =
        "Passed over DIR.SET: not a regular file.\n"
        "Passed over FIFO.SET: not a regular file.\n"
        "Passed over lnk.set: a symbolic link.\n"
        "Passed over LONGNAME9.SET: not an 8.3 name.\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> keys;
        std::string first;  // the mode's first line for a setup file
        std::size_t times;
    };
    const std::vector<Case> cases = {
        {"collect", {"-c"}, std::nullopt, "Default printer for WP{AA}.SET is LASER\n", 1},
        {"set", {"-s"}, std::nullopt, "Successfully updated Default Printer Data for WP{AA}.SET\n", 1},
        {"full", {"-f"}, std::nullopt, "Default printer for WP{AA}.SET is LASER\n", 2},
        {"change pass", {}, "P", "Changed in WP{AA}.SET", 1},
    };
    for (const Case& c : cases) {
        for (const bool traced : {false, true}) {
            TempDir dir;
            TempDir bin;  // PATH without NWPSETUP
            dir.write("WP{AA}.SET", UserFile());
            dir.write("wp{aa}.set", UserFile());
            dir.write(".HIDDEN.SET", UserFile());
            dir.write("LONGNAME9.SET", UserFile());
            dir.symlink("WP{AA}.SET", "lnk.set");
            dir.mkdir("DIR.SET");
            ASSERT_EQ(mkfifo(dir.file("FIFO.SET").c_str(), 0644), 0);
            dir.write("NWPSETUP", "#!/bin/sh\n", 0755);
            dir.write("USRDEF.DAT", DatafileRecordBytes("WP{AA}.SET", 0, DefaultPrinterBytes(kLaser)));
            if (c.keys) dir.write("USRDEF.CHG", "P,LASER,LASER 2\n");
            std::vector<std::string> args = c.args;
            if (traced) args.push_back("-t");
            if (args.empty()) args.push_back("-");  // no mode: the change pass alone
            ProcessResult run = RunUsrdef(dir, args, c.keys, {{"PATH", bin.path()}});
            EXPECT_EQ(run.exitStatus, 0) << c.name << "\n" << run.out;
            EXPECT_EQ(Count(run.out, "Passed over"), traced ? 4 * c.times : 0u) << c.name << "\n" << run.out;
            if (!traced) continue;
            const std::size_t block = run.out.find(passed);
            ASSERT_NE(block, std::string::npos) << c.name << "\n" << run.out;
            EXPECT_LT(block, run.out.find(c.first)) << c.name << "\n" << run.out;
            if (c.times == 2) {
                EXPECT_NE(run.out.find(passed, block + 1), std::string::npos) << run.out;
            }
        }
    }
}

}  // namespace
}  // namespace usrdef::testing
