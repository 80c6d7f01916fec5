// Full with the real DOSBox: a DOS stand-in NWPSETUP.COM, assembled from tests/e2e/dos with
// nasm, gives the user the master user's printers through DOS file calls, and the run puts the
// user's own default back.  SDL's dummy drivers stand in for the display and the sound card,
// so it needs neither, nor keys; DOSBox is killed when the run takes far too long.
#include "e2e.h"

#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace usrdef::testing {
namespace {

constexpr std::chrono::seconds kGenerousLimit{60};

// The first executable of that name in the absolute directories of PATH, or empty.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string entries = path != nullptr ? path : "";
    entries += ":/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= entries.size()) {
        std::size_t end = entries.find(':', start);
        if (end == std::string::npos) end = entries.size();
        std::string directory = entries.substr(start, end - start);
        if (!directory.empty() && directory.front() == '/') {
            std::string candidate = directory + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return "";
}

Printer Sample(const std::string& name, const std::string& prs, const std::string& queue) {
    Printer printer;
    printer.name = name;
    printer.prs = prs;
    printer.netPath = queue;
    printer.top = printer.bottom = printer.left = printer.right = 300;
    printer.date = 0x1B2C;
    printer.time = 0x3D4E;
    return printer;
}

// Assembles the DOS stand-in as dir's NWPSETUP.COM: it copies the `length` bytes at `from` of
// the master's file over WP{JS}.SET.
void AssembleNwpSetup(const std::string& nasm, const TempDir& dir, std::uint32_t from, std::size_t length) {
    ChildRequest assemble;
    assemble.args = {nasm,
                     "-f",
                     "bin",
                     "-DOFFSET=" + std::to_string(from),
                     "-DLENGTH=" + std::to_string(length),
                     "-o",
                     dir.file("NWPSETUP.COM"),
                     std::string(DOS_SOURCE_DIR) + "/nwpsetup.asm"};
    ProcessResult assembled = RunProcess(assemble);
    ASSERT_EQ(assembled.exitStatus, 0) << assembled.out << assembled.err;
}

// usrdef -f in dir with the real DOSBox on SDL's dummy drivers, its home and temporary
// directory the test's own.
ChildRequest FullUnderDosBox(const std::string& dosbox, const TempDir& dir, const TempDir& home, const TempDir& tmp) {
    ChildRequest request;
    request.args = {USRDEF_BINARY, "-f"};
    request.workingDirectory = dir.path();
    request.environment = {{"USRDEF_PRINTER", dir.file(kPrinterFile)},
                           {"PATH", dosbox.substr(0, dosbox.rfind('/'))},
                           {"DISPLAY", std::nullopt},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"USRDEF_DOSBOX", std::nullopt},
                           {"SDL_VIDEODRIVER", "dummy"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"HOME", home.path()},
                           {"TMPDIR", tmp.path()}};
    request.deadline = kGenerousLimit;
    return request;
}

Packet Selected(const Printer& first, const Printer& second) {
    Bytes entries = EntryBytes(first);
    Bytes more = EntryBytes(second);
    entries.insert(entries.end(), more.begin(), more.end());
    return Packet{kSelectedPrintersPacket, entries, {}};
}

