// The printer, queue and .PRS queries: which users default to the searched name.
#include "reports/reports.h"

#include <cstdint>
#include <string>
#include <vector>

#include "setupfile/open.h"
#include "format/walk.h"
#include "text/text.h"

namespace usrdef::reports {

namespace {

using format::DefaultPrinter;
using format::PacketDescriptor;

// Upper-cases a-z in place, as every comparison of a query does to both sides.
void UpperCase(std::string& text) { text = platform::upperCased(text); }

// Compares the record with the searched text the way the query of this mode does, changing
// searched (and the copy of the record's field) in place.
bool Matches(app::RunMode mode, const DefaultPrinter& printer, std::string& searched) {
    switch (mode) {
        case app::RunMode::PrinterQuery: {
            std::string name(printer.Name());
            UpperCase(searched);
            UpperCase(name);
            return name == searched;
        }
        case app::RunMode::PrsQuery: {
            std::string prs(printer.PRS());
            UpperCase(searched);
            UpperCase(prs);
            return prs == searched;
        }
        case app::RunMode::QueueQuery: {
            // Queues are written with either slash; both sides get backslashes first.
            std::string queue(printer.NetPATH());
            text::ReplaceAll(searched, "/", "\\");
            text::ReplaceAll(queue, "/", "\\");
            UpperCase(searched);
            UpperCase(queue);
            return queue == searched;
        }
        default: return false;
    }
}

void ListHit(app::Run& run, const std::string& fileName, const std::string& searched) {
    const char* file = fileName.c_str();
    const char* name = searched.c_str();
    switch (run.mode) {
        case app::RunMode::PrinterQuery:
            run.ReportPrintf("File %s has %s selected as Default Printer.\n\r\r", file, name);
            break;
        case app::RunMode::PrsQuery:
            run.ReportPrintf("File %s has %s selected as Default .PRS File.\n\r", file, name);
            break;
        case app::RunMode::QueueQuery:
            run.ReportPrintf("File %s has %s selected as Default Print Queue.\n\r", file, name);
            break;
        default: break;
    }
}

}  // namespace

int ListDefaults(app::Run& run, const platform::SetupFileName& fileName, std::string& searched) {
    auto setup = setupfile::OpenSetupFile(run.platform, fileName, setupfile::Access::Update,
                                          "Error opening file %s.\n\r");
    if (!setup) return -1;
    const std::vector<std::uint8_t>& bytes = setup->bytes;

    // The whole chain and every Default Printer packet are checked before anything is listed,
    // so a damaged file never yields a hit line.
    format::PrefixMap map = format::MapPrefix(bytes);
    const char* damage = map.damage;
    std::vector<PacketDescriptor> defaults;
    for (const format::DescriptorAt& at : map.descriptors) {
        if (damage) break;
        if (at.descriptor.PacketType != format::packet::kDefaultPrinter) continue;
        damage = format::DefaultPrinterDamage(at.descriptor, bytes.size());
        defaults.push_back(at.descriptor);
    }
    if (damage) {
        setupfile::ReportDamaged(run.platform.console, fileName.upper);
        setup->file->close();
        return -1;
    }

    for (const PacketDescriptor& descriptor : defaults) {
        auto printer = format::RecordAt<DefaultPrinter>(bytes, descriptor.Offset);
        if (Matches(run.mode, printer, searched)) {
            ListHit(run, fileName.upper, searched);
            break;  // one line per file at most
        }
    }
    setup->file->close();
    return 0;
}

}  // namespace usrdef::reports
