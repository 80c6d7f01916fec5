// Times every mode of the program on generated networks of setup files, beside the floor:
// reading every setup file once, whole.
//
//     usrdef_bench PROGRAM [SIZE...]     (sizes default to 100 1000 10000)
//     usrdef_bench --make SIZE           writes one network and prints its directory
//
// Each mode runs as its own process in a fresh copy of the network, with its output sent to
// a file; the figures are wall-clock time per setup file, the ratio to the floor and the
// peak resident memory of the process.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/records.h"

extern char** environ;

namespace {

using namespace usrdef::format;
using Bytes = std::vector<std::uint8_t>;

void PutText(Bytes& bytes, std::size_t at, TextField field, const std::string& text) {
    std::memcpy(bytes.data() + at + field.offset, text.data(), std::min(text.size(), field.width - 1));
}

Bytes Printer(int n, std::size_t size) {
    Bytes bytes(size, 0);
    PutText(bytes, 0, field::Name, "Printer model " + std::to_string(n));
    PutText(bytes, 0, field::PRS, "PRN" + std::to_string(n) + ".PRS");
    PutText(bytes, 0, field::FontDesc, "Courier 10cpi");
    PutText(bytes, 0, field::NetPATH, "SYS:/QUEUES/Q" + std::to_string(n));
    bytes[field::Port] = static_cast<std::uint8_t>(n % 4);
    return bytes;
}

// A realistic setup file: three index blocks, a list of 5-20 selectable printers, a Default
// Printer and other packets of a few KiB.
Bytes SetupFile(unsigned user) {
    Bytes file(kFileHeaderSize, 0);
    file[kFileHeaderMarkOffset] = kFileHeaderMark;
    unsigned printers = 5 + user % 16;
    Bytes list;
    for (unsigned k = 0; k < printers; ++k) {
        Bytes entry = Printer(static_cast<int>(k), kPrinterEntrySize);
        list.insert(list.end(), entry.begin(), entry.end());
    }
    struct Packet {
        std::uint16_t type;
        Bytes data;
    };
    std::vector<std::vector<Packet>> blocks = {
        {{0x10, Bytes(200, 0x20)}, {0x5C, list}, {0xFFFF, Bytes(300, 0)}, {0x53, Bytes(2400, 0x05)}},
        {{0x54, Printer(static_cast<int>(user % printers), kDefaultPrinterSize)}, {0x56, Bytes(96, 0x31)}},
        {{0x1C, Bytes(1200 + user % 900, 0x40)}, {0x5E, Bytes(180, 0x61)}, {0, {}}},
    };
    std::size_t previous = 0;
    for (const auto& block : blocks) {
        std::size_t at = file.size();
        if (previous) writeU32le(file, previous + 6, static_cast<std::uint32_t>(at));
        previous = at;
        auto indexes = static_cast<std::uint16_t>(block.size() + 1);
        file.resize(at + 10 * indexes);
        EncodeSpecialHeader({0xFFFB, indexes, static_cast<std::uint16_t>(10 * indexes), 0},
                            std::span(file).subspan(at).first<10>());
        for (std::size_t i = 0; i < block.size(); ++i) {
            PacketDescriptor d{block[i].type, static_cast<std::uint32_t>(block[i].data.size()),
                               static_cast<std::uint32_t>(file.size())};
            file.insert(file.end(), block[i].data.begin(), block[i].data.end());
            EncodePacketDescriptor(d, std::span(file).subspan(at + 10 * (i + 1)).first<10>());
        }
    }
    return file;
}

void WriteFile(const std::string& path, const void* data, std::size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

std::string MakeNetwork(unsigned users) {
    char pattern[] = "/tmp/usrdef-bench.XXXXXX";
    std::string dir = mkdtemp(pattern);
    for (unsigned user = 0; user < users; ++user) {
        char name[16];
        std::snprintf(name, sizeof name, "U%07u.SET", user);
        Bytes file = SetupFile(user);
        WriteFile(dir + "/" + name, file.data(), file.size());
    }
    // Fifty renames, one of which matches a printer of every user.
    std::string changes;
    for (int line = 0; line < 49; ++line) changes += "P,No such printer " + std::to_string(line) + ",X\n";
    changes += "Q,SYS:/QUEUES/Q1,SYS:/QUEUES/RENAMED\n";
    WriteFile(dir + "/CHANGES.TXT", changes.data(), changes.size());
    return dir;
}

void RemoveTree(const std::string& dir) {
    std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

struct Measure {
    double seconds;
    long peakKiB;
};

// Runs program with args in dir, standard input from `input`, output to `output`.
Measure Run(const std::string& dir, std::vector<std::string> args, const std::string& input, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    char* here = get_current_dir_name();
    std::string cwd = here;
    std::free(here);
    if (chdir(dir.c_str()) != 0) std::exit(1);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    int status;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (chdir(cwd.c_str()) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    return {seconds, usage.ru_maxrss};
}

// The floor: this program, run as a child, reading every setup file of the directory once,
// and then writing `output` bytes to standard output (the floor of a mode that must write
// that much).
int ReadEverySetupFile(long long output = 0) {
    DIR* dir = opendir(".");
    std::vector<char> buffer(1 << 16);
    long long total = 0;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".SET") continue;
        int fd = open(name.c_str(), O_RDONLY);
        struct stat st;
        fstat(fd, &st);
        for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) > 0;) total += got;
        close(fd);
    }
    closedir(dir);
    std::fill(buffer.begin(), buffer.end(), 'x');
    for (long long left = output; left > 0; left -= static_cast<long long>(buffer.size()))
        if (write(1, buffer.data(), static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(buffer.size())))) < 0) return 1;
    std::fprintf(stderr, "%lld\n", total);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--read-floor") == 0) return ReadEverySetupFile();
    if (argc == 3 && std::strcmp(argv[1], "--read-write-floor") == 0) return ReadEverySetupFile(std::atoll(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--make") == 0) {  // a network to look at by hand
        std::printf("%s\n", MakeNetwork(static_cast<unsigned>(std::atoi(argv[2]))).c_str());
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: usrdef_bench PROGRAM [SIZE...]\n");
        return 1;
    }
    std::string program = argv[1];
    if (program.find('/') == std::string::npos || program[0] != '/') {
        char* real = realpath(program.c_str(), nullptr);
        program = real ? real : program;
        std::free(real);
    }
    char* self = realpath("/proc/self/exe", nullptr);
    std::string bench = self;
    std::free(self);
    std::vector<unsigned> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(static_cast<unsigned>(std::atoi(argv[i])));
    if (sizes.empty()) sizes = {100, 1000, 10000};

    struct Mode {
        const char* name;
        std::vector<std::string> args;
        const char* keys;  // standard input
        bool changeFile;
    };
    const Mode modes[] = {
        {"collect", {"-c"}, "", false},
        {"set", {"-s"}, "", false},
        {"change (50 lines)", {"-"}, "P", true},
        {"printer query", {"-p", "Printer model 3"}, "", false},
        {"queue query", {"-q", "sys:/queues/q3"}, "", false},
        {".PRS query", {"-v", "prn3.prs"}, "", false},
        {"report", {"-r"}, "", false},
    };
    std::printf("%-18s %7s %10s %10s %7s %9s %9s %8s\n", "mode", "files", "total ms", "us/file", "floor x", "peak KiB",
                "out KiB", "+out x");
    for (unsigned size : sizes) {
        std::string dir = MakeNetwork(size);
        std::string keys = dir + "/KEYS", none = dir + "/NONE", out = dir + "/OUT";
        WriteFile(keys, "P", 1);
        WriteFile(none, "", 0);
        auto floorRun = [&] {
            sync();
            return Run(dir, {bench, "--read-floor"}, none, out);
        };
        floorRun();  // warm the cache
        Measure floor = floorRun();
        std::printf("%-18s %7u %10.1f %10.2f %7.2f %9ld\n", "floor (read all)", size, floor.seconds * 1e3,
                    floor.seconds * 1e6 / size, 1.0, floor.peakKiB);
        auto outputSize = [&out] {
            struct stat st {};
            return stat(out.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0LL;
        };
        for (const Mode& mode : modes) {
            std::string change = dir + "/USRDEF.CHG";
            if (mode.changeFile) {
                std::string copy = "cp '" + dir + "/CHANGES.TXT' '" + change + "'";
                if (std::system(copy.c_str()) != 0) return 1;
            }
            std::vector<std::string> args = {program};
            args.insert(args.end(), mode.args.begin(), mode.args.end());
            // Every mode meets a network at rest on the disk, as a real one is: a mode that
            // syncs (the undo file) must not pay for the writeback of the network's making or
            // of the mode before.
            sync();
            Measure m = Run(dir, args, *mode.keys ? keys : none, out);
            if (mode.changeFile) unlink(change.c_str());
            // Beside the reading floor, the floor of reading everything and writing as much
            // output as the mode wrote.
            long long written = outputSize();
            Measure withOutput = Run(dir, {bench, "--read-write-floor", std::to_string(written)}, none, out);
            std::printf("%-18s %7u %10.1f %10.2f %7.2f %9ld %9lld %8.2f\n", mode.name, size, m.seconds * 1e3,
                        m.seconds * 1e6 / size, m.seconds / floor.seconds, m.peakKiB, written / 1024,
                        m.seconds / withOutput.seconds);
        }
        RemoveTree(dir);
    }
    return 0;
}
