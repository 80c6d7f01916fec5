// Opening a setup file for one operation: open, read whole, check the header.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace usrdef::setupfile {

enum class Access { ReadOnly, Update };

// A setup file held in memory for one operation, with the open file for writing records back.
struct SetupFile {
    std::unique_ptr<platform::File> file;
    std::vector<std::uint8_t> bytes;
};

// Opens name.stored, reads it whole and checks that it is a setup file.  On failure writes the
// one line that says so on the console window (openFailureFormat, with the upper-cased name,
// when it cannot be opened) and gives nothing.
std::optional<SetupFile> OpenSetupFile(platform::Platform& platform, const platform::SetupFileName& name,
                                       Access access, const char* openFailureFormat);

// The line for a file whose prefix or packets cannot be trusted; nothing of it is written.
void ReportDamaged(platform::Console& console, const std::string& fileName);

}  // namespace usrdef::setupfile
