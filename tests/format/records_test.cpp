/*
 * Checks the setup file records against bytes laid out by the test builders. A test fills an
 * `Image` or a `Printer`, turns it into bytes, and reads them back through the header check, the
 * prefix codecs or a `ByteView` record. Expected values are written out by hand, so a moved offset
 * or a swapped byte order shows as a mismatch. The last test goes the other way, editing a record
 * and comparing all 241 bytes.
 */
#include "format/records.h"

#include <gtest/gtest.h>

#include "support/setup_bytes.h"

namespace usrdef::format {
namespace {

using testing::Image;

TEST(FileHeader, OnlyByteNineCounts) {
    Image image;
    image.fileHeader();
    EXPECT_TRUE(HasSetupFileHeader(image.bytes));
    // Every other byte of the 16 is overwritten, so the header can only still be accepted on the
    // strength of byte 9.
    for (std::size_t i = 0; i < 16; ++i)
        if (i != 9) image.put8(i, 0xAB);
    EXPECT_TRUE(HasSetupFileHeader(image.bytes));
    image.put8(9, 0x10);
    EXPECT_FALSE(HasSetupFileHeader(image.bytes));
    // Fifteen bytes still include byte 9; the refusal comes from the length, as a header needs all
    // 16.
    Image shortFile;
    shortFile.fileHeader().bytes.resize(15);
    EXPECT_FALSE(HasSetupFileHeader(shortFile.bytes));
}

TEST(PrefixCodecs, DecodeLittleEndianAndEncodeTheSameBytes) {
    Image image;
    image.block(0, 0xFFFB, 0x1234, 0x89ABCDEF).slot(10, 0xFFFF, 0x01020304, 0xA0B0C0D0);
    SpecialHeader header = DecodeSpecialHeader(std::span(image.bytes).first<10>());
    EXPECT_EQ(header.PacketType, 0xFFFB);
    EXPECT_EQ(header.Indexes, 0x1234);
    // The block size is ten bytes per index: 0x1234 is 4660, giving 46600, which still fits in 16
    // bits.
    EXPECT_EQ(header.BlockSize, static_cast<std::uint16_t>(0x1234 * 10));
    EXPECT_EQ(header.NextHeader, 0x89ABCDEFu);
    PacketDescriptor descriptor = DecodePacketDescriptor(std::span(image.bytes).subspan(10).first<10>());
    EXPECT_EQ(descriptor.PacketType, 0xFFFF);
    EXPECT_EQ(descriptor.Length, 0x01020304u);
    EXPECT_EQ(descriptor.Offset, 0xA0B0C0D0u);

    // Two ten-byte prefixes, encoded side by side, must rebuild the whole image.
    testing::Bytes out(20);
    EncodeSpecialHeader(header, std::span(out).first<10>());
    EncodePacketDescriptor(descriptor, std::span(out).subspan(10).first<10>());
    EXPECT_EQ(out, image.bytes);
}

TEST(PrinterRecords, FieldsComeFromTheirOffsets) {
    testing::Printer p{.name = "HP LaserJet III",
                       .prs = "HPLASIII.PRS",
                       .font = "Courier 10cpi",
                       .top = 0x0102,
                       .bottom = 3,
                       .left = 0xFFFF,
                       .right = 5,
                       .flags = 1,
                       .port = 2,
                       .serByte = 3,
                       .netFlag = 4,
                       .formNo = 6,
                       .netPath = "SYS:/QUEUES/LASER",
                       .auxPath = "F:\\WP51\\AUX",
                       .date = 0x1A2B,
                       .time = 0x3C4D};
    testing::Bytes bytes = testing::DefaultPrinterBytes(p);
    // Stops the test here on a wrong size, before a record is taken from the bytes.
    ASSERT_EQ(bytes.size(), kDefaultPrinterSize);
    auto record = format::ByteView(bytes).record<DefaultPrinter>(0).value();
    EXPECT_EQ(record.Name(), "HP LaserJet III");
    EXPECT_EQ(record.PRS(), "HPLASIII.PRS");
    EXPECT_EQ(record.FontDesc(), "Courier 10cpi");
    EXPECT_EQ(record.MinTop(), 0x0102);
    EXPECT_EQ(record.MinBot(), 3);
    EXPECT_EQ(record.MinLef(), 0xFFFF);
    EXPECT_EQ(record.MinRig(), 5);
    EXPECT_EQ(record.Flags(), 1);
    EXPECT_EQ(record.Port(), 2);
    EXPECT_EQ(record.SerByte(), 3);
    EXPECT_EQ(record.NetFlag(), 4);
    EXPECT_EQ(record.FormNo(), 6);
    EXPECT_EQ(record.NetPATH(), "SYS:/QUEUES/LASER");
    EXPECT_EQ(record.AuxPATH(), "F:\\WP51\\AUX");
    EXPECT_EQ(record.Date(), 0x1A2B);
    EXPECT_EQ(record.Time(), 0x3C4D);
}

TEST(PrinterRecords, AFieldWithoutTerminatorIsItsWholeWidthAndNoMore) {
    Image image;
    // The name fills bytes 0 to 36 and the next field starts at 37 without a NUL between, so
    // reading on would add P's to the name.
    image.putText(0, std::string(37, 'N')).putText(37, std::string(13, 'P'));
    // This field ends at 170 + 67 = 237, the end of the entry and of the image.
    image.putText(170, std::string(67, 'A'));
    auto entry = format::ByteView(image.bytes).record<p_entry>(0).value();
    EXPECT_EQ(entry.Name(), std::string(37, 'N'));
    EXPECT_EQ(entry.PRS(), std::string(13, 'P'));
    EXPECT_EQ(entry.AuxPATH(), std::string(67, 'A'));
}

TEST(PrinterRecords, ChangesKeepEveryOtherByte) {
    testing::Bytes entryBytes = testing::EntryBytes({.name = "NEW", .flags = 0});
    // It survives only if the overlay copies raw bytes rather than text up to the NUL.
    entryBytes[20] = 0x5A;  // a byte after the name's terminator
    testing::Bytes saved = testing::DefaultPrinterBytes({.name = "OLD", .top = 9, .date = 0x1111, .time = 0x2222});
    auto record = format::ByteView(saved).record<DefaultPrinter>(0).value();
    record.overlay(format::ByteView(entryBytes).record<p_entry>(0).value());
    record.setFlags(1);
    record.setMargins(1);

    testing::Bytes want = entryBytes;
    // The entry covers 237 bytes; the last four, date and time, must stay those of the saved
    // record.
    want.resize(241);
    want[237] = 0x11, want[238] = 0x11, want[239] = 0x22, want[240] = 0x22;
    want[85] = 1;
    // Each margin is a little-endian word, so 1 is stored as the bytes 1, 0.
    for (std::size_t at : {77u, 79u, 81u, 83u}) want[at] = 1, want[at + 1] = 0;
    EXPECT_EQ(testing::Bytes(record.raw.begin(), record.raw.end()), want);
}

}  // namespace
}  // namespace usrdef::format
