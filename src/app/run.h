// The state of one run, passed by reference to every operation.
#pragma once

#include <string>
#include <string_view>

#include "format/datafile.h"
#include "platform/platform.h"

namespace usrdef::app {

enum class RunMode { None, Report, Set, Collect, Full, PrinterQuery, QueueQuery, PrsQuery };

constexpr const char* kVersion = "2.0";

struct Run {
    explicit Run(platform::Platform& p) : platform(p) {}

    platform::Platform& platform;
    RunMode mode = RunMode::None;
    bool printerOutput = false;  // letter l: listings go to the printer
    bool detailListing = false;  // letter d: the collection lists every field

    // The datafile being written by a collection, and whether a write to it failed.
    platform::NewFile* datafile = nullptr;
    bool datafileFailed = false;

    // The record being collected or restored.
    format::DatafileRecord record;

    // Formats a message of at most 255 characters (a longer one is cut) and sends it to the
    // printer when printer output is on, else to the console window.
    void ReportPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Sends text that needs no formatting (at most 255 characters) where ReportPrintf would.
    void ReportText(std::string_view text);
    // Formats a message for the console window, whatever the printer flag.
    void Message(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace usrdef::app
