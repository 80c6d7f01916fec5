// Finding and running NWPSETUP, passing over copies that others could have planted, and
// running a DOS program through DOSBox.
#include "platform/posix/programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "in_temp_dir.h"
#include "support/dosbox_standin.h"

namespace usrdef::platform::posix {
namespace {

// Records its own path and argument count in "ran" in the current directory.
constexpr const char* kCandidateScript = "#!/bin/sh\nprintf '%s %s\\n' \"$0\" \"$#\" >> ran\n";

// "@" in a case stands for the temporary directory.
std::string Expand(std::string text, const std::string& root) {
    // The search goes on behind the inserted root, so an "@" inside the root itself is not
    // replaced again and the loop ends. With root "/tmp/t", "@/a:@/b" becomes "/tmp/t/a:@/b"
    // first; the search resumes at 6, finds the next "@" at 9 and gives "/tmp/t/a:/tmp/t/b". Text
    // without "@", an empty one included, comes back unchanged.
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size())) {
        text.replace(at, 1, root);
    }
    return text;
}

// The variables the search and DOSBox read, put back as they were afterwards.
class SavedVariables {
public:
    // The tests change the environment of the whole process, so an object of this class has to
    // exist before the first change. A variable missing from this list would keep a test's value
    // for the tests that run after it.
    SavedVariables() {
        for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "USRDEF_DOSBOX", "TMPDIR",
                                 "STANDIN_DOSBOX_LOG"}) {
            const char* value = std::getenv(name);
            // The value is copied into a string because a later setenv may invalidate the pointer
            // from getenv. An unset variable is kept as nullopt, apart from one that is set but
            // empty.
            saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early.
    ~SavedVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sets or (for none) removes a variable.
void Put(const char* name, const std::optional<std::string>& value) {
    // An empty string is a value here and leaves the variable set but empty; the DOSBox cases need
    // that difference to show that empty counts as unset.
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

// Each case builds its files in a fresh current directory, sets PATH, searches once and compares
// three things: the candidate found, the ones passed over, and that nothing was run or written.
TEST(ProgramsTest, SearchOrderAndRefusals) {
    struct Entry {
        // kCandidate is a shell script, kDos a file that starts with MZ, and kLink a symbolic link
        // to target, for which mode is not used. Entries are made in the order listed, so a
        // directory has to come before the files in it.
        enum Kind { kDirectory, kCandidate, kLink, kDos } kind;
        const char* name;
        mode_t mode = 0755;
        const char* target = "";
        uid_t owner = 0;  // changed only when not 0, and only as root
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        const char* path;
        // Candidates of the current directory are reported with "./" in front, those of PATH with
        // the PATH entry as it was written, so a relative entry "rel" gives "rel/NWPSETUP".
        const char* wantFound;  // the candidate's path as found, empty: none
        bool wantDos;
        // Refused is not the same as not counted: a file others can change or a twin is listed
        // here, while a link, a directory or a bare script without the execute bit is skipped
        // without a mention.
        const char* wantRefused;  // the candidates passed over ("path=twin" for a twin), empty for none
    };
    // Directory order comes before name order. In the first case bin holds the preferred name
    // NWPSETUP, yet ./NWPSETUP.COM wins because the current directory is finished first, and it
    // beats NWPSETUP.EXE there. In the second, a missing directory and an empty entry are passed
    // by, and one/NWPSETUP.EXE wins over two/NWPSETUP. In the case of several twins, NWPSETUP.com
    // is named before nwpsetup.com since "N" (0x4E) sorts before "n" (0x6E).
    const Case cases[] = {
        {"current directory first, then NWPSETUP, .COM, .EXE",
         {{Entry::kCandidate, "NWPSETUP.EXE"},
          {Entry::kCandidate, "NWPSETUP.COM"},
          {Entry::kDirectory, "bin"},
          {Entry::kCandidate, "bin/NWPSETUP"}},
         "@/bin",
         "./NWPSETUP.COM",
         true,
         ""},
        {"PATH directories in order, all names in each",
         {{Entry::kDirectory, "one"},
          {Entry::kCandidate, "one/NWPSETUP.EXE"},
          {Entry::kDirectory, "two"},
          {Entry::kCandidate, "two/NWPSETUP"}},
         "@/none::@/one:@/two",
         "@/one/NWPSETUP.EXE",
         true,
         ""},
        {"relative PATH entries count",
         {{Entry::kDirectory, "rel"}, {Entry::kCandidate, "rel/NWPSETUP"}},
         "rel",
         "rel/NWPSETUP",
         false,
         ""},
        {"not executable, a link or a directory does not count",
         {{Entry::kCandidate, "NWPSETUP", 0644},
          {Entry::kDirectory, "NWPSETUP.COM"},
          {Entry::kDirectory, "bin"},
          {Entry::kCandidate, "bin/NWPSETUP"},
          {Entry::kLink, "NWPSETUP.EXE", 0, "bin/NWPSETUP"}},
         "@/bin",
         "@/bin/NWPSETUP",
         false,
         ""},
        {"a DOS name needs no execute bit",
         {{Entry::kCandidate, "NWPSETUP.EXE", 0644}},
         "",
         "./NWPSETUP.EXE",
         true,
         ""},
        {"a bare name starting with MZ is a DOS program and needs no execute bit",
         {{Entry::kDos, "NWPSETUP", 0644}, {Entry::kCandidate, "NWPSETUP.COM"}},
         "",
         "./NWPSETUP",
         true,
         ""},
        {"a bare name starting with MZ is a DOS program also when executable",
         {{Entry::kDos, "NWPSETUP", 0755}},
         "",
         "./NWPSETUP",
         true,
         ""},
        {"group-writable file refused, search goes on",
         {{Entry::kCandidate, "NWPSETUP", 0775}, {Entry::kCandidate, "NWPSETUP.COM"}},
         "",
         "./NWPSETUP.COM",
         true,
         "./NWPSETUP"},
        {"world-writable file refused", {{Entry::kCandidate, "NWPSETUP", 0757}}, "", "", false, "./NWPSETUP"},
        {"a DOS program is refused like any other",
         {{Entry::kDos, "NWPSETUP", 0646}, {Entry::kCandidate, "NWPSETUP.EXE", 0664}},
         "",
         "",
         false,
         "./NWPSETUP ./NWPSETUP.EXE"},
        {"directory open to others without sticky bit refused",
         {{Entry::kDirectory, "open", 0777},
          {Entry::kCandidate, "open/NWPSETUP"},
          {Entry::kDirectory, "bin"},
          {Entry::kCandidate, "bin/NWPSETUP"}},
         "@/open:@/bin",
         "@/bin/NWPSETUP",
         false,
         "@/open/NWPSETUP"},
        {"directory open to others with sticky bit is fine",
         {{Entry::kDirectory, "sticky", 01777}, {Entry::kCandidate, "sticky/NWPSETUP"}},
         "@/sticky",
         "@/sticky/NWPSETUP",
         false,
         ""},
        {"owned by someone else refused",
         {{Entry::kCandidate, "NWPSETUP", 0755, "", 12345}},
         "",
         "",
         false,
         "./NWPSETUP"},
        {"nothing found", {}, "@/none", "", false, ""},
        {"a DOS candidate with a twin in another letter case is passed over, the search goes on",
         {{Entry::kCandidate, "NWPSETUP.COM"},
          {Entry::kCandidate, "nwpsetup.com"},
          {Entry::kCandidate, "NWPSETUP.EXE"}},
         "",
         "./NWPSETUP.EXE",
         true,
         "./NWPSETUP.COM=nwpsetup.com"},
        {"a twin in a PATH directory, whatever it is",
         {{Entry::kDirectory, "bin"},
          {Entry::kCandidate, "bin/NWPSETUP.EXE", 0644},
          {Entry::kDirectory, "bin/NwPsEtUp.ExE"}},
         "@/bin",
         "",
         false,
         "@/bin/NWPSETUP.EXE=NwPsEtUp.ExE"},
        {"of several twins the first in byte order is named",
         {{Entry::kCandidate, "NWPSETUP.COM"},
          {Entry::kCandidate, "nwpsetup.com"},
          {Entry::kLink, "NWPSETUP.com", 0, "x"}},
         "",
         "",
         false,
         "./NWPSETUP.COM=NWPSETUP.com"},
        {"a DOS program without an extension has twins too",
         {{Entry::kDos, "NWPSETUP", 0644}, {Entry::kCandidate, "nwpSETUP"}},
         "",
         "",
         false,
         "./NWPSETUP=nwpSETUP"},
        {"a program that is no DOS program has no twins",
         {{Entry::kCandidate, "NWPSETUP"}, {Entry::kCandidate, "nwpsetup"}},
         "",
         "./NWPSETUP",
         false,
         ""},
        {"a longer or shorter name is no twin",
         {{Entry::kCandidate, "NWPSETUP.COM"},
          {Entry::kCandidate, "nwpsetup.com~"},
          {Entry::kCandidate, "nwpsetup.co"}},
         "",
         "./NWPSETUP.COM",
         true,
         ""},
    };
    // Declared outside the loop, so every case may overwrite PATH and the old value returns once,
    // at the end.
    const SavedVariables saved;
    // With all three display variables gone, the choice of a DOSBox stops at NoDisplay for every
    // DOS candidate, whatever DOSBox the machine running the tests has. The check of dosbox.status
    // below relies on this.
    Put("DISPLAY", std::nullopt);
    Put("WAYLAND_DISPLAY", std::nullopt);
    Put("SDL_VIDEODRIVER", std::nullopt);
    for (const Case& c : cases) {
        const InTempDir here;
        const auto& dir = here.dir;
        bool skip = false;
        for (const Entry& entry : c.entries) {
            switch (entry.kind) {
                case Entry::kDirectory:
                    dir.mkdir(entry.name);
                    // The mode is set in a step of its own because the umask can take bits away
                    // when a directory is made; 0777 and 01777 must arrive exactly for the
                    // sticky-bit cases.
                    dir.chmod(entry.name, entry.mode);
                    break;
                case Entry::kCandidate: dir.write(entry.name, kCandidateScript, entry.mode); break;
                // The length is given because the content ends in a NUL byte, which a plain C
                // string would lose.
                case Entry::kDos: dir.write(entry.name, std::string("MZ\x90\x00", 4), entry.mode); break;
                case Entry::kLink: dir.symlink(dir.file(entry.target), entry.name); break;
            }
            if (entry.owner != 0) {
                // Without root the file would stay the test user's own and would rightly be
                // accepted, so the case could not show a refusal.
                skip = geteuid() != 0;
                if (!skip) {
                    ASSERT_EQ(chown(dir.file(entry.name).c_str(), entry.owner, 0), 0);
                }
            }
        }
        if (skip) {
            continue;  // giving a file away needs root
        }
        setenv("PATH", Expand(c.path, dir.path()).c_str(), 1);

        CapturedConsole captured;
        PosixPrograms programs(captured.console());
        const NwpSetupSearch search = programs.findNwpSetup();
        // The refusals are joined into one text in search order, so one comparison covers their
        // number, order and content. Two plain refusals give "./NWPSETUP ./NWPSETUP.EXE", a twin
        // gives "./NWPSETUP.COM=nwpsetup.com".
        std::string refused;
        for (const PassedOver& passed : search.refused) {
            refused += (refused.empty() ? "" : " ") + passed.path + (passed.twin.empty() ? "" : "=" + passed.twin);
        }
        EXPECT_EQ(refused, Expand(c.wantRefused, dir.path())) << c.name;
        // No candidate is compared as an empty path, so an empty wantFound demands that nothing
        // was found.
        EXPECT_EQ(search.candidate ? search.candidate->path : "", Expand(c.wantFound, dir.path())) << c.name;
        if (search.candidate) {
            EXPECT_EQ(search.candidate->isDos, c.wantDos) << c.name;
            if (c.wantDos) {
                EXPECT_EQ(search.candidate->dosbox.status, DosBoxChoice::Status::NoDisplay) << c.name;
            }
        }
        // A candidate script appends to "ran" in the current directory when executed, so the
        // missing file shows that looking at candidates did not start one.
        EXPECT_FALSE(dir.exists("ran")) << c.name << ": the search runs nothing";
        EXPECT_EQ(captured.text(), "") << c.name << ": the platform writes nothing itself";
    }
}

// Which DOSBox a DOS candidate gets: a display first, then USRDEF_DOSBOX (absolute only), then
// `dosbox` in the absolute directories of PATH; each checked like a command.
TEST(ProgramsTest, ChoosesDosBox) {
    struct Case {
        const char* name;
        // Each of these is either unset (nullopt) or set, possibly to an empty string; both forms
        // occur in the table and must lead to the same choice.
        std::optional<std::string> display, wayland, sdl, dosbox;
        const char* path;
        // NoDisplay, NotAbsolute and NotFound come with an empty path; wantRefused is checked
        // apart from the status, since a DOSBox can be found after others were refused.
        DosBoxChoice::Status want;
        const char* wantPath;     // when found
        const char* wantRefused;  // joined by blanks
    };
    using S = DosBoxChoice::Status;
    const std::optional<std::string> unset;
    // A USRDEF_DOSBOX that cannot be used does not fall back to PATH: with "@/none/dosbox" set and
    // a good one on PATH the result is still NotFound. For the PATH
    // "good::@/open:@/plain:@/other", the relative and the empty entry are skipped, open/dosbox is
    // refused and named, plain/dosbox is not executable and goes unmentioned, and other/dosbox is
    // taken.
    const Case cases[] = {
        {"no display", unset, unset, unset, "@/good/dosbox", "@/good", S::NoDisplay, "", ""},
        {"empty display variables are unset", "", "", "", "@/good/dosbox", "@/good", S::NoDisplay, "", ""},
        {"display checked before a relative USRDEF_DOSBOX", unset, unset, unset, "dosbox", "", S::NoDisplay, "", ""},
        {"DISPLAY", ":0", unset, unset, unset, "@/good", S::Found, "@/good/dosbox", ""},
        {"WAYLAND_DISPLAY", unset, "wayland-0", unset, unset, "@/good", S::Found, "@/good/dosbox", ""},
        {"SDL_VIDEODRIVER", unset, unset, "dummy", unset, "@/good", S::Found, "@/good/dosbox", ""},
        {"USRDEF_DOSBOX wins over PATH", ":0", unset, unset, "@/other/dosbox", "@/good", S::Found, "@/other/dosbox",
         ""},
        {"USRDEF_DOSBOX relative", ":0", unset, unset, "good/dosbox", "@/good", S::NotAbsolute, "", ""},
        {"USRDEF_DOSBOX missing", ":0", unset, unset, "@/none/dosbox", "@/good", S::NotFound, "", ""},
        {"USRDEF_DOSBOX not executable", ":0", unset, unset, "@/plain/dosbox", "@/good", S::NotFound, "", ""},
        {"USRDEF_DOSBOX others can change", ":0", unset, unset, "@/open/dosbox", "@/good", S::NotFound, "",
         "@/open/dosbox"},
        {"USRDEF_DOSBOX empty is unset", ":0", unset, unset, "", "@/good", S::Found, "@/good/dosbox", ""},
        {"relative and empty PATH entries skipped, refused ones named", ":0", unset, unset, unset,
         "good::@/open:@/plain:@/other", S::Found, "@/other/dosbox", "@/open/dosbox"},
        {"none on PATH", ":0", unset, unset, unset, "good:@/none", S::NotFound, "", ""},
    };
    const SavedVariables saved;
    for (const Case& c : cases) {
        const InTempDir here;
        const auto& dir = here.dir;
        // The extension alone makes this a DOS candidate, and it lies in the current directory, so
        // the search finds it whatever PATH a case sets. That leaves the choice of DOSBox as the
        // one thing that varies.
        dir.write("NWPSETUP.COM", std::string("\xC3"));
        dir.write("dosbox", kCandidateScript, 0755);  // the current directory is never searched for DOSBox
        for (const char* place : {"good", "other", "open", "plain"}) {
            dir.mkdir(place);
            dir.write(std::string(place) + "/dosbox", kCandidateScript, std::string(place) == "plain" ? 0644 : 0755);
        }
        // Group-writable, and so refused, although it is executable like the ones in good and
        // other.
        dir.chmod("open/dosbox", 0775);
        Put("DISPLAY", c.display);
        Put("WAYLAND_DISPLAY", c.wayland);
        Put("SDL_VIDEODRIVER", c.sdl);
        // An unset value must stay unset, so only a present one is expanded. A relative setting
        // has no "@" and passes through unchanged.
        Put("USRDEF_DOSBOX", c.dosbox ? std::optional<std::string>(Expand(*c.dosbox, dir.path())) : std::nullopt);
        setenv("PATH", Expand(c.path, dir.path()).c_str(), 1);

        CapturedConsole captured;
        PosixPrograms programs(captured.console());
        const NwpSetupSearch search = programs.findNwpSetup();
        // These two are ASSERTs because the lines below read through the optional and need the
        // DOSBox choice of a DOS program.
        ASSERT_TRUE(search.candidate) << c.name;
        ASSERT_TRUE(search.candidate->isDos) << c.name;
        const DosBoxChoice& choice = search.candidate->dosbox;
        EXPECT_EQ(choice.status, c.want) << c.name;
        EXPECT_EQ(choice.path, Expand(c.wantPath, dir.path())) << c.name;
        std::string refused;
        for (const std::string& path : choice.refused) {
            refused += (refused.empty() ? "" : " ") + path;
        }
        EXPECT_EQ(refused, Expand(c.wantRefused, dir.path())) << c.name;
        if (c.want == S::NotAbsolute) {
            // The setting is reported as the user wrote it. Comparing with the unexpanded text
            // works because the relative case contains no "@"; a NotAbsolute case has to set
            // dosbox, or this would read an empty optional.
            EXPECT_EQ(choice.setting, *c.dosbox) << c.name;
        }
    }
}

// The text is compared whole, so any change to the configuration has to be repeated here and in
// the logs of RunsAndReportsTheEnd.
TEST(ProgramsTest, DosBoxConfiguration) {
    // With false the program lies in the current directory: one drive is mounted, and c: serves
    // both as working directory and as the program's place.
    EXPECT_EQ(DosBoxConfig("/tmp/usrdef-AbC123", false, "NWPSETUP.COM"),
              "# Written by usrdef to run NWPSETUP.COM; removed when DOSBox has ended.\n"
              "[sdl]\nfullscreen=false\n[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n"
              "[autoexec]\n"
              "@echo off\n"
              "mount c \"/tmp/usrdef-AbC123/c\"\n"
              "c:\n"
              "c:\\NWPSETUP.COM\n"
              "exit\n");
    // With true the program lies elsewhere and gets drive d. The configuration still changes to c:
    // and starts d:\NWPSETUP.EXE by its full name, so the program works in the current directory
    // and not in its own.
    EXPECT_EQ(DosBoxConfig("/tmp/usrdef-AbC123", true, "NWPSETUP.EXE"),
              "# Written by usrdef to run NWPSETUP.EXE; removed when DOSBox has ended.\n"
              "[sdl]\nfullscreen=false\n[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n"
              "[autoexec]\n"
              "@echo off\n"
              "mount c \"/tmp/usrdef-AbC123/c\"\n"
              "mount d \"/tmp/usrdef-AbC123/d\"\n"
              "c:\n"
              "d:\\NWPSETUP.EXE\n"
              "exit\n");
}

// How a run ends, and what DOSBox is given: the configuration in a private directory that is
// gone afterwards, its drives the current and the program's directory, mounted where no link
// is followed.
TEST(ProgramsTest, RunsAndReportsTheEnd) {
    struct Case {
        const char* name;
        const char* file;  // the candidate, in the current directory or in "bin"
        const char* content;
        mode_t mode;
        // The kind decides what wantNumber means: the exit status for Exited, the signal for
        // Signalled (15 is SIGTERM), and 0 for NotStarted, which alone has a reason text.
        ProgramEnd::Kind want;
        int wantNumber;
        const char* wantReason;
    };
    using K = ProgramEnd::Kind;
    constexpr const char* kHead =
        "[sdl]\nfullscreen=false\n[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n[autoexec]\n@echo off\n";
    // A std::string, since two string literals cannot be joined with "+" in the logs below.
    const std::string head = kHead;
    // Entries pair by index with logs, so a case added here needs its log at the same place.
    // "garbage" must end in an exec error and not be handed to a shell, as execvp would do. "MZ=1"
    // serves two readers: its first two bytes mark a DOS program, and to a shell it is a harmless
    // assignment. That program has no extension, so its log shows d: as a private directory
    // holding NWPSETUP.EXE, which leads to the real file.
    const Case cases[] = {
        {"exit 0", "NWPSETUP", "#!/bin/sh\necho \"$#\" > ran\n", 0755, K::Exited, 0, ""},
        {"exit 7", "NWPSETUP", "#!/bin/sh\necho \"$#\" > ran\nexit 7\n", 0755, K::Exited, 7, ""},
        {"killed", "bin/NWPSETUP", "#!/bin/sh\nkill -TERM $$\n", 0755, K::Signalled, 15, ""},
        {"not a program", "NWPSETUP", "garbage\n", 0755, K::NotStarted, 0, "Exec format error"},
        {"DOS program here", "NWPSETUP.COM", "echo \"$#\" > ran\nexit 5\n", 0644, K::Exited, 5, ""},
        {"DOS program elsewhere", "bin/NWPSETUP.EXE", "echo \"$#\" > ran\n", 0644, K::Exited, 0, ""},
        {"DOS program without an extension", "NWPSETUP", "MZ=1\necho \"$#\" > ran\n", 0644, K::Exited, 0, ""},
    };
    // What the stand-in DOSBox logged: "@" is its private directory, "~" the current one.
    const std::string logs[] = {
        "",
        "",
        "",
        "",
        "args: -conf @/dosbox.conf\n# Written by usrdef to run NWPSETUP.COM; removed when DOSBox has ended.\n" + head +
            "mount c \"@/c\"\nc:\nc:\\NWPSETUP.COM\nexit\nc: ~, links not followed\n",
        "args: -conf @/dosbox.conf\n# Written by usrdef to run NWPSETUP.EXE; removed when DOSBox has ended.\n" + head +
            "mount c \"@/c\"\nmount d \"@/d\"\nc:\nd:\\NWPSETUP.EXE\nexit\nc: ~, links not followed\nd: ~/bin, links "
            "not "
            "followed\n",
        "args: -conf @/dosbox.conf\n# Written by usrdef to run NWPSETUP.EXE; removed when DOSBox has ended.\n" + head +
            "mount c \"@/c\"\nmount d \"@/d\"\nc:\nd:\\NWPSETUP.EXE\nexit\nc: ~, links not followed\nd: @/d\n"
            "d holds NWPSETUP.EXE: ~/NWPSETUP, links not followed\n",
    };
    const SavedVariables saved;
    const usrdef::testing::TempDir tools;
    const usrdef::testing::TempDir privateDirs;  // TMPDIR: where DOSBox's private directories are made
    tools.write("dosbox", usrdef::testing::kDosBoxStandIn, 0755);
    Put("DISPLAY", std::nullopt);
    Put("WAYLAND_DISPLAY", std::nullopt);
    // Any non-empty display variable will do; without one the DOS cases would end at NoDisplay and
    // have no DOSBox to run.
    Put("SDL_VIDEODRIVER", "dummy");
    Put("USRDEF_DOSBOX", tools.file("dosbox"));
    Put("TMPDIR", privateDirs.path());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const InTempDir here;
        const auto& dir = here.dir;
        dir.mkdir("bin");
        dir.write(c.file, std::string(c.content), c.mode);
        // PATH names bin in every case, but a candidate in the current directory is found before
        // it, so c.file alone decides which one runs.
        setenv("PATH", dir.file("bin").c_str(), 1);
        // The log lies in the case's own directory, so no case can read the log of an earlier one.
        Put("STANDIN_DOSBOX_LOG", dir.file("dosbox.log"));

        CapturedConsole captured;
        PosixPrograms programs(captured.console());
        const NwpSetupSearch search = programs.findNwpSetup();
        ASSERT_TRUE(search.candidate) << c.name;
        // The files read below are complete because the run reports how the program ended, not
        // merely that it started.
        const ProgramEnd end = programs.run(*search.candidate);
        EXPECT_EQ(end.kind, c.want) << c.name;
        EXPECT_EQ(end.number, c.wantNumber) << c.name;
        EXPECT_EQ(end.reason, c.wantReason) << c.name;
        if (c.want == K::Exited) {
            // The program writes its argument count to the relative name "ran". Finding "0" there
            // proves both points, also for bin/NWPSETUP.EXE, which must not be run in bin. The
            // killed and the unstartable program write no such file.
            EXPECT_EQ(dir.read("ran").value_or(""), "0\n") << c.name << ": no arguments, run in the current directory";
        }
        std::string log = logs[i];
        // Works like Expand, but for "~", since "@" has to stay in the expected log as the mark of
        // the private directory.
        for (std::size_t at = log.find('~'); at != std::string::npos; at = log.find('~', at + dir.path().size())) {
            log.replace(at, 1, dir.path());
        }
        // A missing log reads as empty, which is what the cases that are no DOS programs expect:
        // DOSBox was not started for them.
        EXPECT_EQ(dir.read("dosbox.log").value_or(""), log) << c.name;
        std::vector<std::string> left = privateDirs.entries();
        std::erase_if(left, [](const std::string& name) { return name.starts_with("usrdef-e2e-"); });  // the tests' own
        EXPECT_EQ(left, std::vector<std::string>{}) << c.name << ": the private directory is removed";
        EXPECT_EQ(captured.text(), "") << c.name;
    }
}

// Names of directories reach DOSBox only as the sources of its drives' mounts: a quote, a "%",
// a redirection or a line end in them cannot become a DOSBox command.
TEST(ProgramsTest, DirectoryNamesCannotBecomeDosBoxCommands) {
    const SavedVariables saved;
    const usrdef::testing::TempDir tools;
    tools.write("dosbox", usrdef::testing::kDosBoxStandIn, 0755);
    const InTempDir here;
    // If this name were copied into the configuration, its quote would end the mount's argument,
    // %PATH% could be expanded, and the line end would make "exit" a command line of its own.
    const std::string shared = "sh\"ared %PATH% > x\nexit\r";
    // A second hostile name for the program's directory, so that both drives are covered. It
    // contains no ":", which would split it into two entries of PATH below.
    const std::string bin = "bin\" & echo";
    here.dir.mkdir(shared);
    here.dir.mkdir(bin);
    here.dir.write(bin + "/NWPSETUP.EXE", std::string("echo \"$#\" > ran\n"));
    // The current directory becomes the source of drive c, while PATH leads to the source of drive
    // d.
    ASSERT_EQ(chdir(shared.c_str()), 0);
    Put("DISPLAY", ":0");
    Put("USRDEF_DOSBOX", tools.file("dosbox"));
    // Without TMPDIR the run has to choose the place of its private directory itself, unlike in
    // the test above.
    Put("TMPDIR", std::nullopt);
    setenv("PATH", here.dir.file(bin).c_str(), 1);
    Put("STANDIN_DOSBOX_LOG", here.dir.file("dosbox.log"));

    CapturedConsole captured;
    PosixPrograms programs(captured.console());
    const NwpSetupSearch search = programs.findNwpSetup();
    ASSERT_TRUE(search.candidate);
    const ProgramEnd end = programs.run(*search.candidate);
    ASSERT_EQ(chdir(here.dir.path().c_str()), 0);
    EXPECT_EQ(end.kind, ProgramEnd::Kind::Exited);
    // The program ran to its end in the directory with the awkward name, so keeping the name out
    // of the commands does not keep the directory from being used.
    EXPECT_EQ(here.dir.read(shared + "/ran").value_or(""), "0\n");
    const std::string log = here.dir.read("dosbox.log").value_or("");
    EXPECT_NE(
        log.find("[autoexec]\n@echo off\nmount c \"@/c\"\nmount d \"@/d\"\nc:\nd:\\NWPSETUP.EXE\nexit\n"
                 "c: " +
                 here.dir.file(shared) + ", links not followed\nd: " + here.dir.file(bin) + ", links not followed\n"),
        std::string::npos)
        << log;
}

TEST(ProgramsTest, DosBoxThatCannotBeStarted) {
    const SavedVariables saved;
    const InTempDir here;
    here.dir.write("NWPSETUP.EXE", std::string("MZ"));
    CapturedConsole captured;
    PosixPrograms programs(captured.console());
    // The candidate is put together by hand because a search would report a missing DOSBox as
    // NotFound. This is the state left when the chosen DOSBox disappears between the search and
    // the run.
    NwpSetupCandidate candidate{"./NWPSETUP.EXE", true, {}};
    candidate.dosbox.status = DosBoxChoice::Status::Found;
    // Nothing creates "gone", so starting it has to fail, while the DOS program itself does exist.
    candidate.dosbox.path = here.dir.file("gone");
    const ProgramEnd end = programs.run(candidate);
    EXPECT_EQ(end.kind, ProgramEnd::Kind::NotStarted);
    // The reason begins with DOSBox's path, so the user can tell that DOSBox is missing and not
    // NWPSETUP; a program started directly gives the bare error text, as in "Exec format error"
    // above.
    EXPECT_EQ(end.reason, here.dir.file("gone") + ": No such file or directory");
}

}  // namespace
}  // namespace usrdef::platform::posix
