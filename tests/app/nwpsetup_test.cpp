/*
 * Checks which lines, status and start decision follow from a search for NWPSETUP, without
 * starting a real program. Found and Dos build search results by hand, and a table pairs each with
 * a way for the program to end and the lines expected. Every row goes through two paths that must
 * agree: RefusalLines with ReportNwpSetup called directly, then RunNwpSetup on FakePrograms, which
 * counts the runs. A second test covers the line that only tells what would be run.
 */
#include "app/nwpsetup.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace usrdef::app {
namespace {

using platform::DosBoxChoice;
using platform::NwpSetupCandidate;
using platform::NwpSetupSearch;
using platform::ProgramEnd;
using Status = DosBoxChoice::Status;
using Kind = ProgramEnd::Kind;

using platform::PassedOver;

// A search that ended at a program run directly: the false marks it as no DOS program, so its
// DOSBox choice stays at the defaults. An entry of refused with a second name, such as
// nwpsetup.com, is reported as a twin in another letter case.
NwpSetupSearch Found(std::string path, std::vector<PassedOver> refused = {}) {
    return NwpSetupSearch{std::move(refused), NwpSetupCandidate{std::move(path), false, {}}};
}

// A search that ended at a DOS program, with the given DOSBox outcome. It always carries a refused
// ./NWPSETUP, so every table row built with it expects that refusal as its first line.
NwpSetupSearch Dos(Status status, std::string dosbox = "", std::vector<std::string> dosboxRefused = {}) {
    NwpSetupCandidate candidate{"./NWPSETUP.EXE", true, {status, std::move(dosbox), "", std::move(dosboxRefused)}};
    // The report for this status quotes the setting, so it needs a value: a path with no leading
    // slash, seen again as USRDEF_DOSBOX=bin/dosbox.
    if (status == Status::NotAbsolute) candidate.dosbox.setting = "bin/dosbox";
    return NwpSetupSearch{{{"./NWPSETUP", ""}}, candidate};
}

TEST(NwpSetupTest, LinesAndStatusOfEveryOutcome) {
    struct Case {
        const char* name;
        NwpSetupSearch search;
        std::optional<ProgramEnd> end;  // none: not run
        std::vector<std::string> lines;
        // 3 when NWPSETUP did not run, whether not found, not startable or not confined; 0 once it
        // ran, even if it ended with status 7 or by signal 15.
        int status;
        // Judged from the search alone, before any start: the rows for NotStarted and NotConfined
        // expect true here and still status 3.
        bool canRun;
    };
    const ProgramEnd exited0{Kind::Exited, 0, ""};
    const Case cases[] = {
        {"not found", {}, std::nullopt, {"NWPSETUP was not found in the current directory or on PATH.\n\r"}, 3, false},
        {"refused, then none",
         {{{"./NWPSETUP", ""}, {"/bin/NWPSETUP.COM", ""}}, std::nullopt},
         std::nullopt,
         {"Not running ./NWPSETUP: others can change it.\n\r",
          "Not running /bin/NWPSETUP.COM: others can change it.\n\r",
          "NWPSETUP was not found in the current directory or on PATH.\n\r"},
         3,
         false},
        {"ran and ended well", Found("./NWPSETUP"), exited0, {}, 0, true},
        {"refused, then one that ran",
         Found("/bin/NWPSETUP", {{"./NWPSETUP", ""}}),
         exited0,
         {"Not running ./NWPSETUP: others can change it.\n\r"},
         0,
         true},
        {"ended with a status",
         Found("./NWPSETUP"),
         ProgramEnd{Kind::Exited, 7, ""},
         {"./NWPSETUP ended with status 7.\n\r"},
         0,
         true},
        {"stopped by a signal",
         Found("./NWPSETUP"),
         ProgramEnd{Kind::Signalled, 15, ""},
         {"./NWPSETUP was stopped by signal 15.\n\r"},
         0,
         true},
        {"could not start",
         Found("./NWPSETUP"),
         ProgramEnd{Kind::NotStarted, 0, "Exec format error"},
         {"Could not start ./NWPSETUP: Exec format error.\n\r"},
         3,
         true},
        {"DOS program run",
         Dos(Status::Found, "/usr/bin/dosbox"),
         ProgramEnd{Kind::Exited, 0, ""},
         {"Not running ./NWPSETUP: others can change it.\n\r"},
         0,
         true},
        {"twins in another letter case, among others that can be changed",
         Found("/bin/NWPSETUP.EXE",
               {{"./NWPSETUP", ""}, {"./NWPSETUP.COM", "nwpsetup.com"}, {"/bin/NWPSETUP.COM", "NwPsEtUp.CoM"}}),
         exited0,
         {"Not running ./NWPSETUP: others can change it.\n\r",
          "Not running ./NWPSETUP.COM: nwpsetup.com has the same name in another letter case.\n\r",
          "Not running /bin/NWPSETUP.COM: NwPsEtUp.CoM has the same name in another letter case.\n\r"},
         0,
         true},
        {"DOSBox could not be kept from following links",
         Dos(Status::Found, "/usr/bin/dosbox"),
         ProgramEnd{Kind::NotConfined, 0, "Operation not permitted"},
         {"Not running ./NWPSETUP: others can change it.\n\r",
          "Cannot run ./NWPSETUP.EXE: it is a DOS program and DOSBox could follow links in this directory.\n\r"},
         3,
         true},
        {"DOSBox ended with a status",
         Dos(Status::Found, "/usr/bin/dosbox"),
         ProgramEnd{Kind::Exited, 1, ""},
         {"Not running ./NWPSETUP: others can change it.\n\r", "./NWPSETUP.EXE ended with status 1.\n\r"},
         0,
         true},
        {"no display",
         Dos(Status::NoDisplay),
         std::nullopt,
         {"Not running ./NWPSETUP: others can change it.\n\r",
          "Cannot run ./NWPSETUP.EXE: it is a DOS program and there is no display for DOSBox. Run it at a DOS "
          "station, then usrdef -s.\n\r"},
         3,
         false},
        {"no DOSBox, one refused",
         Dos(Status::NotFound, "", {"/opt/dosbox"}),
         std::nullopt,
         {"Not running ./NWPSETUP: others can change it.\n\r", "Not running /opt/dosbox: others can change it.\n\r",
          "Cannot run ./NWPSETUP.EXE: it is a DOS program and DOSBox was not found (install dosbox or set "
          "USRDEF_DOSBOX).\n\r"},
         3,
         false},
        {"USRDEF_DOSBOX relative",
         Dos(Status::NotAbsolute),
         std::nullopt,
         {"Not running ./NWPSETUP: others can change it.\n\r",
          "Cannot run ./NWPSETUP.EXE: it is a DOS program and USRDEF_DOSBOX=bin/dosbox is not an absolute path.\n\r"},
         3,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CanRun(c.search), c.canRun) << c.name;
        // The refusals first, then the report's own lines.
        std::vector<std::string> lines = RefusalLines(c.search);
        NwpSetupReport report = ReportNwpSetup(c.search, c.end);
        lines.insert(lines.end(), report.lines.begin(), report.lines.end());
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(report.status, c.status) << c.name;

        // Through the programs: only what can run is started, after the refusals were said,
        // and the same is said.
        testing::FakePrograms programs;
        programs.search = c.search;
        // Rows without an end keep the fake's own; the run count of 0 expected below shows that it
        // was not used.
        if (c.end) programs.end = *c.end;
        std::vector<std::string> said;
        NwpSetupReport ran = RunNwpSetup(programs, [&](const std::string& line) {
            // Checked inside the callback, since only there can a line said before the start be
            // told from one said after it.
            EXPECT_EQ(programs.runs, 0) << c.name << ": said after the program ran";
            said.push_back(line);
        });
        EXPECT_EQ(programs.runs, c.canRun ? 1 : 0) << c.name;
        // The returned lines come after those said through the callback, so the joined list must
        // match the directly built one in order too.
        said.insert(said.end(), ran.lines.begin(), ran.lines.end());
        EXPECT_EQ(said, c.lines) << c.name;
        EXPECT_EQ(ran.status, c.status) << c.name;
    }
}

TEST(NwpSetupTest, WouldRunLine) {
    EXPECT_EQ(WouldRunLine(Found("./NWPSETUP")), std::optional<std::string>("Would run ./NWPSETUP.\n\r"));
    EXPECT_EQ(WouldRunLine(Dos(Status::Found, "/usr/bin/dosbox")),
              std::optional<std::string>("Would run ./NWPSETUP.EXE through /usr/bin/dosbox.\n\r"));
    // No candidate, or a DOS program without a usable DOSBox, gives no line at all rather than an
    // empty one.
    EXPECT_EQ(WouldRunLine(NwpSetupSearch{}), std::nullopt);
    EXPECT_EQ(WouldRunLine(Dos(Status::NoDisplay)), std::nullopt);
    EXPECT_EQ(WouldRunLine(Dos(Status::NotFound)), std::nullopt);
    EXPECT_EQ(WouldRunLine(Dos(Status::NotAbsolute)), std::nullopt);
}

}  // namespace
}  // namespace usrdef::app
