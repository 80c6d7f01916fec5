// Collection of one user's default printer.
#include "defaults/collect.h"

#include <array>
#include <optional>
#include <string>

#include "setupfile/open.h"
#include "format/walk.h"

namespace usrdef::defaults {

namespace {

using format::DefaultPrinter;

// Runs only when run.detailListing is set. The text accessors give views, which need not end in a
// NUL, so each is copied into a string before %s reads it. Numbers print in hexadecimal: a Port of
// 16 shows as 10. The %13s pads short names on the left and never cuts long ones.
void ListDetail(app::Run& run, const std::string& fileName, const DefaultPrinter& printer) {
    auto str = [](std::string_view text) { return std::string(text); };
    run.ReportPrintf("Default Printer Information for %13s\n\r", fileName.c_str());
    run.ReportPrintf("---------------------------------------------\n\r\n");
    run.ReportPrintf("Printer = %s\n\r", str(printer.Name()).c_str());
    run.ReportPrintf("PRS     = %s\n\r", str(printer.PRS()).c_str());
    run.ReportPrintf("FontDesc= %s\n\r", str(printer.FontDesc()).c_str());
    run.ReportPrintf("Min Top = %x\n\r", unsigned{printer.MinTop()});
    run.ReportPrintf("Min Bot = %x\n\r", unsigned{printer.MinBot()});
    run.ReportPrintf("Min Lef = %x\n\r", unsigned{printer.MinLef()});
    run.ReportPrintf("Min Rig = %x\n\r", unsigned{printer.MinRig()});
    run.ReportPrintf("Port    = %x\n\r", unsigned{printer.Port()});
    run.ReportPrintf("Ser Byte= %x\n\r", unsigned{printer.SerByte()});
    run.ReportPrintf("Net Flag= %x\n\r", unsigned{printer.NetFlag()});
    run.ReportPrintf("Form #  = %x\n\r", unsigned{printer.FormNo()});
    run.ReportPrintf("NetPATH = %s\n\r", str(printer.NetPATH()).c_str());
    run.ReportPrintf("AuxPATH = %s\n\r", str(printer.AuxPATH()).c_str());
    run.ReportPrintf("Date    = %x\n\r", unsigned{printer.Date()});
    run.ReportPrintf("Time    = %x\n\r", unsigned{printer.Time()});
    run.ReportPrintf("\n\r\n");
}

}  // namespace

int CollectDefaults(app::Run& run, const platform::SetupFileName& fileName) {
    auto setup = setupfile::OpenSetupFile(run.platform, fileName, setupfile::Access::Update,
                                          "Error opening file %s.\n\r");
    if (!setup) return -1;

    // The first Default Printer packet met is the user's; the walk stops there.
    std::optional<format::PacketDescriptor> found;
    format::PrefixVisitor visitor;
    // The descriptor is copied out because it is needed after the walk; found stays empty when no
    // packet of this type is met.
    visitor.descriptor = [&found](const format::PacketDescriptor& descriptor, std::uint32_t, std::uint32_t) {
        if (descriptor.PacketType != format::packet::kDefaultPrinter) return format::Visit::Continue;
        found = descriptor;
        return format::Visit::Stop;
    };
    format::WalkResult walk = format::ScanPrefix(setup->bytes, visitor);
    // The packet's bounds come from the file itself, so they are checked against its size before
    // RecordAt reads at that offset.
    if (walk.end == format::WalkEnd::Damaged ||
        (found && format::DefaultPrinterDamage(*found, setup->bytes.size()))) {
        setupfile::ReportDamaged(run.platform.console, fileName.upper);
        setup->file->close();
        return -1;
    }
    // A file without the packet counts as success: nothing is appended, and run.record keeps the
    // PacketOffset and printer it had before.
    if (!found) {
        run.Message("No default printer data found in %s\n\r", fileName.upper.c_str());
        setup->file->close();
        return 0;
    }

    auto printer = format::RecordAt<DefaultPrinter>(setup->bytes, found->Offset);
    // The reports use the name held in the record buffer, and the setup file's own name only when
    // the buffer gives none.
    std::string recordName(run.record.fileName().value_or(fileName.upper));
    run.ReportPrintf("Default printer for %s is %s\n\r", recordName.c_str(), std::string(printer.Name()).c_str());
    if (run.detailListing) ListDetail(run, recordName, printer);

    // The caller has set the name; these two fields must be filled before the record is encoded.
    run.record.PacketOffset = found->Offset;
    run.record.printer = printer;
    std::array<std::uint8_t, format::kDatafileRecordSize> raw;
    format::EncodeDatafileRecord(run.record, raw);
    // A missing datafile counts as a failed write. The result is still 0, so callers must look at
    // datafileFailed, which is set here but never cleared.
    if (run.datafile == nullptr || !run.datafile->write(raw)) run.datafileFailed = true;
    setup->file->close();
    return 0;
}

}  // namespace usrdef::defaults
