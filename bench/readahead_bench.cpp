// The gain of reading ahead where every call on the file system waits: the program runs on
// the platform fake, every call of whose directory and files waits a fixed delay first (a
// network file system whose server takes that long to answer), once without reading ahead
// and once with the setting given, on the same network.
//
//     usrdef_bench_readahead [--files N] [--delay-us D] [--ahead A]   (2000 files, 1000 us, 8)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/usrdef.h"
#include "bench/network.h"
#include "support/fake_platform.h"

namespace {

// One run of the mode on a fresh copy of the network; its seconds, and what it said and left.
struct Result {
    double seconds = 0;
    std::string console;
    std::map<std::string, usrdef::testing::Bytes> files;
};

Result RunMode(const std::map<std::string, usrdef::testing::Bytes>& network, std::vector<std::string> args,
               const std::string& keys, std::size_t ahead, std::chrono::microseconds delay) {
    usrdef::testing::FakePlatform fake;
    fake.directory.files = network;
    fake.directory.readAheadFiles = ahead;
    fake.console.keys = keys;
    fake.directory.delay = delay;
    fake.directory.readAheadFrom = usrdef::platform::ReadAheadSetting::kSlowOpen;  // as the program has it
    args.insert(args.begin(), "usrdef");
    const auto start = std::chrono::steady_clock::now();
    usrdef::app::Main(args, fake.platform);
    Result result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fake.directory.delay = std::chrono::microseconds(0);
    result.console = std::move(fake.console.text);
    result.files = std::move(fake.directory.files);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned files = 2000;
    long delayUs = 1000;
    std::size_t ahead = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0)
            files = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--delay-us") == 0)
            delayUs = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--ahead") == 0)
            ahead = static_cast<std::size_t>(std::atoi(argv[i + 1]));
    }
    std::map<std::string, usrdef::testing::Bytes> network;
    for (unsigned user = 0; user < files; ++user) {
        char name[16];
        std::snprintf(name, sizeof name, "U%07u.SET", user);
        network[name] = usrdef::bench::SetupFile(user);
    }
    std::map<std::string, usrdef::testing::Bytes> collected = network;
    {  // a datafile for the restore, and defaults for it to restore
        Result collect = RunMode(network, {"-c"}, "", 0, std::chrono::microseconds(0));
        collected = collect.files;
        for (auto& [name, bytes] : collected) {
            if (!name.ends_with(".SET")) continue;
            for (std::size_t at = 0; at + 14 < bytes.size(); ++at)
                if (std::memcmp(bytes.data() + at, "Printer model ", 14) == 0) {
                    bytes[at + 14] = '9';  // the first name in the file, now another printer's
                    break;
                }
        }
    }
    const std::string changes = "Q,SYS:/QUEUES/Q1,SYS:/QUEUES/RENAMED\n";
    std::map<std::string, usrdef::testing::Bytes> withChanges = network;
    withChanges["USRDEF.CHG"] = usrdef::testing::Bytes(changes.begin(), changes.end());

    struct Mode {
        const char* name;
        std::vector<std::string> args;
        const char* keys;
        const std::map<std::string, usrdef::testing::Bytes>* network;
    };
    const Mode modes[] = {
        {"printer query", {"-p", "Printer model 3"}, "", &network},
        {"report", {"-r"}, "", &network},
        {"collect", {"-c"}, "", &network},
        {"set", {"-s"}, "", &collected},
        {"change", {"-"}, "P", &withChanges},
    };
    std::printf("%u setup files, every call waiting %ld us; read-ahead of %zu files against none\n\n", files, delayUs,
                ahead);
    std::printf("%-15s %12s %12s %8s %s\n", "mode", "none ms", "ahead ms", "gain x", "same output and files");
    const std::chrono::microseconds delay(delayUs);
    for (const Mode& mode : modes) {
        const Result without = RunMode(*mode.network, mode.args, mode.keys, 0, delay);
        const Result with = RunMode(*mode.network, mode.args, mode.keys, ahead, delay);
        const bool same = with.console == without.console && with.files == without.files;
        std::printf("%-15s %12.1f %12.1f %8.2f %s\n", mode.name, without.seconds * 1e3, with.seconds * 1e3,
                    without.seconds / with.seconds, same ? "yes" : "NO");
        std::fflush(stdout);
    }
    return 0;
}
