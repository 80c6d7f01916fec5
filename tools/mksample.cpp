// Writes a small sample network directory: the master user's setup file and a handful of
// users' files with realistic printers and queues, several index blocks, deleted and unused
// slots and packets of other kinds, so that every mode of the program has something to do.
//
//     mksample DIR                the network as the users left it
//     mksample --after-setup DIR  the same network as the network setup program leaves it:
//                                 every user's default is the master user's, and two users
//                                 have lost their Default Printer packet altogether
//
// DIR is created when it does not exist (its parent must); files of the same names in it are
// replaced.  "--help" or a wrong argument writes the usage and ends with status 1.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "format/records.h"

namespace {

using namespace usrdef::format;
using Bytes = std::vector<std::uint8_t>;

struct PrinterSpec {
    const char* name;
    const char* prs;
    const char* font;
    const char* queue;
    std::uint8_t port;
};

const PrinterSpec kLaser{"HP LaserJet III", "HPLASIII.PRS", "Courier 10cpi", "SYS:/QUEUES/LASER", 8};
const PrinterSpec kEpson{"Epson FX-80", "EPFX80.PRS", "Pica 10cpi", "SYS:/QUEUES/EPSON", 9};
const PrinterSpec kPostScript{"Apple LaserWriter Plus", "APLWPLUS.PRS", "Times Roman 12pt", "SYS:/QUEUES/POSTSCR", 8};
const PrinterSpec kDeskJet{"HP DeskJet 500", "HPDJ500.PRS", "Courier 10 Pitch", "SYS:/QUEUES/DESKJET", 10};
// The laser printer after its queue moved: the restore finds it by resemblance.
const PrinterSpec kLaserMoved{"HP LaserJet III", "HPLASIII.PRS", "Courier 10cpi", "SYS:/QUEUES/LASER2", 8};

void PutText(Bytes& bytes, TextField field, const char* text) {
    std::size_t length = std::min(std::strlen(text), field.width - 1);
    std::memcpy(bytes.data() + field.offset, text, length);
}

Bytes PrinterRecordBytes(const PrinterSpec& spec, std::size_t size, bool current) {
    Bytes bytes(size, 0);
    PutText(bytes, field::Name, spec.name);
    PutText(bytes, field::PRS, spec.prs);
    PutText(bytes, field::FontDesc, spec.font);
    WriteU16le(bytes, field::MinTop, 300);
    WriteU16le(bytes, field::MinBot, 300);
    WriteU16le(bytes, field::MinLef, 250);
    WriteU16le(bytes, field::MinRig, 250);
    bytes[field::Flags] = current ? 1 : 0;
    bytes[field::Port] = spec.port;
    bytes[field::NetFlag] = 1;
    PutText(bytes, field::NetPATH, spec.queue);
    PutText(bytes, field::AuxPATH, "F:\\WP51\\PRINTERS");
    if (size == kDefaultPrinterSize) {
        WriteU16le(bytes, field::Date, 0x1A8F);  // packed DOS date and time, kept as they are
        WriteU16le(bytes, field::Time, 0x6C20);
    }
    return bytes;
}

Bytes SelectedPrinters(const std::vector<PrinterSpec>& printers, std::size_t current) {
    Bytes bytes;
    for (std::size_t i = 0; i < printers.size(); ++i) {
        Bytes entry = PrinterRecordBytes(printers[i], kPrinterEntrySize, i == current);
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
}

// Filler for the packets the program only names: a repeatable pattern.
Bytes Filler(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

struct Slot {
    std::uint16_t type;
    Bytes data;  // for a deleted slot, the free space it describes
};

// Lays out the file header, then each block with its packets directly behind it.
Bytes SetupFile(const std::vector<std::vector<Slot>>& blocks) {
    Bytes file(kFileHeaderSize, 0);
    const char mark[] = "\xFFWPC";
    std::memcpy(file.data(), mark, 4);
    file[kFileHeaderMarkOffset] = kFileHeaderMark;
    std::size_t previousHeader = 0;
    for (const std::vector<Slot>& slots : blocks) {
        std::size_t headerAt = file.size();
        if (previousHeader != 0) WriteU32le(file, previousHeader + 6, static_cast<std::uint32_t>(headerAt));
        previousHeader = headerAt;
        auto indexes = static_cast<std::uint16_t>(slots.size() + 1);
        file.resize(headerAt + kSpecialHeaderSize * indexes);
        SpecialHeader header{packet::kProgramBlock, indexes, static_cast<std::uint16_t>(indexes * 10), 0};
        EncodeSpecialHeader(header, std::span(file).subspan(headerAt).first<kSpecialHeaderSize>());
        for (std::size_t i = 0; i < slots.size(); ++i) {
            PacketDescriptor descriptor{slots[i].type, static_cast<std::uint32_t>(slots[i].data.size()), 0};
            if (slots[i].type != packet::kNotUsed) {
                descriptor.Offset = static_cast<std::uint32_t>(file.size());
                file.insert(file.end(), slots[i].data.begin(), slots[i].data.end());
            }
            EncodePacketDescriptor(
                descriptor, std::span(file).subspan(headerAt + kSpecialHeaderSize * (i + 1)).first<kDescriptorSize>());
        }
    }
    return file;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    constexpr const char* kUsage = "usage: mksample [--after-setup] DIR\n";
    for (const std::string& arg : args) {
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 1;
        }
    }
    const bool afterSetup = args.size() == 2 && args[0] == "--after-setup";
    // The directory is the last argument; one that looks like an option is a mistake.
    if ((args.size() != 1 && !afterSetup) || args.back().empty() || args.back()[0] == '-') {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::string dir = args.back();
    std::error_code error;
    std::filesystem::create_directory(dir, error);  // an existing directory is no error
    if (error) {
        std::fprintf(stderr, "mksample: cannot create directory %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    const Slot unused{packet::kNotUsed, {}};
    const Slot paths{0x10, Filler(64, 0x20)};
    const Slot printOptions{0x56, Filler(96, 0x31)};
    const Slot screen{0x1C, Filler(1200, 0x40)};
    const Slot keyboard{0x53, Filler(2400, 0x05)};
    const Slot auxPaths{0x5E, Filler(180, 0x61)};
    // After the setup program every default is the master user's, or gone.
    enum class After { Master, Gone };
    auto defaultPrinter = [afterSetup](const PrinterSpec& spec, After after = After::Master) {
        if (!afterSetup) return Slot{packet::kDefaultPrinter, PrinterRecordBytes(spec, kDefaultPrinterSize, false)};
        if (after == After::Gone) return Slot{packet::kDeleted, Filler(kDefaultPrinterSize, 0x99)};
        return Slot{packet::kDefaultPrinter, PrinterRecordBytes(kLaser, kDefaultPrinterSize, false)};
    };
    auto deleted = [](std::size_t size) { return Slot{packet::kDeleted, Filler(size, 0x77)}; };
    const std::vector<PrinterSpec> network = {kLaser, kEpson, kPostScript, kDeskJet};
    const std::vector<PrinterSpec> moved = {kEpson, kLaserMoved, kPostScript};

    struct File {
        const char* name;
        std::vector<std::vector<Slot>> blocks;
    };
    const File files[] = {
        // The master user's file, which only the change file touches.
        {"WP{WP}.SET",
         {{paths, {packet::kSelectedPrinters, SelectedPrinters(network, 0)}, unused},
          {defaultPrinter(kLaser), printOptions, screen}}},
        // The default is one of the selectable printers.
        {"WP{JS}.SET",
         {{paths, {packet::kSelectedPrinters, SelectedPrinters(network, 1)}, deleted(120), unused},
          {defaultPrinter(kEpson), printOptions, screen, keyboard}}},
        // The default's queue no longer exists under that name.
        {"WP{MK}.SET",
         {{paths, screen, {packet::kSelectedPrinters, SelectedPrinters(moved, 1)}},
          {defaultPrinter(kLaser), unused, unused},
          {auxPaths, keyboard}}},
        // Loses its default in the update; a deleted packet of the right size before the
        // list takes it back.
        {"WP{AL}.SET",
         {{paths, deleted(241), {packet::kSelectedPrinters, SelectedPrinters(network, 2)}},
          {printOptions, defaultPrinter(kPostScript, After::Gone), screen}}},
        // Loses its default in the update with nothing to reclaim: a block is appended.
        {"WP{TR}.SET",
         {{paths, {packet::kSelectedPrinters, SelectedPrinters(network, 3)}},
          {deleted(300), printOptions, defaultPrinter(kDeskJet, After::Gone)},
          {screen, unused, auxPaths}}},
        // A user whose file was saved with a lower-case name.
        {"wp{bo}.set",
         {{paths, {packet::kSelectedPrinters, SelectedPrinters(network, 2)}, deleted(241)},
          {defaultPrinter(kPostScript), keyboard}}},
    };
    for (const File& file : files) {
        std::string path = dir + "/" + file.name;
        if (!WriteFile(path, SetupFile(file.blocks))) {
            std::fprintf(stderr, "mksample: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
