// The command line, end to end: which mode each switch selects, and the help, syntax and
// banner-only outcomes, in an empty directory with output to a pipe.
#include "e2e.h"

namespace usrdef::testing {
namespace {

// Not text that the program prints: a case whose console holds this mark is checked by pieces of
// the help text, while every other case compares its whole console text.
constexpr const char* kHelp = "<help>";

// The test directory is empty, so Set announces itself and then stops for want of its datafile.
// That ends with status 3, as Collect does here, so only the text tells the two modes apart.
constexpr const char* kSetText =
    "Set Option:\n\n"
    "Restoring all .SET files to their default values as stored in USRDEF.DAT\n"
    "If an exact match cannot be found between the user's choice of Default\n"
    "Printer and the printers listed as available in the Printer Selection List,\n"
    "the printer with characteristics most closely resembling the user's choice\n"
    "will be designated as Default Printer.\n\n"
    "Cannot run SET option.  Error opening file USRDEF.DAT Datafile.\n";

constexpr const char* kCollectText =
    "Collect Option:\n\n"
    "Recording each user's default printer selection in USRDEF.DAT.\n"
    "No user setup files were found here; USRDEF.DAT was left as it was.\n"
    "Done.\n";

// A query with a wrong argument count prints this in place of its heading and ends with status 1.
constexpr const char* kPrinterSyntax = "Syntax is USRDEF [-L] -P <Printer Name>\n";
// This goes to the console ahead of any mode heading or syntax line, so cases with a working L put
// it in front of their text.
constexpr const char* kLpt = "Sending output to LPT1:\n\n";

struct Case {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string console;  // after the banner, or kHelp
};

// Test listings name a case by its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class OptionsTest : public ::testing::TestWithParam<Case> {};

// Each case gets a fresh directory, so no file left by one case can change the outcome of another.
TEST_P(OptionsTest, SelectsTheMode) {
    const Case& c = GetParam();
    TempDir dir;
    ProcessResult run = RunUsrdef(dir, c.args);
    EXPECT_EQ(run.exitStatus, c.status);
    // The left side is a std::string, so this compares characters, not pointers.
    if (c.console == kHelp) {
        // The help starts at once with its first page; nothing of any option took effect.
        EXPECT_EQ(AfterBanner(run.out).rfind("\nIn WordPerfect 5.1 for DOS running on a network", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("(PRESS ANY KEY TO CONTINUE)"), std::string::npos);
        EXPECT_EQ(run.out.find("Option:"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Sending output"), std::string::npos) << run.out;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << "a help run must touch nothing";
    } else {
        EXPECT_EQ(AfterBanner(run.out), c.console);
    }
}

// The last mode letter wins: in "-cs", c picks Collect, then s replaces it, so the Set text is
// expected. Status 1 goes with help and syntax errors, 3 with Set or Collect finding nothing to
// work on, 0 with the rest. A query accepts "-L" as a separate argument before it, but "-LP LASER"
// and "-t -p LASER" both give the syntax line.
const Case kCases[] = {
    {"LaterModeLetterWins", {"-cs"}, 3, kSetText},
    {"ModesInSeparateArguments", {"/C", "/S"}, 3, kSetText},
    {"UpperCaseLetters", {"-SC"}, 3, kCollectText},
    {"CollectThenSetAsArguments", {"-s", "-c"}, 3, kCollectText},
    {"ReportInEmptyDirectory", {"-r"}, 0, "Report Option:\n\nDone.\n"},
    {"PrinterOutputAlone", {"-L"}, 0, kLpt},
    {"LoneDash", {"-"}, 0, ""},
    {"LoneSlash", {"/"}, 0, ""},
    {"QueryLetterEndsOptionsInsideArgument", {"-LP", "LASER"}, 1, std::string(kLpt) + kPrinterSyntax},
    {"QueryLetterEndsOptionsBeforeLaterArgument", {"-P", "LASER", "-L"}, 1, kPrinterSyntax},
    {"QueryWithoutName", {"-P"}, 1, kPrinterSyntax},
    {"QueryWithTooManyNames", {"-Q", "A", "B"}, 1, "Syntax is USRDEF [-L] -Q <Queue Name>\n"},
    {"PrinterQueryUpperCasesName",
     {"-L", "-P", "laser"},
     0,
     std::string(kLpt) + "'P' Option:\n\nList of all .SET files defaulting to Printer LASER\n\nDone.\n"},
    {"QueueQuery", {"-q", "ps_1"}, 0, "'Q' Option:\n\nList of all .SET files defaulting to QUEUE PS_1\n\nDone.\n"},
    {"PrsQuery",
     {"/v", "hplaser.prs"},
     0,
     "'V' Option:\n\nList of all .SET files defaulting to .PRS File HPLASER.PRS\n\nDone.\n"},
    // The searched name is the last argument, whatever it holds.
    {"SearchedNameIsLastArgument",
     {"-L", "-D", "-P"},
     0,
     std::string(kLpt) + "'P' Option:\n\nList of all .SET files defaulting to Printer -P\n\nDone.\n"},
    {"NoArguments", {}, 1, kHelp},
    {"BadLetterAfterValidOptions", {"-L", "x"}, 1, kHelp},
    {"ArgumentWithoutSwitchCharacter", {"-c", "foo"}, 1, kHelp},
    {"SpelledOutOption", {"/Full"}, 1, kHelp},
    {"QuestionMark", {"-?"}, 1, kHelp},
    {"LetterH", {"-h"}, 1, kHelp},
    {"LetterHUpperCase", {"/H"}, 1, kHelp},
    {"EmptyArgument", {""}, 1, kHelp},
    {"UnknownLetterAfterMode", {"-cx"}, 1, kHelp},
    // n and t are flags: alone they select no mode.
    {"PreviewAlone", {"-n"}, 0, ""},
    {"TraceAlone", {"/T"}, 0, ""},
    {"PreviewAndTraceTogether", {"-nt", "-TN"}, 0, ""},
    {"PreviewAfterQueryLetterIsNotAnOption",
     {"-pn", "LASER"},
     0,
     "'P' Option:\n\nList of all .SET files defaulting to Printer LASER\n\nDone.\n"},
    {"SeparateTraceCountsAsQueryArgument", {"-t", "-p", "LASER"}, 1, kPrinterSyntax},
    // The letters of the spelled-out options stay unknown.
    {"LetterE", {"-e"}, 1, kHelp},
    {"LetterU", {"-u"}, 1, kHelp},
    {"LetterX", {"-X"}, 1, kHelp},
    {"LetterZ", {"-z"}, 1, kHelp},
    {"SpelledOutSet", {"/Set"}, 1, kHelp},
    {"SpelledOutReport", {"/Report"}, 1, kHelp},
    {"SpelledOutHelp", {"/Help"}, 1, kHelp},
    {"SpelledOutCollect", {"/Collect"}, 1, kHelp},
    {"SpelledOutFullWithPreview", {"-n", "/Full"}, 1, kHelp},
};

// The last argument names each test after its case instead of its index, as in
// CommandLine/OptionsTest.SelectsTheMode/LoneDash.
INSTANTIATE_TEST_SUITE_P(CommandLine, OptionsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// No file matches, and the heading and list go to the console, yet the printer still gets a
// carriage return and a form feed.
TEST(OptionsTest, PrinterQueryWithPrinterOutputEndsWithFormFeed) {
    TempDir dir;
    ProcessResult run = RunUsrdef(dir, {"-L", "-P", "laser"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.read(kPrinterFile), std::optional<std::string>("\r\f"));
}

// A lone dash selects no mode, so the banner is the entire output.
TEST(OptionsTest, BannerIsOneLine) {
    TempDir dir;
    ProcessResult run = RunUsrdef(dir, {"-"});
    EXPECT_EQ(run.exitStatus, 0);
    // Needed before the next check: on empty output, find gives npos and size() - 1 wraps round to
    // the same value, so that check would pass.
    ASSERT_FALSE(run.out.empty());
    // The first newline is also the last character, which proves there is exactly one line and
    // that it is ended.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    EXPECT_EQ(run.out.rfind(kBannerStart, 0), 0u) << run.out;
    // The added 1 stands for the newline, so at least one more character must follow the fixed
    // start.
    EXPECT_GT(run.out.size(), std::string(kBannerStart).size() + 1) << "the owner notice is missing";
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace usrdef::testing
