// The sample generator: the directory it writes to, its usage, and what it leaves behind when
// the arguments are wrong.
#include "e2e.h"

namespace usrdef::testing {
namespace {

constexpr const char* kUsage = "usage: mksample [--after-setup] DIR\n";

const std::vector<std::string> kSampleFiles = {"WP{AL}.SET", "WP{JS}.SET", "WP{MK}.SET",
                                               "WP{TR}.SET", "WP{WP}.SET", "wp{bo}.set"};

ProcessResult RunMksample(const TempDir& dir, const std::vector<std::string>& args) {
    ChildRequest request;
    request.args.push_back(MKSAMPLE_BINARY);
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.workingDirectory = dir.path();
    ProcessResult result = RunProcess(request);
    EXPECT_EQ(result.startError, "");
    EXPECT_EQ(result.termSignal, 0);
    return result;
}

// A directory that does not exist is made; one that exists is written into.
TEST(MksampleTest, WritesIntoNewAndExistingDirectories) {
    TempDir dir;
    dir.mkdir("old");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"new"}, {"old"}, {"--after-setup", "after"}, {"--after-setup", "new"}}) {
        SCOPED_TRACE(args.front() + " " + args.back());
        ProcessResult run = RunMksample(dir, args);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        std::vector<std::string> names;
        for (const std::string& name : kSampleFiles) {
            if (dir.exists(args.back() + "/" + name)) names.push_back(name);
        }
        EXPECT_EQ(names, kSampleFiles);
    }
}

// The usage, status 1, and nothing made: "--help" anywhere writes it to standard output, any
// other wrong command line to standard error.
TEST(MksampleTest, UsageForHelpAndWrongArguments) {
    struct Case {
        std::vector<std::string> args;
        bool onStandardOutput;
    };
    const Case cases[] = {
        {{"--help"}, true},
        {{"--after-setup", "--help"}, true},
        {{"--help", "dir"}, true},
        {{}, false},
        {{"--after-setup"}, false},
        {{"dir", "other"}, false},
        {{"--after-setup", "dir", "other"}, false},
        {{"--before-setup", "dir"}, false},
        {{"-x"}, false},
        {{""}, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += "'" + arg + "' ";
        SCOPED_TRACE(shown);
        TempDir dir;
        ProcessResult run = RunMksample(dir, c.args);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, c.onStandardOutput ? kUsage : "");
        EXPECT_EQ(run.err, c.onStandardOutput ? "" : kUsage);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << "nothing is made";
    }
}

// Parents are not made; a name taken by a file is not a directory.
TEST(MksampleTest, DirectoryThatCannotBeMade) {
    struct Case {
        const char* dir;
        const char* reason;
    };
    const Case cases[] = {
        {"missing/new", "No such file or directory"},
        {"file", "File exists"},
        {"file/new", "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        TempDir dir;
        dir.write("file", std::string("not a directory"));
        ProcessResult run = RunMksample(dir, {c.dir});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("mksample: cannot create directory ") + c.dir + ": " + c.reason + "\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"file"});
        EXPECT_EQ(dir.read("file"), "not a directory");
    }
}

}  // namespace
}  // namespace usrdef::testing
