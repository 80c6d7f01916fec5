// Collection of one user's default printer.
#include "ops/collect.h"

#include "format/walk.h"

namespace usrdef::ops {

namespace {

using format::DefaultPrinter;

// Numbers are listed in bare hexadecimal, so a top margin of 1200 shows as 4b0, whereas ListRecord
// in the report shows margins as signed decimals.
void ListDetail(text::Lines& say, const std::string& fileName, const DefaultPrinter& printer) {
    // "%s" needs a terminated string, which a string_view doesn't promise. Each temporary copy
    // lives until its whole list call ends, so its c_str() stays valid there.
    auto str = [](std::string_view text) { return std::string(text); };
    say.list("Default Printer Information for %13s", fileName.c_str());
    say.listText("---------------------------------------------\n\r\n");
    say.list("Printer = %s", str(printer.Name()).c_str());
    say.list("PRS     = %s", str(printer.PRS()).c_str());
    say.list("FontDesc= %s", str(printer.FontDesc()).c_str());
    say.list("Min Top = %x", unsigned{printer.MinTop()});
    say.list("Min Bot = %x", unsigned{printer.MinBot()});
    say.list("Min Lef = %x", unsigned{printer.MinLef()});
    say.list("Min Rig = %x", unsigned{printer.MinRig()});
    say.list("Port    = %x", unsigned{printer.Port()});
    say.list("Ser Byte= %x", unsigned{printer.SerByte()});
    say.list("Net Flag= %x", unsigned{printer.NetFlag()});
    say.list("Form #  = %x", unsigned{printer.FormNo()});
    say.list("NetPATH = %s", str(printer.NetPATH()).c_str());
    say.list("AuxPATH = %s", str(printer.AuxPATH()).c_str());
    say.list("Date    = %x", unsigned{printer.Date()});
    say.list("Time    = %x", unsigned{printer.Time()});
    say.listText("\n\r\n");
}

}  // namespace

Collected Collect(std::span<const std::uint8_t> image, const std::string& fileName, bool detail) {
    // The first Default Printer packet met is the user's; the walk stops there.
    std::optional<format::PacketDescriptor> found;
    format::PrefixVisitor visitor;
    // The descriptor is copied into found, which outlives the walk, because its Offset is needed
    // again below.
    visitor.descriptor = [&found](const format::PacketDescriptor& descriptor, std::uint32_t, std::uint32_t) {
        if (descriptor.PacketType != format::packet::kDefaultPrinter) return format::Visit::Continue;
        found = descriptor;
        return format::Visit::Stop;
    };
    const format::WalkResult walk = format::ScanPrefix(image, visitor);
    // Walk damage wins even when a packet was found. The test of found comes first, so an empty
    // optional is never dereferenced.
    if (walk.end == format::WalkEnd::Damaged || (found && format::DefaultPrinterDamage(*found, image.size())))
        return {Damaged(fileName), std::nullopt};

    Collected collected;
    // Having no such packet is not a failure: done stays true and passedOver false, and only the
    // missing record tells the caller.
    if (!found) {
        collected.outcome.say.say("No default printer data found in %s", fileName.c_str());
        return collected;
    }
    // An empty result counts as damage too, so the dereferences below have a printer.
    std::optional<DefaultPrinter> printer = format::ByteView(image).record<DefaultPrinter>(found->Offset);
    if (!printer) return {Damaged(fileName), std::nullopt};

    format::DatafileRecord record;
    record.setFileName(fileName);
    record.PacketOffset = found->Offset;
    record.printer = *printer;
    // The listing shows the name as the record gives it back, or the caller's fileName if it gives
    // none.
    const std::string recordName(record.fileName().value_or(fileName));
    text::Lines& say = collected.outcome.say;
    say.list("Default printer for %s is %s", recordName.c_str(), std::string(printer->Name()).c_str());
    if (detail) ListDetail(say, recordName, *printer);
    collected.record = record;
    return collected;
}

}  // namespace usrdef::ops
