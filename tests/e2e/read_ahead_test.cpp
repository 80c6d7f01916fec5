// Reading files ahead changes nothing a run says or writes: every mode, run on the same
// network with files read ahead and without, says the same bytes in the same order, prints the
// same, ends with the same status and leaves every file the same, also with files that cannot
// be opened for update, are damaged, are no setup files, are read at their turn for their size,
// or are too large to read.
#include "e2e.h"

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace usrdef::testing {
namespace {

// The sample network (before or after NWPSETUP) in dir, with 40 more users made from copies
// of its files, so that more files lie ahead than the read-ahead holds, and files of every kind
// of trouble among them.
void MakeNetwork(const TempDir& dir, bool afterSetup) {
    ChildRequest request;
    request.args = {MKSAMPLE_BINARY};
    if (afterSetup) request.args.push_back("--after-setup");
    request.args.push_back(dir.path());
    ASSERT_EQ(RunProcess(request).exitStatus, 0);
    const std::vector<std::string> samples = {"WP{AL}.SET", "WP{JS}.SET", "WP{MK}.SET", "WP{TR}.SET", "wp{bo}.set"};
    for (std::size_t user = 0; user < 40; ++user) {
        std::optional<Bytes> bytes = dir.readBytes(samples[user % samples.size()]);
        ASSERT_TRUE(bytes);
        if (user == 7) bytes->resize(bytes->size() / 2);  // damaged: cut short
        if (user == 13) *bytes = Bytes(300, 0x41);        // no setup file
        if (user == 21) bytes->resize(300 * 1024, 0);     // larger than a file read ahead
        const std::string name = "U" + std::to_string(user) + ".SET";
        dir.write(name, *bytes, user == 29 ? 0444 : 0644);  // U29: read-only, not opened for update
    }
    dir.write("HUGE.SET", Bytes(16, 0));
    ASSERT_EQ(truncate(dir.file("HUGE.SET").c_str(), 17 * 1024 * 1024), 0);
}

// Every regular file of the directory but the huge one, by name.
std::map<std::string, Bytes> Files(const TempDir& dir) {
    std::map<std::string, Bytes> files;
    for (const std::string& name : dir.entries()) {
        struct stat st {};
        if (name != "HUGE.SET" && lstat(dir.file(name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files[name] = dir.readBytes(name).value_or(Bytes{});
    }
    return files;
}

struct Step {
    std::vector<std::string> args;
    std::optional<std::string> keys;  // standard input; a change file is offered with it
    bool afterSetup = false;          // the files NWPSETUP left are put in place first
    bool twice = false;               // every record of the datafile comes twice first
};

const Step kSteps[] = {
    {{"-c"}, std::nullopt, false},
    {{"-dc"}, std::nullopt, false},
    {{"-s"}, std::nullopt, true},
    {{"-r"}, std::nullopt, false},
    {{"-lr"}, std::nullopt, false},
    {{"-p", "HP LaserJet III"}, std::nullopt, false},
    {{"-q", "sys:/queues/laser2"}, std::nullopt, false},
    {{"-lv", "epfx80.prs"}, std::nullopt, false},
    {{"-v", "hplasiii.prs"}, std::string("P"), false},
    // The preview, the lines of t, the undo file and the back-out: a preview's edited images,
    // a file restored twice in one batch (read ahead before its first turn was written).
    {{"-nts"}, std::nullopt, true},
    {{"-ts"}, std::nullopt, false, true},
    {{"-ntv", "hplasiii.prs"}, std::string("P"), false},
    {{"-nb"}, std::nullopt, false},
    {{"-tb"}, std::nullopt, false},
    {{"-tr"}, std::string("P"), false},
};

struct Seen {
    ProcessResult result;
    std::map<std::string, Bytes> files;
};

// Runs every step on a fresh network with USRDEF_READAHEAD set so.
std::vector<Seen> RunSteps(const std::string& setting) {
    std::vector<Seen> seen;
    TempDir dir;
    MakeNetwork(dir, false);
    for (const Step& step : kSteps) {
        if (step.afterSetup) {
            TempDir later;
            MakeNetwork(later, true);
            for (const auto& [name, bytes] : Files(later))
                if (name.ends_with(".SET") && name != "U29.SET") dir.write(name, bytes);
        }
        if (step.twice) {
            std::optional<Bytes> records = dir.readBytes("USRDEF.DAT");
            if (!records) {
                ADD_FAILURE() << "no USRDEF.DAT";
                return seen;
            }
            Bytes doubled = *records;
            doubled.insert(doubled.end(), records->begin(), records->end());
            dir.write("USRDEF.DAT", doubled);
        }
        if (step.keys)
            dir.write("USRDEF.CHG", std::string("Q,SYS:/QUEUES/LASER2,SYS:/QUEUES/LASER3\nP,Epson FX-80,Epson LQ\n"));
        ProcessResult result = RunUsrdef(dir, step.args, step.keys.value_or(""), {{"USRDEF_READAHEAD", setting}});
        seen.push_back({std::move(result), Files(dir)});
    }
    return seen;
}

TEST(ReadAheadTest, EveryModeSaysAndWritesTheSameWithAndWithoutReadingAhead) {
    const std::vector<Seen> without = RunSteps("0");
    // "/0": read ahead from the first file on, however fast the disk.
    for (const char* setting : {"8/0", "1/0", "64/0", "8", ""}) {
        SCOPED_TRACE(std::string("USRDEF_READAHEAD=") + setting);
        const std::vector<Seen> with = RunSteps(setting);
        ASSERT_EQ(with.size(), without.size());
        for (std::size_t i = 0; i < with.size(); ++i) {
            SCOPED_TRACE(kSteps[i].args.front());
            EXPECT_EQ(with[i].result.exitStatus, without[i].result.exitStatus);
            EXPECT_EQ(with[i].result.out, without[i].result.out);
            EXPECT_EQ(with[i].result.err, without[i].result.err);
            EXPECT_EQ(with[i].files, without[i].files);
        }
    }
    // The steps did their work: the restore and the change pass wrote, the report listed.
    EXPECT_NE(without[2].files.at("U0.SET"), without[1].files.at("U0.SET"));
    EXPECT_NE(without[3].result.out.find("Error.  U13.SET is not a WordPerfect SET file."), std::string::npos)
        << without[3].result.out;
    EXPECT_NE(without[8].files.at("U0.SET"), without[7].files.at("U0.SET"));
    EXPECT_NE(without[9].result.out.find("Preview: nothing will be written."), std::string::npos);
    EXPECT_NE(without[10].result.out.find("exact match"), std::string::npos) << without[10].result.out;
    EXPECT_NE(without[13].files.at("U0.SET"), without[12].files.at("U0.SET"));  // backed out
}

}  // namespace
}  // namespace usrdef::testing
