// The state of one run: the platform, the mode and its flags.  Only the driver holds it; the
// operations get what they need as arguments and return what they decided.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "store/undo_log.h"
#include "store/writer.h"
#include "platform/platform.h"
#include "text/lines.h"

namespace usrdef::app {

enum class RunMode { None, Report, Set, Collect, Full, PrinterQuery, QueueQuery, PrsQuery, BackOut, Inventory };

constexpr const char* kVersion = "2.0";

struct Run {
    explicit Run(platform::Platform& p) : platform(p), undo(p.directory) {}

    platform::Platform& platform;
    RunMode mode = RunMode::None;
    bool printerOutput = false;  // letter l: listings go to the printer
    bool detailListing = false;  // letter d: the collection lists every field
    bool preview = false;        // letter n: decide and say everything, write nothing
    bool trace = false;          // letter t: say what was decided for each user
    bool listing = false;        // a query or the report is listing the files: no reason lines
    std::string inventoryFile;   // letter i: the CSV file to write, as given; empty for none

    // Full: NWPSETUP has run and the restore has not finished, so a signal that stops the run
    // leaves users' own defaults only in the datafile.
    bool restoreOwed = false;

    // The undo file of this run: a record for every setup file before it is written.
    store::UndoLog undo;
    // The setup files left as they were because their undo records could not be kept: the run
    // did not do all of its work.
    unsigned long undoRefused = 0;
    // A preview: each setup file as the run would have left it so far, by upper-cased name.
    store::PreviewImages previewed;

    // Whether the lines of the letter t are said (a preview says them too).
    bool traced() const { return trace || preview; }

    // Sends the lines in order: window lines to the console window, listing lines to the
    // printer when printer output is on, else to the console window too.
    void Say(const text::Lines& lines);
    // One window line, its line end added.
    void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Window text that carries its own line ends, or none.
    void Text(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // With t, the reason line that follows an error line: the system's text for error, when a
    // call of the system failed (error is not 0).  Not while a query or the report lists.
    void Reason(int error);
    // The same, added to lines after the error line it belongs to.
    void Reason(text::Lines& lines, int error) const;
    // With t, the entries named like setup files that the listing passes over, one line each.
    void PassedOver();
};

}  // namespace usrdef::app
