// The help pages, written line by line as the administrator reads them.
#include "app/help.h"

#include "app/run.h"
#include "text/format.h"

namespace usrdef::app {

namespace {

// Joined to the version by BannerText and so shown at the head of every page. With version 2.0 the
// banner takes 59 columns (20, five blanks, 34), so it stays on one line of an 80-column screen; a
// longer notice that wrapped would push each page down by a line.
constexpr const char* kOwnerNotice = "Keeps every user's default printer";

// Has no line end, so the cursor stays on this line until the key comes; the clearing of the
// screen for the next page then removes it. HelpPages leaves it out, since nothing waits there.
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

// The fullest page: 22 lines here, two for the banner and one for the prompt make 25, the height
// of a standard text screen. One more option line would scroll the banner off such a screen, so a
// new entry needs a line taken out elsewhere.
constexpr const char* kPage2 =
    "If in the process of resetting the defaults you wish to modify the defaults\n"
    "for certain users, an ASCII file (USRDEF.CHG) can be used to make those changes.\n"
    "The format for that file is set out below.  If only the name of a .PRS file\n"
    "changes, use the 'S' format.  If a queue name or printer name changes, either\n"
    "of the 'P' or 'Q' formats (but not both) should be used for that one printer-\n"
    "queue.\n"
    "-------------------------------------------------------------------------------\n"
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

// No prompt follows this page, so it closes with a single line end, which also leaves the output
// of HelpPages ending on a whole line.
constexpr const char* kPage3 =
    "Format of USRDEF.CHG file:\n\n"
    "Q,<old queue name>,<new queue name>,<new printer name>,<new .PRS name>\n"
    "P,<old printer name>,<new printer name>,<new queue name>,<new .PRS name>\n"
    "S,<old .PRS name>,<new .PRS name>\n"
    "--------------------------------------------------------------------------------\n"
    "Questions about the printers, queues and setup files of this network go to its\n"
    "administrator, who keeps USRDEF, USRDEF.DAT and USRDEF.CHG in the directory of\n"
    "the .SET files.\n";

}  // namespace

// Only the version goes through the format; the notice is appended as plain text, so a percent
// sign in it would be harmless.
std::string BannerText() { return text::Format("USRDEF Version (%s)", kVersion) + "     " + kOwnerNotice; }

// The loop bound and the test for page 2 both rest on there being three pages: a fourth needs both
// changed, or it is never shown. The flush is reached only after the last page; an interrupted
// wait returns before it.
bool ShowHelp(platform::Console& console) {
    const char* pages[] = {kPage1, kPage2, kPage3};
    for (int page = 0; page < 3; ++page) {
        console.clearScreen();
        console.write(BannerText() + "\n\n");
        console.write(pages[page]);
        // The last page ends the loop before the prompt, so the help stays on the screen and no
        // key is awaited.
        if (page == 2) break;
        console.write(kPrompt);
        if (console.readKey() == platform::kInterrupted) return false;
    }
    console.flush();
    return true;
}

// The pages follow each other directly, so the blank lines at the end of the first two are what
// separates each from the next banner.
std::string HelpPages() {
    std::string pages;
    for (const char* page : {kPage1, kPage2, kPage3}) {
        pages += BannerText() + "\n\n";
        pages += page;
    }
    return pages;
}

// Takes its number from the same constant as the banner, so the two cannot differ.
std::string VersionLine() { return text::Format("usrdef %s\n", kVersion); }

}  // namespace usrdef::app
