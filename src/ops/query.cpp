// The printer, queue and .PRS queries.
#include "ops/query.h"

#include <vector>

#include "format/walk.h"
#include "text/text.h"

namespace usrdef::ops {

namespace {

using format::DefaultPrinter;
using format::PacketDescriptor;

// The record's field that a query of this kind compares, as it compares it.
std::string Compared(QueryKind kind, const DefaultPrinter& printer) {
    switch (kind) {
        case QueryKind::Printer: return text::UpperCased(printer.Name());
        case QueryKind::Prs: return text::UpperCased(printer.PRS());
        case QueryKind::Queue: return text::UpperCased(text::Backslashed(printer.NetPATH()));
    }
    return {};
}

}  // namespace

std::string QueryText(QueryKind kind, std::string_view searched) {
    return kind == QueryKind::Queue ? text::UpperCased(text::Backslashed(searched)) : text::UpperCased(searched);
}

Outcome Query(std::span<const std::uint8_t> image, const std::string& fileName, QueryKind kind,
              std::string_view searched) {
    // The whole chain and every Default Printer packet are checked before anything is listed,
    // so a damaged file never yields a hit line.
    const format::PrefixMap map = format::MapPrefix(image);
    if (map.damage) return Damaged(fileName);
    std::vector<PacketDescriptor> defaults;
    for (const format::DescriptorAt& at : map.descriptors) {
        if (at.descriptor.PacketType != format::packet::kDefaultPrinter) continue;
        if (format::DefaultPrinterDamage(at.descriptor, image.size())) return Damaged(fileName);
        defaults.push_back(at.descriptor);
    }

    Outcome outcome;
    const std::string wanted = QueryText(kind, searched);
    const format::ByteView file(image);
    for (const PacketDescriptor& descriptor : defaults) {
        std::optional<DefaultPrinter> printer = file.record<DefaultPrinter>(descriptor.Offset);
        if (!printer || Compared(kind, *printer) != wanted) continue;
        const char* name = fileName.c_str();
        switch (kind) {
            case QueryKind::Printer:
                outcome.say.listText("File %s has %s selected as Default Printer.\n\r\r", name, wanted.c_str());
                break;
            case QueryKind::Prs:
                outcome.say.list("File %s has %s selected as Default .PRS File.", name, wanted.c_str());
                break;
            case QueryKind::Queue:
                outcome.say.list("File %s has %s selected as Default Print Queue.", name, wanted.c_str());
                break;
        }
        break;  // one line per file at most
    }
    return outcome;
}

}  // namespace usrdef::ops
