// The three help pages as a pipe receives them: banner, page text, prompt, and a "\n" where the
// screen is cleared after an unfinished prompt line.
#include "e2e.h"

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
    "  /P <printer name>   Lists all users defaulting to <printer name>.\n"
    "  /Q <queue name>     Lists all users defaulting to <queue name>.\n"
    "  /V <.PRS name>      Lists all users defaulting to <.PRS name>.\n\n\n";

// Page 3 up to its closing paragraph, whose wording is free.
const std::string kPage3Fixed =
    "Format of USRDEF.CHG file:\n\n"
    "Q,<old queue name>,<new queue name>,<new printer name>,<new .PRS name>\n"
    "P,<old printer name>,<new printer name>,<new queue name>,<new .PRS name>\n"
    "S,<old .PRS name>,<new .PRS name>\n" +
    std::string(80, '-') + "\n";

// Checks the whole help text; the banner's owner notice is taken from the first line.
void ExpectHelp(const ProcessResult& run) {
    EXPECT_EQ(run.exitStatus, 1);
    std::string banner = BannerLine(run.out);
    ASSERT_EQ(banner.rfind(kBannerStart, 0), 0u) << run.out;
    ASSERT_GT(banner.size(), std::string(kBannerStart).size()) << "the owner notice is missing";
    std::string fixed = banner + "\n\n" + kPage1 + kPrompt + "\n" +  //
                        banner + "\n\n" + kPage2 + kPrompt + "\n" +  //
                        banner + "\n\n" + kPage3Fixed;
    ASSERT_EQ(run.out.substr(0, fixed.size()), fixed);
    std::string closing = run.out.substr(fixed.size());
    EXPECT_FALSE(closing.empty()) << "page 3 ends with a closing paragraph";
    EXPECT_EQ(closing.back(), '\n') << "the last line is ended at exit";
    EXPECT_EQ(closing.find(kPrompt), std::string::npos) << "page 3 has no key wait";
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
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

}  // namespace
}  // namespace usrdef::testing
