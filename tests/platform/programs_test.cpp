// Finding and running NWPSETUP, and passing over copies that others could have planted.
#include "platform/posix/programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "in_temp_dir.h"

namespace usrdef::platform::posix {
namespace {

// Records its own path and argument count in "ran" in the current directory.
constexpr const char* kCandidate = "#!/bin/sh\nprintf '%s %s\\n' \"$0\" \"$#\" >> ran\n";

// "@" in a case stands for the temporary directory.
std::string expand(std::string text, const std::string& root) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size())) {
        text.replace(at, 1, root);
    }
    return text;
}

class SavedPath {
public:
    SavedPath() {
        const char* path = std::getenv("PATH");
        had_ = path != nullptr;
        if (had_) {
            saved_ = path;
        }
    }
    ~SavedPath() {
        if (had_) {
            setenv("PATH", saved_.c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }

private:
    bool had_;
    std::string saved_;
};

TEST(ProgramsTest, SearchOrderAndRefusals) {
    struct Entry {
        enum Kind { kDirectory, kCandidate, kLink } kind;
        const char* name;
        mode_t mode = 0755;
        const char* target = "";
        uid_t owner = 0;  // changed only when not 0, and only as root
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        const char* path;
        const char* wantRan;  // empty: nothing ran
        const char* wantConsole;  // in stream mode
    };
    const Case cases[] = {
        {"current directory first, then NWPSETUP, .COM, .EXE",
         {{Entry::kCandidate, "NWPSETUP.EXE"}, {Entry::kCandidate, "NWPSETUP.COM"},
          {Entry::kDirectory, "bin"}, {Entry::kCandidate, "bin/NWPSETUP"}},
         "@/bin", "./NWPSETUP.COM 0\n", ""},
        {"PATH directories in order, all names in each",
         {{Entry::kDirectory, "one"}, {Entry::kCandidate, "one/NWPSETUP.EXE"},
          {Entry::kDirectory, "two"}, {Entry::kCandidate, "two/NWPSETUP"}},
         "@/none::@/one:@/two", "@/one/NWPSETUP.EXE 0\n", ""},
        {"relative PATH entries count",
         {{Entry::kDirectory, "rel"}, {Entry::kCandidate, "rel/NWPSETUP"}},
         "rel", "rel/NWPSETUP 0\n", ""},
        {"not executable, a link or a directory does not count",
         {{Entry::kCandidate, "NWPSETUP", 0644}, {Entry::kDirectory, "NWPSETUP.COM"},
          {Entry::kDirectory, "bin"}, {Entry::kCandidate, "bin/NWPSETUP"},
          {Entry::kLink, "NWPSETUP.EXE", 0, "bin/NWPSETUP"}},
         "@/bin", "@/bin/NWPSETUP 0\n", ""},
        {"group-writable file refused, search goes on",
         {{Entry::kCandidate, "NWPSETUP", 0775}, {Entry::kCandidate, "NWPSETUP.COM"}},
         "", "./NWPSETUP.COM 0\n", "Not running ./NWPSETUP: others can change it.\n"},
        {"world-writable file refused",
         {{Entry::kCandidate, "NWPSETUP", 0757}},
         "", "", "Not running ./NWPSETUP: others can change it.\n"},
        {"directory open to others without sticky bit refused",
         {{Entry::kDirectory, "open", 0777}, {Entry::kCandidate, "open/NWPSETUP"},
          {Entry::kDirectory, "bin"}, {Entry::kCandidate, "bin/NWPSETUP"}},
         "@/open:@/bin", "@/bin/NWPSETUP 0\n",
         "Not running @/open/NWPSETUP: others can change it.\n"},
        {"directory open to others with sticky bit is fine",
         {{Entry::kDirectory, "sticky", 01777}, {Entry::kCandidate, "sticky/NWPSETUP"}},
         "@/sticky", "@/sticky/NWPSETUP 0\n", ""},
        {"owned by someone else refused",
         {{Entry::kCandidate, "NWPSETUP", 0755, "", 12345}},
         "", "", "Not running ./NWPSETUP: others can change it.\n"},
        {"nothing found, nothing said", {}, "@/none", "", ""},
    };
    const SavedPath savedPath;
    for (const Case& c : cases) {
        const InTempDir here;
        const auto& dir = here.dir;
        bool skip = false;
        for (const Entry& entry : c.entries) {
            switch (entry.kind) {
            case Entry::kDirectory:
                dir.mkdir(entry.name);
                dir.chmod(entry.name, entry.mode);
                break;
            case Entry::kCandidate:
                dir.write(entry.name, kCandidate, entry.mode);
                break;
            case Entry::kLink:
                dir.symlink(dir.file(entry.target), entry.name);
                break;
            }
            if (entry.owner != 0) {
                skip = geteuid() != 0;
                if (!skip) {
                    ASSERT_EQ(chown(dir.file(entry.name).c_str(), entry.owner, 0), 0);
                }
            }
        }
        if (skip) {
            continue;  // giving a file away needs root
        }
        setenv("PATH", expand(c.path, dir.path()).c_str(), 1);

        CapturedConsole captured;
        PosixPrograms programs(captured.console());
        programs.runNwpSetup();

        EXPECT_EQ(dir.read("ran").value_or(""), expand(c.wantRan, dir.path())) << c.name;
        EXPECT_EQ(captured.text(), expand(c.wantConsole, dir.path())) << c.name;
    }
}

}  // namespace
}  // namespace usrdef::platform::posix
