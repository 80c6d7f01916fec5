// Which DOS NWPSETUP and which DOSBox Full takes in a shared directory that every user can
// write: no program beside a twin in another letter case (DOS names ignore letter case, so
// DOSBox could open the twin instead), and never the directory's own `dosbox`, whatever name
// PATH gives the directory.  Shown by the preview, which searches as the run does.
#include "e2e.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/dosbox_standin.h"

namespace usrdef::testing {
namespace {

constexpr const char* kFullPreviewHead =
    "Full Option:\n\n"
    "Preview: nothing will be written.\n"
    "Now Recording each user's default printer selection in USRDEF.DAT.\n"
    "Default printer for WP{JS}.SET is P\n";

constexpr uid_t kSomeUser = 65534;

// A shared directory as users leave it: sticky and open to all, with a user's setup file.
void MakeShared(const TempDir& dir) {
    Printer printer;
    printer.name = "P";
    printer.prs = "P.PRS";
    printer.netPath = "Q";
    dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(printer)}}).bytes);
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
}

// "~" in a case stands for the shared directory, "@" for the tools' directory.
std::string Expand(std::string text, const TempDir& dir, const TempDir& tools) {
    for (const auto& [mark, path] : {std::pair{'~', dir.path()}, std::pair{'@', tools.path()}}) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + path.size()))
            text.replace(at, 1, path);
    }
    return text;
}

TEST(DosBoxChoiceTest, ProgramWithATwinInAnotherLetterCaseIsNotRun) {
    struct Case {
        const char* name;
        std::vector<const char*> programs;  // root's, in the shared directory or in "bin" of the tools
        const char* twin;                   // a user's, beside the first program
        const char* lines;                  // after the collection
        int status;
    };
    const Case cases[] = {
        {"lower case",
         {"NWPSETUP.COM"},
         "nwpsetup.com",
         "Not running ./NWPSETUP.COM: nwpsetup.com has the same name in another letter case.\n"
         "NWPSETUP was not found in the current directory or on PATH.\n",
         3},
        {"extension in lower case",
         {"NWPSETUP.COM"},
         "NWPSETUP.com",
         "Not running ./NWPSETUP.COM: NWPSETUP.com has the same name in another letter case.\n"
         "NWPSETUP was not found in the current directory or on PATH.\n",
         3},
        {"mixed case, the search goes on",
         {"NWPSETUP.COM", "NWPSETUP.EXE"},
         "NwPsEtUp.CoM",
         "Not running ./NWPSETUP.COM: NwPsEtUp.CoM has the same name in another letter case.\n"
         "Would run ./NWPSETUP.EXE through @/dosbox.\n",
         0},
        {"in a PATH directory",
         {"bin/NWPSETUP.EXE"},
         "bin/nwpsetup.EXE",
         "Not running @/bin/NWPSETUP.EXE: nwpsetup.EXE has the same name in another letter case.\n"
         "NWPSETUP was not found in the current directory or on PATH.\n",
         3},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TempDir tools;
        MakeShared(dir);
        tools.write("dosbox", kDosBoxStandIn, 0755);
        tools.mkdir("bin");
        for (const char* program : c.programs) {
            const TempDir& place = std::string(program).starts_with("bin/") ? tools : dir;
            place.write(program, std::string("exit 0\n"), 0644);
        }
        const TempDir& twinPlace = std::string(c.twin).starts_with("bin/") ? tools : dir;
        twinPlace.write(c.twin, std::string("echo planted > planted\n"), 0644);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(twinPlace.file(c.twin).c_str(), kSomeUser, kSomeUser), 0);
        }

        ProcessResult run = RunUsrdef(dir, {"-fn"}, std::nullopt,
                                      {{"PATH", tools.file("bin") + ":" + tools.path()},
                                       {"DISPLAY", std::nullopt},
                                       {"WAYLAND_DISPLAY", std::nullopt},
                                       {"SDL_VIDEODRIVER", "dummy"},
                                       {"USRDEF_DOSBOX", std::nullopt}});
        EXPECT_EQ(run.exitStatus, c.status) << c.name;
        EXPECT_EQ(AfterBanner(run.out), kFullPreviewHead + Expand(c.lines, dir, tools) + "Done.\n") << c.name;
    }
}

TEST(DosBoxChoiceTest, DosBoxIsNeverTakenFromTheSharedDirectory) {
    struct Case {
        const char* name;
        const char* path;  // PATH
        bool plantedLink;  // a link to root's own program rather than a copy
    };
    const Case cases[] = {
        {"the directory's absolute path", "~:@", false},
        {"with a trailing slash", "~/:@", false},
        {"through a link to it", "@/here:@", false},
        {"a link planted there", "~:@", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TempDir tools;
        MakeShared(dir);
        dir.write("NWPSETUP.COM", std::string("exit 0\n"), 0644);
        tools.write("dosbox", kDosBoxStandIn, 0755);
        tools.write("other", kDosBoxStandIn, 0755);
        tools.symlink(dir.path(), "here");
        if (c.plantedLink) {
            dir.symlink(tools.file("other"), "dosbox");
        } else {
            dir.write("dosbox", kDosBoxStandIn, 0755);
        }

        ProcessResult run = RunUsrdef(dir, {"-fn"}, std::nullopt,
                                      {{"PATH", Expand(c.path, dir, tools)},
                                       {"DISPLAY", std::nullopt},
                                       {"WAYLAND_DISPLAY", std::nullopt},
                                       {"SDL_VIDEODRIVER", "dummy"},
                                       {"USRDEF_DOSBOX", std::nullopt}});
        EXPECT_EQ(run.exitStatus, 0) << c.name;
        EXPECT_EQ(AfterBanner(run.out),
                  kFullPreviewHead + Expand("Would run ./NWPSETUP.COM through @/dosbox.\nDone.\n", dir, tools))
            << c.name;
    }
}

}  // namespace
}  // namespace usrdef::testing