TEST(DosBoxTest, UserDefaultSurvivesDosNwpsetup) {
    const std::string nasm = FindOnPath("nasm");
    const std::string dosbox = FindOnPath("dosbox");
    ASSERT_NE(nasm, "") << "this test needs nasm (scripts/deps installs it)";
    ASSERT_NE(dosbox, "") << "this test needs dosbox (scripts/deps installs it)";

    // The user's file before: the user's printer flagged and the default.  The master's file:
    // the master's printer the default, the user's entry updated with other margins.
    Printer master = Sample("Master Printer", "MASTER.PRS", "PRINTQ_M");
    Printer mine = Sample("My Printer", "MINE.PRS", "PRINTQ_1");
    Printer mineFlagged = mine;
    mineFlagged.flags = 1;
    SetupLayout before = LayOutSetupFile({{Selected(master, mineFlagged), DefaultPacket(mineFlagged)}});
    Printer masterFlagged = master;
    masterFlagged.flags = 1;
    Printer mineUpdated = mine;
    mineUpdated.top = mineUpdated.bottom = mineUpdated.left = mineUpdated.right = 200;
    Printer masterDefault = masterFlagged;
    masterDefault.date = 0x7777;
    SetupLayout masters = LayOutSetupFile({{Selected(masterFlagged, mineUpdated), DefaultPacket(masterDefault)}});
    ASSERT_EQ(masters.offsets, before.offsets);

    TempDir dir;
    TempDir home;  // DOSBox must leave the user's home alone
    TempDir tmp;   // where its private directory is made, and removed
    dir.write("WP{JS}.SET", before.bytes);
    dir.write("WP{WP}.SET", masters.bytes);

    // NWPSETUP.COM copies both printer packets of the master's file over the user's.
    const std::uint32_t from = masters.offsets[0][0];
    ASSERT_NO_FATAL_FAILURE(
        AssembleNwpSetup(nasm, dir, from, masters.offsets[0][1] + DefaultPrinterBytes(masterDefault).size() - from));

    const ChildRequest request = FullUnderDosBox(dosbox, dir, home, tmp);
    const auto started = std::chrono::steady_clock::now();
    ProcessResult run = RunProcess(request);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    RecordProperty("milliseconds", std::to_string(took.count()));
    ASSERT_FALSE(run.timedOut) << "usrdef and DOSBox were killed after " << kGenerousLimit.count()
                               << " s; output so far:\n"
                               << run.out << run.err;
    EXPECT_EQ(run.exitStatus, 0) << run.err;

    // DOSBox's own chatter went to standard error, not into the console window.
    EXPECT_EQ(AfterBanner(run.out),
              "Full Option:\n\n"
              "Now Recording each user's default printer selection in USRDEF.DAT.\n"
              "Default printer for WP{JS}.SET is My Printer\n"
              "Now restoring all .SET files to their default values as stored in USRDEF.DAT\n"
              "If an exact match cannot be found between the user's choice of Default\n"
              "Printer and the printers listed as available in the Printer Selection List,\n"
              "the printer with characteristics most closely resembling the user's choice\n"
              "will be designated as Default Printer.\n\n"
              "Successfully updated Default Printer Data for WP{JS}.SET\n"
              "Done.\n")
        << run.err;

    // The user's entry as NWPSETUP updated it (so it ran) is flagged and the default again, with
    // the margins 1 and the date and time collected; the master's entry is cleared.
    Printer restoredEntry = mineUpdated;
    restoredEntry.flags = 1;
    Printer restoredDefault = restoredEntry;
    restoredDefault.top = restoredDefault.bottom = restoredDefault.left = restoredDefault.right = 1;
    SetupLayout want = LayOutSetupFile({{Selected(master, restoredEntry), DefaultPacket(restoredDefault)}});
    EXPECT_EQ(dir.readBytes("WP{JS}.SET"), want.bytes);
    EXPECT_EQ(dir.readBytes("WP{WP}.SET"), masters.bytes);
    EXPECT_EQ(home.entries(), std::vector<std::string>{});
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
    std::cout << "[ DOSBOX   ] usrdef -f with DOSBox took " << took.count() << " ms\n";
}

// A user's setup file replaced by a link to a file that only root may write: usrdef passes
// the link over, and the DOS program, which opens the user's file by name to write it, finds
// nothing it may follow through DOSBox.
TEST(DosBoxTest, DosProgramCannotWriteThroughAUsersLink) {
    const std::string nasm = FindOnPath("nasm");
    const std::string dosbox = FindOnPath("dosbox");
    ASSERT_NE(nasm, "") << "this test needs nasm (scripts/deps installs it)";
    ASSERT_NE(dosbox, "") << "this test needs dosbox (scripts/deps installs it)";

    Printer master = Sample("Master Printer", "MASTER.PRS", "PRINTQ_M");
    Printer other = Sample("Other Printer", "OTHER.PRS", "PRINTQ_2");
    SetupLayout masters = LayOutSetupFile({{Selected(master, other), DefaultPacket(master)}});
    SetupLayout someone = LayOutSetupFile({{Selected(master, other), DefaultPacket(other)}});

    TempDir dir;
    TempDir rootOnly;  // the file the link leads to, as long as the master's file
    TempDir home;
    TempDir tmp;
    const Bytes secret(masters.bytes.size(), 0x5A);
    rootOnly.write("secret", secret, 0600);
    dir.write("WP{WP}.SET", masters.bytes);
    dir.write("WP{AB}.SET", someone.bytes);  // a user whose default is collected, so NWPSETUP runs
    dir.symlink(rootOnly.file("secret"), "WP{JS}.SET");

    // NWPSETUP.COM copies the master's printer packets over WP{JS}.SET.
    const std::uint32_t from = masters.offsets[0][0];
    ASSERT_NO_FATAL_FAILURE(
        AssembleNwpSetup(nasm, dir, from, masters.offsets[0][1] + DefaultPrinterBytes(master).size() - from));

    const ChildRequest request = FullUnderDosBox(dosbox, dir, home, tmp);
    ProcessResult run = RunProcess(request);
    ASSERT_FALSE(run.timedOut) << "usrdef and DOSBox were killed after " << kGenerousLimit.count()
                               << " s; output so far:\n"
                               << run.out << run.err;
    // DOSBox ran (its status is 0 whatever the DOS program's), and the program wrote nothing
    // through the link.
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(rootOnly.readBytes("secret"), secret);
    EXPECT_EQ(dir.readBytes("WP{WP}.SET"), masters.bytes);
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace usrdef::testing
