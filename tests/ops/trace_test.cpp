/*
 * Checks the trace text about printer records: which fields set two records apart, how an exact or
 * closest match is worded, what changed in a file, and the closing summaries. The tests start from
 * one baseline record, alter a copy, encode both to bytes and compare the resulting text exactly,
 * down to the closing "\n\r". Differences are always found on encoded bytes, so some tests edit
 * those bytes directly to reach states at the edge of a field.
 */
#include "ops/trace.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/setup_bytes.h"

namespace usrdef::ops {
namespace {

using testing::Bytes;
using testing::Printer;

// No field is left empty or zero, so a test can clear a field, as the AuxPATH and Flags cases do,
// and still make a real difference.
Printer Saved() {
    Printer p;
    p.name = "HP LaserJet III";
    p.prs = "HPLJIII.PRS";
    p.font = "Courier 10cpi";
    p.netPath = "LASER";
    p.auxPath = "AUX";
    p.top = p.bottom = p.left = p.right = 300;
    p.flags = 1;
    p.port = 8;
    p.serByte = 2;
    p.netFlag = 1;
    p.formNo = 3;
    return p;
}

// Every field of the score table changed alone, then several at once, in the table's order
// whatever order they were changed in.
TEST(ClosestMatchLine, NamesTheFieldsThatDifferInTableOrder) {
    struct Case {
        // Shown when a check fails, to tell which case it was.
        const char* name;
        // Alters a fresh copy of the baseline in place.
        std::function<void(Printer&)> change;
        // The whole expected text, names joined with ", ".
        const char* differs;
    };
    const Case cases[] = {
        {"Name", [](Printer& p) { p.name = "HP LaserJet 4"; }, "Name"},
        {"PRS", [](Printer& p) { p.prs = "HPLJ4.PRS"; }, "PRS"},
        {"FontDesc", [](Printer& p) { p.font = "Times"; }, "FontDesc"},
        {"NetPATH", [](Printer& p) { p.netPath = "LASER2"; }, "NetPATH"},
        {"AuxPATH", [](Printer& p) { p.auxPath = ""; }, "AuxPATH"},
        {"Flags", [](Printer& p) { p.flags = 0; }, "Flags"},
        {"Port", [](Printer& p) { p.port = 9; }, "Port"},
        {"SerByte", [](Printer& p) { p.serByte = 0; }, "SerByte"},
        {"NetFlag", [](Printer& p) { p.netFlag = 0; }, "NetFlag"},
        {"FormNo", [](Printer& p) { p.formNo = 4; }, "FormNo"},
        {"several",
         [](Printer& p) {
             // FormNo is set first and Name third, yet Name leads the expected text.
             p.formNo = 0;
             p.netPath = "LASER2";
             p.name = "LASER";
             p.port = 1;
         },
         "Name, NetPATH, Port, FormNo"},
        {"case of a name", [](Printer& p) { p.name = "HP LASERJET III"; }, "Name"},
    };
    const Bytes saved = testing::DefaultPrinterBytes(Saved());
    for (const Case& c : cases) {
        // Built anew for each case, so that one case's change does not carry into the next.
        Printer entry = Saved();
        c.change(entry);
        EXPECT_EQ(DiffersIn(testing::EntryBytes(entry), saved), c.differs) << c.name;
        // Margins are reported apart from the named fields. No case moves one, so this stays false
        // even where several fields differ.
        EXPECT_FALSE(MarginsDiffer(testing::EntryBytes(entry), saved)) << c.name;
    }
}

TEST(ClosestMatchLine, SaysScoreAndMargins) {
    const Bytes saved = testing::DefaultPrinterBytes(Saved());
    Printer entry = Saved();
    entry.netPath = "LASER2";
    // The score is handed in and printed as given; 46 here is not worked out from the records.
    EXPECT_EQ(ClosestMatchLine(testing::EntryBytes(entry), saved, 46),
              "    closest match: HP LaserJet III, score 46 of 56; differs in NetPATH\n\r");
    // Moves one margin at a time from 300 to 1 on its own copy. Any single margin must bring the
    // note, while NetPATH stays the only field named.
    for (auto margin : {&Printer::top, &Printer::bottom, &Printer::left, &Printer::right}) {
        Printer moved = entry;
        moved.*margin = 1;
        EXPECT_EQ(ClosestMatchLine(testing::EntryBytes(moved), saved, 46),
                  "    closest match: HP LaserJet III, score 46 of 56; differs in NetPATH (margins changed)\n\r");
    }
    EXPECT_EQ(ExactMatchLine("HP LaserJet III"), "    exact match: HP LaserJet III\n\r");
}

// A text that fills its field without a NUL is read as the whole width.
TEST(ClosestMatchLine, FieldWithoutTerminatorIsItsWholeWidth) {
    Bytes saved = testing::DefaultPrinterBytes(Saved());
    Bytes entry = testing::EntryBytes(Saved());
    for (std::size_t i = 37; i < 50; ++i) saved[i] = entry[i] = 'P';  // PRS, 13 bytes, no NUL
    EXPECT_EQ(DiffersIn(entry, saved), "");
    // Byte 49 is the last of the 13, so a comparison that stopped one byte short, expecting a NUL
    // there, would miss it.
    entry[49] = 'Q';
    EXPECT_EQ(DiffersIn(entry, saved), "PRS");
}

TEST(ChangedLine, NamesNameQueueAndPrsInThatOrder) {
    Printer before = Saved();
    Printer after = Saved();
    // With none of the three fields changed there is no line at all, rather than an empty one.
    EXPECT_EQ(ChangedLine("WP{JS}.SET", testing::EntryBytes(before), testing::EntryBytes(after)), std::nullopt);
    after.prs = "NEW.PRS";
    after.name = "";
    after.font = "other font";  // not one of the three
    EXPECT_EQ(ChangedLine("WP{JS}.SET", testing::DefaultPrinterBytes(before), testing::DefaultPrinterBytes(after)),
              std::optional<std::string>(
                  "Changed in WP{JS}.SET: Name 'HP LaserJet III' -> '', PRS 'HPLJIII.PRS' -> 'NEW.PRS'\n\r"));
    // Added to the two changes already made, and expected between them.
    after.netPath = "Q2";
    EXPECT_EQ(ChangedLine("A.SET", testing::EntryBytes(before), testing::EntryBytes(after)),
              std::optional<std::string>("Changed in A.SET: Name 'HP LaserJet III' -> '', NetPATH 'LASER' -> 'Q2', "
                                         "PRS 'HPLJIII.PRS' -> 'NEW.PRS'\n\r"));
    // Bytes after a terminator do not count.
    Bytes withTail = testing::EntryBytes(before);
    // Byte 30 lies before PRS, which starts at 37. The raw records now differ while their texts do
    // not.
    withTail[30] = 'x';
    EXPECT_EQ(ChangedLine("A.SET", testing::EntryBytes(before), withTail), std::nullopt);
}

TEST(TraceLines, SummariesAndTheUnresembledRecord) {
    EXPECT_EQ(NotResembledLine("WP{MK}.SET", "LASER"),
              "No selectable printer in WP{MK}.SET resembles the saved default LASER; it was not restored.\n\r");
    // Four different counts, so that two printed in each other's place would show. A count of zero
    // is still written out.
    EXPECT_EQ(RestoreSummaryLine({3, 2, 1, 0}),
              "3 restored exactly, 2 by closest match, 1 not restored, 0 passed over with an error.\n\r");
    EXPECT_EQ(ChangeSummaryLine(12, 5), "12 records changed in 5 files.\n\r");
}

}  // namespace
}  // namespace usrdef::ops
