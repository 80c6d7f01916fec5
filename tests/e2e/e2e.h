// Shared pieces of the end-to-end tests: running the built usrdef in a temporary directory,
// splitting off the banner of a stream-mode run, and laying out setup files from the test-only
// byte builder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/setup_bytes.h"
#include "support/tempdir.h"

namespace usrdef::testing {

// The printer file every run writes to unless a test sets USRDEF_PRINTER itself.
inline constexpr const char* kPrinterFile = "printer.out";

inline constexpr const char* kBannerStart = "USRDEF Version (2.0)     ";

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs usrdef with args in the directory cwd, printing to the printer file of dir; standard
// input is the given bytes, or /dev/null for none.
inline ProcessResult RunUsrdefIn(const TempDir& dir, const std::string& cwd, const std::vector<std::string>& args,
                                 std::optional<std::string> input = std::nullopt, Environment environment = {}) {
    ChildRequest request;
    request.args.push_back(USRDEF_BINARY);
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.workingDirectory = cwd;
    request.input = std::move(input);
    request.environment.emplace_back("USRDEF_PRINTER", dir.file(kPrinterFile));
    for (auto& setting : environment) request.environment.push_back(std::move(setting));
    ProcessResult result = RunProcess(request);
    EXPECT_EQ(result.startError, "");
    EXPECT_FALSE(result.timedOut) << "usrdef did not end in time; output so far:\n" << result.out;
    EXPECT_EQ(result.termSignal, 0);
    return result;
}

// Runs usrdef with args in dir.
inline ProcessResult RunUsrdef(const TempDir& dir, const std::vector<std::string>& args,
                               std::optional<std::string> input = std::nullopt, Environment environment = {}) {
    return RunUsrdefIn(dir, dir.path(), args, std::move(input), std::move(environment));
}

// The console text of a stream-mode run after its banner line.  The banner is the version,
// five blanks and an owner notice on one line.
inline std::string AfterBanner(const std::string& out) {
    std::size_t end = out.find('\n');
    if (out.rfind(kBannerStart, 0) != 0 || end == std::string::npos || end <= std::string(kBannerStart).size()) {
        ADD_FAILURE() << "the output does not start with the banner line:\n" << out;
        return out;
    }
    return out.substr(end + 1);
}

// The banner line of a stream-mode run, without its line end.
inline std::string BannerLine(const std::string& out) { return out.substr(0, out.find('\n')); }

// One packet of a setup file under construction.  A slot of type 0 with no data is an unused
// slot; a length, when given, is written in place of the data's size.
struct Packet {
    std::uint16_t type = 0;
    Bytes data{};
    std::optional<std::uint32_t> length{};
};

struct SetupLayout {
    Bytes bytes;
    // The data offset of every packet, block by block (0 for an unused slot).
    std::vector<std::vector<std::uint32_t>> offsets;
};

// The file header, then each index block followed by its packets' data and a few filler bytes,
// the blocks chained in the order given; the last block's NextHeader is 0.  The filler between
// a block's data and the next block makes a walk that reads on instead of following NextHeader
// read garbage.
inline SetupLayout LayOutSetupFile(const std::vector<std::vector<Packet>>& blocks) {
    Image image;
    image.fileHeader();
    SetupLayout layout;
    std::size_t at = 16;
    std::size_t previousHeader = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const std::vector<Packet>& packets = blocks[b];
        if (b > 0) image.put32(previousHeader + 6, static_cast<std::uint32_t>(at));
        image.block(at, 0xFFFB, static_cast<std::uint16_t>(packets.size() + 1), 0);
        previousHeader = at;
        std::size_t data = at + 10 * (packets.size() + 1);
        std::vector<std::uint32_t> offsets;
        for (std::size_t k = 0; k < packets.size(); ++k) {
            const Packet& packet = packets[k];
            std::uint32_t offset = packet.data.empty() ? 0 : static_cast<std::uint32_t>(data);
            std::uint32_t length = packet.length.value_or(static_cast<std::uint32_t>(packet.data.size()));
            image.slot(at + 10 * (k + 1), packet.type, length, offset);
            image.putBytes(data, packet.data);
            data += packet.data.size();
            offsets.push_back(offset);
        }
        for (int filler = 0; filler < 6; ++filler) image.put8(data++, 0xEE);
        at = data;
        layout.offsets.push_back(std::move(offsets));
    }
    layout.bytes = std::move(image.bytes);
    return layout;
}

inline constexpr std::uint16_t kDefaultPrinterPacket = 0x54;
inline constexpr std::uint16_t kSelectedPrintersPacket = 0x5C;
inline constexpr std::uint16_t kDeletedPacket = 0xFFFF;

// A few bytes of a packet the program does not act on.
inline Packet OtherPacket(std::uint16_t type, std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(0x30 + i % 40);
    return Packet{type, data, {}};
}

inline Packet DefaultPacket(const Printer& printer) {
    return Packet{kDefaultPrinterPacket, DefaultPrinterBytes(printer), {}};
}

inline std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace usrdef::testing
