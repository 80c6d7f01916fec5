// The three help pages as a pipe receives them: banner, page text, prompt, and a "\n" where the
// screen is cleared after an unfinished prompt line.
#include "e2e.h"

#include <algorithm>

namespace usrdef::testing {
namespace {

constexpr const char* kPrompt = "                       (PRESS ANY KEY TO CONTINUE)";

constexpr const char* kPage1 =
    "In WordPerfect 5.1 for DOS running on a network, when NWPSETUP is run to\n"
    "update printer driver information, each user's default printer is set to\n"
    "whatever the {WP user was set to when the printer definitions for {WP were\n"
    "updated.  USRDEF was designed to preserve the default printers for each\n"
    "user.\n\n"
    "With the /F[ull] and /C[ollect] options, USRDEF collects the printer defaults\n"
    "for all users (other than '{WP') in a database (USRDEF.DAT).  With the /F[ull]\n"
    "option, USRDEF then runs NWPSETUP to update only the printers.  With the\n"
    "/F[ull] and /S[et] options, USRDEF then resets the default printers (using\n"
    "USRDEF.DAT) back to their original settings.  If an exact match cannot be\n"
    "found in the list of selectable printers, USRDEF will select a default printer\n"
    "that most closely resembles the user's previous default printer selection\n\n"
    "USRDEF must be run from the subdirectory where all .SET files are maintained\n"
    "for all users and NWPSETUP must be located either in that subdirectory or in\n"
    "the PATH.  The location of the WP.FIL file must be known (either in the PATH\n"
    "or provided by the user) to confirm whether users are actually in WP when\n"
    "program is run.\n\n\n";

const std::string kPage2 =
    "If in the process of resetting the defaults you wish to modify the defaults\n"
    "for certain users, an ASCII file (USRDEF.CHG) can be used to make those changes.\n"
    "The format for that file is set out below.  If only the name of a .PRS file\n"
    "changes, use the 'S' format.  If a queue name or printer name changes, either\n"
    "of the 'P' or 'Q' formats (but not both) should be used for that one printer-\n"
    "queue.\n" +
    std::string(79, '-') +
    "\n"
    "USRDEF SYNTAX:\n"
    "  /Help, /?   Displays this help screen.\n"
    "  /F[ull]     Collects data from .SET files, runs NWPSETUP and resets defaults\n"
    "  /C[ollect]  Collects data from .SET files and builds USRDEF.DAT\n"
    "  /S[et]      Resets default printers in all .SET files based on USRDEF.DAT\n"
    "  /R[eport]   Prints contents of each .SET file.\n"
    "  /L          Sends all output to LPT1:\n"
    "  /N          Shows what /C, /S, /F or /B would do, and writes nothing.\n"
    "  /T          Shows the printer chosen for each user and each record changed.\n"
    "  /B          Puts back the .SET files as they were before the last run.\n"
    "  /P <printer name>   Lists all users defaulting to <printer name>.\n"
    "  /Q <queue name>     Lists all users defaulting to <queue name>.\n"
    "  /V <.PRS name>      Lists all users defaulting to <.PRS name>.\n"
    "  /I [<file>]         Lists every printer and who uses it; CSV to <file>.\n\n";

// Page 3 up to its closing paragraph, whose wording is free.
const std::string kPage3Fixed =
    "Format of USRDEF.CHG file:\n\n"
    "Q,<old queue name>,<new queue name>,<new printer name>,<new .PRS name>\n"
    "P,<old printer name>,<new printer name>,<new queue name>,<new .PRS name>\n"
    "S,<old .PRS name>,<new .PRS name>\n" +
    std::string(80, '-') + "\n";

// Checks the whole help text, with a prompt after pages 1 and 2 or (--help) without; the
// banner's owner notice is taken from the first line.  Gives page 3's closing paragraph.
std::string ExpectPages(const ProcessResult& run, const std::string& prompt) {
    std::string banner = BannerLine(run.out);
    EXPECT_EQ(banner.rfind(kBannerStart, 0), 0u) << run.out;
    EXPECT_GT(banner.size(), std::string(kBannerStart).size()) << "the owner notice is missing";
    std::string fixed = banner + "\n\n" + kPage1 + prompt +  //
                        banner + "\n\n" + kPage2 + prompt +  //
                        banner + "\n\n" + kPage3Fixed;
    EXPECT_EQ(run.out.substr(0, fixed.size()), fixed);
    return run.out.size() > fixed.size() ? run.out.substr(fixed.size()) : std::string();
}

// Checks the help pages with their key waits and status 1.
void ExpectHelp(const ProcessResult& run) {
    EXPECT_EQ(run.exitStatus, 1);
    std::string closing = ExpectPages(run, std::string(kPrompt) + "\n");
    EXPECT_FALSE(closing.empty()) << "page 3 ends with a closing paragraph";
    EXPECT_EQ(closing.back(), '\n') << "the last line is ended at exit";
    EXPECT_EQ(closing.find(kPrompt), std::string::npos) << "page 3 has no key wait";
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
}

// Each page, with the banner, its blank line and the prompt, fits a screen of 25 rows.
TEST(HelpTest, PagesFitTheScreen) {
    for (const std::string& page : {std::string(kPage1), kPage2, kPage3Fixed}) {
        const auto rows = std::count(page.begin(), page.end(), '\n') + 3;
        EXPECT_LE(rows, 25) << page;
    }
}

TEST(HelpTest, PagesWithInputAtEnd) {
    TempDir dir;
    ExpectHelp(RunUsrdef(dir, {}));
}

TEST(HelpTest, PagesWithOneKeyPerWait) {
    TempDir dir;
    ExpectHelp(RunUsrdef(dir, {"-?"}, std::string("ab")));
}

// A key pressed too many does not change what is shown, and the run still ends.
TEST(HelpTest, PagesWithMoreKeysThanWaits) {
    TempDir dir;
    ExpectHelp(RunUsrdef(dir, {"-h"}, std::string("\x1b[A\n\r xyz")));
}

// "--help" alone writes the pages one after another, as the key waits show them but without
// the prompts, and reads no key; page 3 closes as it does there.
TEST(HelpTest, LongHelpWritesEveryPageWithoutWaiting) {
    TempDir dir;
    ProcessResult shown = RunUsrdef(dir, {"-h"});
    std::string shownClosing = ExpectPages(shown, std::string(kPrompt) + "\n");

    ProcessResult run = RunUsrdef(dir, {"--help"}, std::string("keys nobody reads"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ExpectPages(run, ""), shownClosing);
    EXPECT_EQ(run.out.find(kPrompt), std::string::npos);
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_FALSE(dir.exists("USRDEF.DAT"));
}

TEST(HelpTest, LongVersion) {
    TempDir dir;
    ProcessResult run = RunUsrdef(dir, {"--version"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "usrdef 2.0\n");
    EXPECT_EQ(run.err, "");
}

// Only the exact words, alone, are the long options; anything else is read as option letters,
// as it always was, and shows the help with its key waits.
TEST(HelpTest, OtherLongWordsAreOptionLetters) {
    const std::vector<std::vector<std::string>> cases = {
        {"--x"}, {"--HELP"}, {"--versio"}, {"--help", "-c"}, {"-c", "--help"}, {"--version", "--help"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.front() + " ... (" + std::to_string(args.size()) + " arguments)");
        TempDir dir;
        ExpectHelp(RunUsrdef(dir, args));
        EXPECT_FALSE(dir.exists("USRDEF.DAT"));
    }
}

// A query searches for "--help" like any other name.
TEST(HelpTest, LongHelpAsSearchedName) {
    TempDir dir;
    ProcessResult run = RunUsrdef(dir, {"-p", "--help"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out), "'P' Option:\n\nList of all .SET files defaulting to Printer --HELP\n\nDone.\n");
}

// Standard output that cannot be written is a failure (status 2, as in every mode), with the
// reason on standard error.
TEST(HelpTest, LongOptionsOnFullDevice) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        ChildRequest request;
        request.args = {"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full </dev/null", USRDEF_BINARY, option};
        ProcessResult run = RunProcess(request);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, "usrdef: cannot write to standard output: No space left on device\n");
    }
}

}  // namespace
}  // namespace usrdef::testing
