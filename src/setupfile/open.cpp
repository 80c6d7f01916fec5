// Opening and checking a setup file.
#include "setupfile/open.h"

#include "format/records.h"
#include "text/format.h"

namespace usrdef::setupfile {

// Every failure writes its one line and returns nothing, and a file that was opened is closed
// first. On success the file is still open, and closing it is left to the caller.
std::optional<SetupFile> OpenSetupFile(platform::Platform& platform, const platform::SetupFileName& name,
                                       Access access, const char* openFailureFormat) {
    platform::Console& console = platform.console;
    SetupFile setup;
    // An empty stored name skips the open and leaves file null, so it takes the same path as a
    // failed open.
    if (!name.stored.empty()) setup.file = platform.directory.open(name.stored, access == Access::Update);
    if (!setup.file) {
        // The caller's format must take exactly one string, the upper-cased name.
        console.write(text::Format(openFailureFormat, name.upper.c_str()));
        return std::nullopt;
    }
    if (!platform::readWhole(*setup.file, setup.bytes)) {
        console.write(text::Format("Error reading file %s.\n\r", name.upper.c_str()));
        setup.file->close();
        return std::nullopt;
    }
    if (!format::HasSetupFileHeader(setup.bytes)) {
        console.write(text::Format("Error.  %s is not a WordPerfect SET file.\n\r", name.upper.c_str()));
        setup.file->close();
        return std::nullopt;
    }
    return setup;
}

void ReportDamaged(platform::Console& console, const std::string& fileName) {
    console.write(text::Format("Error.  %s is damaged and was passed over.\n\r", fileName.c_str()));
}

}  // namespace usrdef::setupfile
