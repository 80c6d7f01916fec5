#include "app/run.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace usrdef::app {
namespace {

TEST(ReportPrintf, FollowsThePrinterFlagAndKeepsAtMost255Characters) {
    testing::FakePlatform fake;
    app::Run run(fake.platform);
    std::string longText(300, 'x');
    run.ReportPrintf("%s|", longText.c_str());
    EXPECT_EQ(fake.console.text, std::string(255, 'x'));

    run.printerOutput = true;
    run.ReportPrintf("A%dB\n\r", 7);
    run.Message("screen\n\r");
    EXPECT_EQ(fake.printer.bytes, "A7B\n\r");
    EXPECT_EQ(fake.console.text, std::string(255, 'x') + "screen\n\r");
}

}  // namespace
}  // namespace usrdef::app
