// Writes the seed corpora of the fuzz targets: the setup files of the sample network (as the
// users left it and as the network setup program leaves it) and small fixtures made with the
// test byte builder, each shaped as its target reads its input.
//
//     make_seeds CORPUS SAMPLE_DIR AFTER_SETUP_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/setup_bytes.h"

namespace {

using usrdef::testing::Bytes;
using usrdef::testing::Image;
using usrdef::testing::Joined;
using usrdef::testing::Of;
using usrdef::testing::Printer;
namespace fs = std::filesystem;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const Printer kLaser{.name = "HP LaserJet III",
                     .prs = "HPLASIII.PRS",
                     .font = "Courier",
                     .top = 300,
                     .port = 8,
                     .netFlag = 1,
                     .netPath = "SYS:/QUEUES/LASER",
                     .auxPath = "F:\\WP51",
                     .date = 0x1A8F,
                     .time = 0x6C20};
const Printer kEpson{
    .name = "Epson FX-80", .prs = "EPFX80.PRS", .font = "Pica", .flags = 1, .port = 9, .netPath = "SYS:/QUEUES/EPSON"};
const Printer kMoved{.name = "HP LaserJet III",
                     .prs = "HPLASIII.PRS",
                     .font = "Courier",
                     .port = 8,
                     .netFlag = 1,
                     .netPath = "SYS:/QUEUES/LASER2",
                     .auxPath = "F:\\WP51"};

// Small setup files, each showing one shape of the chain or of its packets.
std::map<std::string, Bytes> Fixtures() {
    std::map<std::string, Bytes> f;
    auto entries = [](const std::vector<Printer>& printers) {
        Bytes all;
        for (const Printer& p : printers) {
            Bytes e = usrdef::testing::EntryBytes(p);
            all.insert(all.end(), e.begin(), e.end());
        }
        return all;
    };
    Bytes two = entries({kEpson, kLaser});
    Bytes record = usrdef::testing::DefaultPrinterBytes(kLaser);

    Image inPlace;  // Selected Printers, then the Default Printer
    inPlace.fileHeader().block(16, 0xFFFB, 4, 0).slot(26, 0x5C, 474, 60).slot(36, 0x54, 241, 534).slot(46, 0, 0, 0);
    inPlace.putBytes(60, two).putBytes(534, record);
    f["in-place"] = inPlace.bytes;

    Image reclaim;  // a deleted packet of 241 bytes before the Selected Printers
    reclaim.fileHeader().block(16, 0xFFFB, 4, 0).slot(26, 0xFFFF, 241, 60).slot(36, 0x5C, 474, 301).slot(46, 0, 0, 0);
    reclaim.putBytes(60, Bytes(241, 0xAA)).putBytes(301, two);
    f["reclaim"] = reclaim.bytes;

    Image append;  // two blocks, the deleted packet only after the Selected Printers
    append.fileHeader().block(16, 0xFFFB, 3, 100).slot(26, 0x5C, 237, 150).slot(36, 0x11, 20, 46);
    append.putBytes(46, Of("OTHER PACKET DATA..."));
    append.block(100, 0xFFFB, 3, 0).slot(110, 0xFFFF, 241, 387).slot(120, 0, 0, 0);
    append.putBytes(150, entries({kMoved})).putBytes(387, Bytes(241, 0x55));
    f["append"] = append.bytes;

    Image partial;  // Length 500: two entries and 26 bytes; a type-0 block ends the report
    partial.fileHeader().block(16, 0, 3, 300).slot(26, 0x5C, 500, 46).slot(36, 0x54, 241, 46);
    partial.putBytes(46, entries({kLaser, kMoved})).put8(545, 0);
    partial.block(546, 0xFFFB, 2, 0).slot(556, 0x1C, 5, 0);
    f["partial-entries"] = partial.bytes;

    Image loop;  // the chain points back at its first block
    loop.fileHeader().block(16, 0xFFFB, 2, 16).slot(26, 0x54, 241, 36).putBytes(36, record);
    f["loop"] = loop.bytes;

    Image noSlots;  // Indexes 0
    noSlots.fileHeader().block(16, 0xFFFB, 0, 0).put8(40, 0);
    f["no-slots"] = noSlots.bytes;

    Image overIndex;  // a Default Printer packet over its own block
    overIndex.fileHeader().block(16, 0xFFFB, 2, 0).slot(26, 0x54, 241, 20).put8(300, 0);
    f["over-index"] = overIndex.bytes;

    Image shortRecord;  // a Default Printer packet of Length 240, cut by the end of the file
    shortRecord.fileHeader().block(16, 0xFFFB, 3, 0).slot(26, 0x54, 240, 46).slot(36, 0x54, 241, 200);
    shortRecord.putBytes(46, record);
    f["short-record"] = shortRecord.bytes;

    Image fullFields;  // text fields without a NUL
    Bytes full(241, 'A');
    fullFields.fileHeader().block(16, 0xFFFB, 3, 0).slot(26, 0x54, 241, 36).slot(36, 0x5C, 237, 36).putBytes(36, full);
    f["full-fields"] = fullFields.bytes;

    Image big;  // a packet over 8000 bytes
    big.fileHeader().block(16, 0xFFFB, 2, 0).slot(26, 0x99, 8100, 36).put8(36 + 8100, 0);
    f["big-packet"] = big.bytes;

    f["not-a-setup-file"] = Of("NOT A SETUP FILE AT ALL");
    f["cut-header"] = Bytes(inPlace.bytes.begin(), inPlace.bytes.begin() + 21);
    f["cut-block"] = Bytes(inPlace.bytes.begin(), inPlace.bytes.begin() + 40);
    return f;
}

const char* kChangeFiles[] = {
    "P,HP LaserJet III,LASER 4,SYS:/QUEUES/LASER4,HPLAS4.PRS\n",
    "Q,SYS:/QUEUES/EPSON,SYS:/QUEUES/DOTS,,EPFX.PRS\nS,HPLASIII.PRS,NEW.PRS\n",
    " p , epson fx-80 , , QUEUE1\r\nX,IGNORED\n,,,\n",
    "P,HP LASERJET III\nP,,FILLED\nS,,\n",
};

// The undo target: byte 0 the mode (bit 0: bodies behind 16-bit lengths; bit 1: others could
// have written the file), then the undo file or the bodies.
constexpr std::uint8_t kRawUndo = 0, kCraftedUndo = 1, kOthersCanChange = 2;
constexpr std::uint32_t kLargestSetupFile = 16 * 1024 * 1024;

Bytes Crafted(const Bytes& record) {
    // The body alone: without the mark, the length and the checksum.
    Bytes body(record.begin() + 8, record.end() - 4);
    return Joined({Bytes{static_cast<std::uint8_t>(body.size()), static_cast<std::uint8_t>(body.size() >> 8)}, body});
}

std::map<std::string, Bytes> UndoSeeds() {
    using usrdef::testing::UndoRecordBytes;
    const Bytes inPlace = UndoRecordBytes("A.SET", 64, {{16, Of("old"), Of("new")}, {40, Of("x"), Of("y")}});
    const Bytes appended = UndoRecordBytes("WP{JS}.SET", 40, {{38, Of("ab"), Of("abcdef")}, {44, {}, Of("ghi")}});
    const Bytes again = UndoRecordBytes("A.SET", 64, {{16, Of("new"), Of("NEW")}});
    const std::map<std::string, Bytes> records = {
        {"size-before-past", UndoRecordBytes("A.SET", kLargestSetupFile + 1, {})},
        {"size-before-most", UndoRecordBytes("A.SET", 0xFFFFFFFFu, {{0, Of("a"), Of("b")}})},
        {"write-past", UndoRecordBytes("A.SET", 4, {{kLargestSetupFile - 1, {}, Of("ab")}})},
        {"write-at-most", UndoRecordBytes("A.SET", 4, {{0xFFFFFFF0u, {}, Of("ab")}})},
        {"name-datafile", UndoRecordBytes("USRDEF.DAT", 4, {{0, Of("ab"), Of("cd")}})},
        {"name-path", UndoRecordBytes("../A.SET", 4, {{0, Of("ab"), Of("cd")}})},
        {"name-long", UndoRecordBytes("NOT-A-SETUP-FILE", 4, {})},
    };
    std::map<std::string, Bytes> seeds;
    const Bytes run = Joined({inPlace, appended, again});
    seeds["run"] = Joined({Bytes{kRawUndo}, run});
    seeds["run-others"] = Joined({Bytes{kOthersCanChange}, run});
    seeds["run-cut"] = Joined({Bytes{kRawUndo}, Bytes(run.begin(), run.end() - 3)});
    seeds["crafted-run"] = Joined({Bytes{kCraftedUndo}, Crafted(inPlace), Crafted(appended), Crafted(again)});
    for (const auto& [name, record] : records) {
        seeds["raw-" + name] = Joined({Bytes{kRawUndo}, inPlace, record, appended});
        seeds["crafted-" + name] = Joined({Bytes{kCraftedUndo}, Crafted(inPlace), Crafted(record)});
    }
    return seeds;
}

// The datafile target: a datafile.
std::map<std::string, Bytes> DatafileSeeds() {
    using usrdef::testing::DatafileRecordBytes;
    const Bytes printer = usrdef::testing::DefaultPrinterBytes(kLaser);
    const Bytes a = DatafileRecordBytes("A.SET", 283, printer);
    const Bytes b = DatafileRecordBytes("b.set", 283, printer);
    Bytes noNul = a;
    for (std::size_t i = 0; i < 13; ++i) noNul[i] = 'X';
    return {
        {"two", Joined({a, b})},
        {"partial", Joined({a, Bytes(b.begin(), b.begin() + 100)})},
        {"name-without-nul", Joined({noNul, b})},
        {"unknown-name", Joined({DatafileRecordBytes("C.SET", 0, printer), a})},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_seeds CORPUS SAMPLE_DIR AFTER_SETUP_DIR\n");
        return 1;
    }
    fs::path corpus = argv[1];
    std::map<std::string, Bytes> files = Fixtures();
    std::map<std::string, Bytes> before, after;
    for (const auto& entry : fs::directory_iterator(argv[2]))
        before["sample-" + entry.path().filename().string()] = ReadFile(entry.path());
    for (const auto& entry : fs::directory_iterator(argv[3]))
        after["after-" + entry.path().filename().string()] = ReadFile(entry.path());
    // The network setup program changes only Default Printer records: its files serve the
    // restore alone.
    std::map<std::string, Bytes> all = files;
    all.insert(before.begin(), before.end());

    for (const char* target :
         {"walk", "collect", "report", "inventory", "restore", "change", "query", "parse", "undo", "datafile"})
        fs::remove_all(corpus / target);
    std::size_t i = 0;
    for (const auto& [name, bytes] : all) {
        WriteFile(corpus / "collect" / name, bytes);
        WriteFile(corpus / "report" / name, bytes);
        WriteFile(corpus / "inventory" / name, bytes);
        // The walk takes its kind of visit from the first byte and where to stop from the second.
        Bytes walk = bytes;
        auto kind = static_cast<std::uint8_t>(i++ % 4);
        if (walk.size() >= 2) walk[0] = kind, walk[1] = 1;
        WriteFile(corpus / "walk" / (name + "-" + std::to_string(kind)), walk);
    }
    for (std::uint8_t kind = 0; kind < 4; ++kind) {
        Bytes walk = files["append"];
        walk[0] = kind, walk[1] = 2;
        WriteFile(corpus / "walk" / ("append-" + std::to_string(kind) + "-2"), walk);
    }

    // Restore: a saved record, then the file.  The saved record of a sample user is the
    // Default Printer the user had, restored into the file the network setup left.
    Bytes saved = usrdef::testing::DefaultPrinterBytes(kLaser);
    for (const auto& [name, bytes] : files) WriteFile(corpus / "restore" / name, Joined({saved, bytes}));
    for (const auto& [name, bytes] : before) {
        auto later = after.find("after-" + name.substr(7));
        if (later == after.end() || bytes.size() < 16) continue;
        // The first Default Printer packet of the sample files is the first slot's packet.
        std::size_t offset = bytes[26 + 6] | bytes[26 + 7] << 8 | bytes[26 + 8] << 16 | bytes[26 + 9] << 24;
        Bytes own = offset + 241 <= bytes.size() ? Bytes(bytes.begin() + offset, bytes.begin() + offset + 241) : saved;
        WriteFile(corpus / "restore" / name, Joined({own, later->second}));
    }

    // Change: a 16-bit length, the change file, then the setup file.
    int n = 0;
    for (const char* text : kChangeFiles) {
        std::string change = text;
        Bytes head{static_cast<std::uint8_t>(change.size()), static_cast<std::uint8_t>(change.size() >> 8)};
        WriteFile(corpus / "parse" / ("lines-" + std::to_string(n)), Of(change));
        for (const char* file : {"in-place", "partial-entries", "full-fields"})
            WriteFile(corpus / "change" / (std::string(file) + "-" + std::to_string(n)),
                      Joined({head, Of(change), files[file]}));
        for (const auto& [name, bytes] : before)
            if (n == 0) WriteFile(corpus / "change" / name, Joined({head, Of(change), bytes}));
        ++n;
    }

    // Query: the searched name's length, the name, then the setup file.
    for (const char* searched : {"HP LASERJET III", "sys:\\queues\\laser", "hplasiii.prs", ""}) {
        std::string s = searched;
        for (const char* file : {"in-place", "partial-entries", "full-fields", "short-record"})
            WriteFile(corpus / "query" / (std::string(file) + "-" + std::to_string(s.size())),
                      Joined({Bytes{static_cast<std::uint8_t>(s.size())}, Of(s), files[file]}));
    }
    for (const auto& [name, bytes] : before)
        WriteFile(corpus / "query" / name, Joined({Bytes{17}, Of("SYS:/QUEUES/LASER"), bytes}));

    for (const auto& [name, bytes] : UndoSeeds()) WriteFile(corpus / "undo" / name, bytes);
    for (const auto& [name, bytes] : DatafileSeeds()) WriteFile(corpus / "datafile" / name, bytes);
    return 0;
}
