/*
 * Checks how Run splits output between printer and console, saying the same Lines before and after
 * printerOutput is set.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace usrdef::app {
namespace {

TEST(Run, SendsListingLinesWhereThePrinterFlagSaysAndWindowLinesToTheWindow) {
    testing::FakePlatform fake;
    app::Run run(fake.platform);
    text::Lines lines;
    lines.list("A%dB", 7);
    lines.say("screen");
    lines.listText("C");
    run.Say(lines);
    EXPECT_EQ(fake.console.text, "A7B\n\rscreen\n\rC");

    fake.console.text.clear();
    run.printerOutput = true;
    run.Say(lines);
    // These two stay on the console even with the flag set; only Say ends its line.
    run.Say("%s line", "one");
    run.Text("%d", 2);
    EXPECT_EQ(fake.printer.bytes, "A7B\n\rC");
    EXPECT_EQ(fake.console.text, "screen\n\rone line\n\r2");
}

}  // namespace
}  // namespace usrdef::app
