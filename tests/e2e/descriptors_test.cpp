// Started with standard input, output or error closed, the program must not let the first file
// it opens take that descriptor: console text, a print command's chatter or a child's output
// would then be written into a setup file or the datafile.  Every mode is run with each of the
// three closed and must leave every file byte for byte as a run with all three open does.
#include <map>
#include <tuple>

#include "e2e.h"

namespace usrdef::testing {
namespace {

const Printer kMaster{.name = "MASTER PRINTER", .prs = "MASTER.PRS", .netPath = "PRINTQ_M", .date = 0x1111};
const Printer kMine{.name = "MY PRINTER", .prs = "MINE.PRS", .netPath = "PRINTQ_1", .date = 0x2222, .time = 0x3333};

Packet Selected(Printer first, Printer second) {
    Bytes entries = EntryBytes(first);
    Bytes more = EntryBytes(second);
    entries.insert(entries.end(), more.begin(), more.end());
    return Packet{kSelectedPrintersPacket, entries, {}};
}

// A user whose default is `current` among the master's and the user's own printer.
SetupLayout User(const Printer& current) {
    Printer flagged = current;
    flagged.flags = 1;
    const bool mine = current.name == kMine.name;
    return LayOutSetupFile({{OtherPacket(0x10, 12), Selected(mine ? kMaster : flagged, mine ? flagged : kMine)},
                            {DefaultPacket(flagged)}});
}

// Enough users on their own printer that the console text fills the output buffer while
// setup files are open.
constexpr int kUsers = 1000;

// A network: the master, many users on their own printer, one left on the master's (as
// NWPSETUP leaves users) with a datafile that saved their own, and one without a default.
// NWPSETUP talks on both streams and puts that user back on the master's printer.
void Network(const TempDir& dir, bool withChangeFile) {
    dir.write("WP{WP}.SET", User(kMaster).bytes);
    const Bytes mine = User(kMine).bytes;
    for (int i = 0; i < kUsers; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "U%04d.SET", i);
        dir.write(name, mine);
    }
    const SetupLayout reset = User(kMaster);
    dir.write("WP{AB}.SET", reset.bytes);
    dir.write("WP{NO}.SET", LayOutSetupFile({{OtherPacket(0x01, 4)}}).bytes);
    Printer saved = kMine;
    saved.flags = 1;
    dir.write("USRDEF.DAT", DatafileRecordBytes("WP{AB}.SET", reset.offsets[1][0], DefaultPrinterBytes(saved)));
    dir.write("reset.bin", reset.bytes);
    dir.write("NWPSETUP",
              "#!/bin/sh\n"
              "echo 'NWPSETUP on standard output'\n"
              "echo 'NWPSETUP on standard error' >&2\n"
              "/bin/cp reset.bin 'WP{AB}.SET'\n",
              0755);
    if (withChangeFile) dir.write("USRDEF.CHG", std::string("P,MY PRINTER,NEW PRINTER\nS,MASTER.PRS,M2.PRS\n"));
}

// Every entry of the directory and its bytes.
std::map<std::string, std::string> Files(const TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : dir.entries()) files[name] = dir.read(name).value_or("<unreadable>");
    return files;
}

struct ModeCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> input;  // the keys; none: /dev/null
    bool changeFile = false;
    std::optional<std::string> printer{};  // USRDEF_PRINTER, when not the printer file
};

const ModeCase kModes[] = {
    {"Collect", {"-c", "-d", "-l"}, std::nullopt},
    {"CollectWithDetail", {"-c", "-d"}, std::nullopt},
    {"Set", {"-s"}, std::nullopt},
    {"Full", {"-f"}, std::nullopt},
    {"Report", {"-r"}, std::nullopt},
    {"Query", {"-p", "MY PRINTER"}, std::nullopt},
    // The print command writes its own output to standard error.
    {"QueryToCommand", {"-l", "-p", "MY PRINTER"}, std::nullopt, false, "|cat"},
    {"ChangePass", {"-"}, "P", true},
};

struct DescriptorCase {
    const char* name;
    int fd;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const DescriptorCase& c, std::ostream* out) { *out << c.name; }

const DescriptorCase kDescriptors[] = {{"Input", 0}, {"Output", 1}, {"Error", 2}};

class ClosedDescriptorTest : public ::testing::TestWithParam<std::tuple<ModeCase, DescriptorCase>> {};

ProcessResult RunMode(const TempDir& dir, const ModeCase& mode, std::optional<std::string> input,
                      std::vector<int> closed) {
    TempDir bin;  // PATH: no NWPSETUP but the one in the directory, the system's cat
    ChildRequest request;
    request.args.push_back(USRDEF_BINARY);
    request.args.insert(request.args.end(), mode.args.begin(), mode.args.end());
    request.workingDirectory = dir.path();
    request.input = std::move(input);
    request.environment = {{"USRDEF_PRINTER", mode.printer.value_or(dir.file(kPrinterFile))},
                           {"PATH", bin.path() + ":/usr/bin:/bin"},
                           {"TERM", std::nullopt}};
    request.closed = std::move(closed);
    ProcessResult result = RunProcess(request);
    EXPECT_EQ(result.startError, "");
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.termSignal, 0);
    return result;
}

TEST_P(ClosedDescriptorTest, EveryFileEndsAsInARunWithAllThreeOpen) {
    const auto& [mode, descriptor] = GetParam();
    // With standard input closed the keys are at their end, as from /dev/null.
    const std::optional<std::string> input = descriptor.fd == 0 ? std::nullopt : mode.input;

    TempDir reference;
    Network(reference, mode.changeFile);
    ProcessResult normal = RunMode(reference, mode, input, {});

    TempDir dir;
    Network(dir, mode.changeFile);
    ProcessResult closed = RunMode(dir, mode, input, {descriptor.fd});

    EXPECT_EQ(closed.exitStatus, normal.exitStatus);
    EXPECT_EQ(Files(dir), Files(reference));
    if (descriptor.fd != 1) {
        EXPECT_EQ(closed.out, normal.out);
    }
    if (descriptor.fd != 2) {
        EXPECT_EQ(closed.err, normal.err);
    }
}

INSTANTIATE_TEST_SUITE_P(ModesAndDescriptors, ClosedDescriptorTest,
                         ::testing::Combine(::testing::ValuesIn(kModes), ::testing::ValuesIn(kDescriptors)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + "With" + std::get<1>(test.param).name +
                                    "Closed";
                         });

}  // namespace
}  // namespace usrdef::testing
