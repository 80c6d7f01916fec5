// Times every mode of the program on generated networks of setup files, each beside its own
// floor: a process that does the file work the mode cannot avoid and nothing else.  It reads
// every setup file once, whole, writes the bytes the mode wrote at the positions it wrote them
// (the Default Printer records, the marks, the renamed fields) after the undo records of those
// writes are appended to a journal and synced in the program's batches, writes a datafile of
// the mode's size and syncs it, reads the datafile or change file the mode reads, runs the same
// network setup program, and writes as many bytes of output to the same kind of output.
//
//     usrdef_bench [--files N]... [--runs R] [--program PATH]   (default: 100 1000 10000, 3 runs,
//                                                              the usrdef beside this program)
//     usrdef_bench PROGRAM [SIZE...]                            the same, the older way
//     usrdef_bench --check [--runs R] [--program PATH]          the scale check of the test command
//     usrdef_bench --make SIZE                                  writes one network, prints its directory
//
// Every run makes a fresh network.  Each mode runs as its own process, its output into a pipe
// that the benchmark drains (the report also into /dev/null); the figures are the median
// wall-clock time and its ratio to the floor of the same run, with the spread of the runs,
// and the largest peak resident memory of the process.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <unordered_map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/datafile.h"
#include "bench/network.h"
#include "format/records.h"
#include "format/undo.h"
#include "format/walk.h"
#include "ops/change.h"
#include "ops/collect.h"
#include "ops/restore.h"

extern char** environ;

namespace {

using namespace usrdef::format;
namespace ops = usrdef::ops;
using usrdef::bench::Bytes;
using usrdef::bench::PutText;
using usrdef::bench::SetupFile;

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

Bytes ReadAll(const std::string& path) {
    Bytes bytes;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    struct stat st {};
    fstat(fd, &st);
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    close(fd);
    return bytes;
}

// The setup files of a directory, in directory order (the benchmark names them in upper case).
std::vector<std::string> SetupFileNames(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".SET") names.push_back(name);
    }
    closedir(d);
    return names;
}

// What the stand-in network setup program does to a user's file: the master's default printer
// replaces the user's.  Returns the position of the Default Printer record it changed, or 0.
std::uint32_t ReplaceDefault(Bytes& image) {
    std::uint32_t at = 0;
    PrefixVisitor visitor;
    visitor.descriptor = [&](const PacketDescriptor& d, std::uint32_t, std::uint32_t) {
        if (d.PacketType != packet::kDefaultPrinter || d.Offset + kDefaultPrinterSize > image.size())
            return Visit::Continue;
        at = d.Offset;
        std::fill_n(image.begin() + at + field::Name.offset, field::Name.width, 0);
        PutText(image, at, field::Name, "Master printer");
        return Visit::Stop;
    };
    ScanPrefix(image, visitor, {});
    return at;
}

// The stand-in NWPSETUP: replaces every user's default printer in the current directory.  It
// keeps no list of names, so that its memory, which counts as Full's, stays small.
int StandInNwpSetup() {
    DIR* dir = opendir(".");
    while (struct dirent* entry = readdir(dir)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length < 5 || std::strcmp(entry->d_name + length - 4, ".SET") != 0) continue;
        Bytes image = ReadAll(entry->d_name);
        std::uint32_t at = ReplaceDefault(image);
        if (at == 0) continue;
        int fd = open(entry->d_name, O_WRONLY);
        if (fd < 0 ||
            pwrite(fd, image.data() + at, kDefaultPrinterSize, at) != static_cast<ssize_t>(kDefaultPrinterSize))
            return 1;
        close(fd);
    }
    closedir(dir);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The floor of a mode, as the benchmark computes it and the floor process carries it out.

struct Access {
    char name[13];
    // 1: the bytes at position are written; 0: read back (a check); kUndoRecord: the file's undo
    // record, of `length` bytes, goes into the journal before the file's writes.
    std::uint8_t write;
    std::uint32_t position;
    std::uint32_t length;
};
constexpr std::uint8_t kUndoRecord = 2;

// The program's batches of undo records: one sync for this many files, or sooner for this many
// bytes of records, before the batch's files are written.
constexpr std::size_t kUndoBatchFiles = 128;
constexpr std::size_t kUndoBatchBytes = 16 * 1024 * 1024;

struct Floor {
    long long output = 0;          // bytes of output the mode wrote
    bool update = false;           // setup files opened for reading and writing
    std::string readFirst;         // a file the mode reads whole before the setup files
    long long datafileBytes = -1;  // a new datafile of this size, written, synced and put in place
    bool runNwpSetup = false;      // then ./NWPSETUP runs, the datafile is read, and the setup
                                   // files are read again for the accesses
    std::vector<Access> accesses;  // in the setup files, at the mode's positions, and their
                                   // undo records
};

// The accesses of the edits a mode makes to the file whose bytes are image, after the file's
// undo record (a file with no write has none).
void AddEdits(Floor& floor, const std::string& name, const std::vector<Edit>& edits, const Bytes& image) {
    std::vector<PlannedWrite> writes;
    for (const Edit& edit : edits)
        if (edit.kind != Edit::Kind::Check) writes.push_back({edit.position, edit.bytes});
    if (!writes.empty()) {
        std::vector<std::uint8_t> record;
        AppendUndoRecord(record, name, image, writes);
        Access access{};
        std::snprintf(access.name, sizeof access.name, "%s", name.c_str());
        access.write = kUndoRecord;
        access.length = static_cast<std::uint32_t>(record.size());
        floor.accesses.push_back(access);
    }
    for (const Edit& edit : edits) {
        Access access{};
        std::snprintf(access.name, sizeof access.name, "%s", name.c_str());
        access.write = edit.kind != Edit::Kind::Check;
        access.position = edit.position;
        access.length = static_cast<std::uint32_t>(edit.bytes.size());
        floor.accesses.push_back(access);
    }
}

void SaveFloor(const Floor& floor, const std::string& path) {
    char header[256];
    int length = std::snprintf(header, sizeof header, "%lld %d %lld %d %zu %s\n", floor.output, floor.update,
                               floor.datafileBytes, floor.runNwpSetup, floor.accesses.size(),
                               floor.readFirst.empty() ? "-" : floor.readFirst.c_str());
    std::string bytes(header, static_cast<std::size_t>(length));
    bytes.append(reinterpret_cast<const char*>(floor.accesses.data()), floor.accesses.size() * sizeof(Access));
    WriteFile(path, bytes.data(), bytes.size());
}

Floor LoadFloor(const std::string& path) {
    Bytes bytes = ReadAll(path);
    Floor floor;
    int update = 0, run = 0;
    std::size_t count = 0;
    char first[64] = {};
    int used = 0;
    std::string text(bytes.begin(),
                     bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 200)));
    std::sscanf(text.c_str(), "%lld %d %lld %d %zu %63s\n%n", &floor.output, &update, &floor.datafileBytes, &run,
                &count, first, &used);
    floor.update = update != 0;
    floor.runNwpSetup = run != 0;
    if (std::strcmp(first, "-") != 0) floor.readFirst = first;
    floor.accesses.resize(count);
    std::memcpy(floor.accesses.data(), bytes.data() + used, count * sizeof(Access));
    return floor;
}

void Consume(const Bytes& bytes, long long& sink) {
    for (std::size_t i = 0; i < bytes.size(); i += 4096) sink += bytes[i];
}

// The undo journal of a floor: the records of a batch appended and synced, the file put in
// place at its first sync and the directory synced, as the program's undo file.
struct FloorJournal {
    int fd = -1;
    bool placed = false;
    std::size_t bytes = 0;  // of the batch's records

    void commit(std::vector<std::uint8_t>& buffer) {
        if (bytes == 0) return;
        if (fd < 0) fd = open("FLOOR.UNT", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (buffer.size() < bytes) buffer.resize(bytes);
        if (write(fd, buffer.data(), bytes) < 0) std::perror("FLOOR.UNT");
        fsync(fd);
        if (!placed) {
            rename("FLOOR.UNT", "FLOOR.UND");
            int here = open(".", O_RDONLY | O_DIRECTORY);
            fsync(here);
            close(here);
            placed = true;
        }
        bytes = 0;
    }
    ~FloorJournal() {
        if (fd >= 0) close(fd);
        unlink(placed ? "FLOOR.UND" : "FLOOR.UNT");
    }
};

// A file of a batch: open until the batch's records are synced, then written.
struct FloorFile {
    int fd;
    const std::vector<const Access*>* work;
    std::vector<std::uint8_t> bytes;  // the bytes of its writes, in order
    std::size_t size;
};

void DoAccesses(const FloorFile& file, long long& sink) {
    std::uint8_t check[512];
    std::size_t at = 0;
    for (const Access* access : *file.work) {
        if (access->write == kUndoRecord || access->position + access->length > file.size) continue;
        if (access->write) {
            // The file's own bytes: the same write as the mode's, and the network stays as it is.
            if (pwrite(file.fd, file.bytes.data() + at, access->length, access->position) < 0) sink = -1;
            at += access->length;
        } else {
            if (pread(file.fd, check, std::min<std::size_t>(access->length, sizeof check), access->position) < 0)
                sink = -1;
        }
    }
}

// Reads every setup file whole and does the given accesses in it; where they hold undo records,
// the files wait in batches until the batch's records are synced, as in the program.
void FloorPass(const Floor& floor, const std::unordered_map<std::string, std::vector<const Access*>>& byFile,
               std::vector<std::uint8_t>& buffer, long long& sink) {
    const bool journaled = std::any_of(floor.accesses.begin(), floor.accesses.end(),
                                       [](const Access& access) { return access.write == kUndoRecord; });
    FloorJournal journal;
    std::vector<FloorFile> batch;
    std::size_t batchFiles = 0;
    std::vector<std::uint8_t> records;
    const auto finishBatch = [&] {
        journal.commit(records);
        for (const FloorFile& file : batch) {
            DoAccesses(file, sink);
            close(file.fd);
        }
        batch.clear();
        batchFiles = 0;
    };
    DIR* dir = opendir(".");
    while (struct dirent* entry = readdir(dir)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length < 5 || std::strcmp(entry->d_name + length - 4, ".SET") != 0) continue;
        int fd = open(entry->d_name, (floor.update ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        fstat(fd, &st);
        const auto size = static_cast<std::size_t>(st.st_size);
        if (buffer.size() < size) buffer.resize(size);
        std::size_t got = 0;
        while (got < size) {
            ssize_t n = pread(fd, buffer.data() + got, size - got, static_cast<off_t>(got));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        sink += buffer[0];
        auto work = byFile.find(entry->d_name);
        if (work == byFile.end()) {
            close(fd);
            ++batchFiles;
        } else if (!journaled) {
            DoAccesses(FloorFile{fd, &work->second,
                                 Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got)), got},
                       sink);
            close(fd);
        } else {
            FloorFile file{fd, &work->second, {}, got};
            for (const Access* access : work->second) {
                if (access->write == kUndoRecord) journal.bytes += access->length;
                if (access->write == 1 && access->position + access->length <= got)
                    file.bytes.insert(file.bytes.end(), buffer.begin() + access->position,
                                      buffer.begin() + access->position + access->length);
            }
            batch.push_back(std::move(file));
            ++batchFiles;
        }
        if (journaled && (batchFiles >= kUndoBatchFiles || journal.bytes >= kUndoBatchBytes)) finishBatch();
    }
    closedir(dir);
    finishBatch();
}

void WriteDatafile(long long bytes, std::vector<std::uint8_t>& buffer) {
    int fd = open("FLOOR.TMP", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    for (long long left = bytes; left > 0;) {
        const auto piece = static_cast<std::size_t>(std::min<long long>(left, 64 * 1024));
        if (buffer.size() < piece) buffer.resize(piece);
        if (write(fd, buffer.data(), piece) < 0) break;
        left -= static_cast<long long>(piece);
    }
    fsync(fd);
    close(fd);
    rename("FLOOR.TMP", "FLOOR.DAT");
    int here = open(".", O_RDONLY | O_DIRECTORY);
    fsync(here);
    close(here);
}

void RunNwpSetup() {
    char program[] = "./NWPSETUP";
    char* argv[] = {program, nullptr};
    pid_t pid;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
}

// The floor process: what the plan at path says, then its output.
int CarryOutFloor(const std::string& path) {
    const Floor floor = LoadFloor(path);
    std::unordered_map<std::string, std::vector<const Access*>> byFile;
    for (const Access& access : floor.accesses) byFile[access.name].push_back(&access);
    std::vector<std::uint8_t> buffer(1 << 16);
    long long sink = 0;
    if (!floor.readFirst.empty()) Consume(ReadAll(floor.readFirst), sink);
    static const std::unordered_map<std::string, std::vector<const Access*>> kNone;
    FloorPass(floor, floor.runNwpSetup ? kNone : byFile, buffer, sink);
    if (floor.datafileBytes >= 0) WriteDatafile(floor.datafileBytes, buffer);
    if (floor.runNwpSetup) {
        RunNwpSetup();
        Consume(ReadAll("FLOOR.DAT"), sink);
        FloorPass(floor, byFile, buffer, sink);
    }
    unlink("FLOOR.DAT");
    std::fill(buffer.begin(), buffer.end(), 'x');
    for (long long left = floor.output; left > 0; left -= static_cast<long long>(buffer.size()))
        if (write(1, buffer.data(),
                  static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(buffer.size())))) < 0)
            return 1;
    std::fprintf(stderr, "%lld\n", sink);
    return 0;
}

// The floors of the modes, from the network as the mode will find it.
Floor ReadingFloor() { return {}; }

Floor CollectFloor(const std::string& dir) {
    Floor floor;
    floor.update = true;
    long long records = 0;
    for (const std::string& name : SetupFileNames(dir))
        if (ops::Collect(ReadAll(dir + "/" + name), name, false).record) ++records;
    floor.datafileBytes = records * static_cast<long long>(kDatafileRecordSize);
    return floor;
}

Floor RestoreFloor(const std::string& dir) {
    Floor floor;
    floor.update = true;
    floor.readFirst = kDatafileName;
    const Bytes datafile = ReadAll(dir + "/" + kDatafileName);
    for (std::size_t at = 0; at + kDatafileRecordSize <= datafile.size(); at += kDatafileRecordSize) {
        const DatafileRecord record =
            DecodeDatafileRecord(std::span(datafile).subspan(at).first<kDatafileRecordSize>());
        const std::string name(record.fileName().value_or(""));
        Bytes image = ReadAll(dir + "/" + name);
        const std::vector<Edit> edits = ops::Restore(image, name, record.printer).write;
        AddEdits(floor, name, edits, image);
    }
    return floor;
}

Floor ChangeFloor(const std::string& dir) {
    Floor floor;
    floor.update = true;
    floor.readFirst = ops::kChangeFileName;
    const Bytes content = ReadAll(dir + "/" + ops::kChangeFileName);
    const std::vector<ops::ChangeLine> lines =
        ops::ParseChangeFile(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
    for (const std::string& name : SetupFileNames(dir)) {
        const Bytes image = ReadAll(dir + "/" + name);
        AddEdits(floor, name, ops::ChangePass(image, name, lines).write, image);
    }
    return floor;
}

// Full: the collection, the stand-in NWPSETUP's change, then the restore of what was collected.
Floor FullFloor(const std::string& dir) {
    Floor floor;
    floor.update = true;
    floor.runNwpSetup = true;
    long long records = 0;
    for (const std::string& name : SetupFileNames(dir)) {
        Bytes image = ReadAll(dir + "/" + name);
        std::optional<DatafileRecord> record = ops::Collect(image, name, false).record;
        if (!record) continue;
        ++records;
        ReplaceDefault(image);
        const std::vector<Edit> edits = ops::Restore(image, name, record->printer).write;
        AddEdits(floor, name, edits, image);
    }
    floor.datafileBytes = records * static_cast<long long>(kDatafileRecordSize);
    return floor;
}

// ---------------------------------------------------------------------------------------------
// Running and measuring.

struct Measure {
    double seconds = 0;
    long peakKiB = 0;
    long long output = 0;  // bytes written into the pipe
};

enum class Output { Pipe, DevNull };

// The launcher: runs PROGRAM ARGS... as its child and writes the child's wall-clock seconds and
// peak resident memory into RESULT.  The benchmark itself grows with its plans, and a child it
// started directly would count the benchmark's memory as its own until its exec; the launcher
// is a fresh, small process.
int Launch(int argc, char** argv) {
    const char* result = argv[2];
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%.9f %ld\n", seconds, usage.ru_maxrss);
    WriteFile(result, line, static_cast<std::size_t>(length));
    (void)argc;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs args in dir (through the launcher) with standard input from `input` and standard output
// into a pipe that this process drains, or into /dev/null.
Measure Run(const std::string& dir, std::vector<std::string> args, const std::string& input, Output output) {
    static const std::string bench = [] {
        char* self = realpath("/proc/self/exe", nullptr);
        std::string path = self;
        std::free(self);
        return path;
    }();
    const std::string result = dir + "/LAUNCH.OUT";
    args.insert(args.begin(), {bench, "--launch", result});
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    if (output == Output::Pipe) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) std::exit(1);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    char* here = get_current_dir_name();
    std::string cwd = here;
    std::free(here);
    if (chdir(dir.c_str()) != 0) std::exit(1);
    Measure measure;
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    if (output == Output::Pipe) {
        close(pipeFds[1]);
        std::vector<char> buffer(1 << 16);
        for (ssize_t got; (got = read(pipeFds[0], buffer.data(), buffer.size())) > 0;) measure.output += got;
        close(pipeFds[0]);
    }
    int status;
    waitpid(pid, &status, 0);
    if (chdir(cwd.c_str()) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    const Bytes line = ReadAll(result);
    std::sscanf(std::string(line.begin(), line.end()).c_str(), "%lf %ld", &measure.seconds, &measure.peakKiB);
    unlink(result.c_str());
    return measure;
}

struct Row {
    std::string mode;
    std::vector<double> seconds, ratios;
    std::vector<long> peaks;
    long long output = 0;
    std::size_t writes = 0;  // writes into setup files, as the floor does them
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Every mode and its floor on `runs` fresh networks of `size` setup files, in the order run.
std::vector<Row> MeasureModes(const std::string& bench, const std::string& program, unsigned size, int runs) {
    std::map<int, Row> rows;
    for (int run = 0; run < runs; ++run) {
        const std::string dir = MakeNetwork(size);
        const std::string keys = dir + "/KEYS", none = dir + "/NONE", plan = dir + "/FLOOR.PLAN";
        WriteFile(keys, "P", 1);
        WriteFile(none, "", 0);
        const std::string standIn = "#!/bin/sh\nexec '" + bench + "' --nwpsetup\n";
        WriteFile(dir + "/NWPSETUP", standIn.data(), standIn.size());
        chmod((dir + "/NWPSETUP").c_str(), 0755);
        Run(dir, {bench, "--floor", "/dev/null"}, none, Output::DevNull);  // warm the cache

        int order = 0;
        // Runs a mode and then its floor, with the mode's output.
        auto measure = [&](const char* name, std::vector<std::string> args, bool withKeys, Floor floor, Output output,
                           long long knownOutput = -1) {
            args.insert(args.begin(), program);
            // Every mode and floor meets a network at rest on the disk, as a real one is: one
            // that syncs (the undo file, the datafile) must not pay for the writeback of the
            // network's making or of the run before.
            sync();
            const Measure m = Run(dir, args, withKeys ? keys : none, output);
            floor.output = knownOutput >= 0 ? knownOutput : m.output;
            SaveFloor(floor, plan);
            sync();
            const Measure f = Run(dir, {bench, "--floor", plan}, none, output);
            Row& row = rows[order++];
            row.mode = name;
            row.seconds.push_back(m.seconds);
            row.ratios.push_back(m.seconds / f.seconds);
            row.peaks.push_back(m.peakKiB);
            row.output = floor.output;
            row.writes = static_cast<std::size_t>(std::count_if(floor.accesses.begin(), floor.accesses.end(),
                                                                [](const Access& a) { return a.write == 1; }));
            return m;
        };
        measure("collect", {"-c"}, false, CollectFloor(dir), Output::Pipe);
        {  // what the restore restores from
            char* here = get_current_dir_name();
            if (chdir(dir.c_str()) != 0 || StandInNwpSetup() != 0 || chdir(here) != 0) std::exit(1);
            std::free(here);
        }
        measure("set", {"-s"}, false, RestoreFloor(dir), Output::Pipe);
        const std::string change = dir + "/" + ops::kChangeFileName;
        if (std::system(("cp '" + dir + "/CHANGES.TXT' '" + change + "'").c_str()) != 0) std::exit(1);
        measure("change (50 lines)", {"-"}, true, ChangeFloor(dir), Output::Pipe);
        unlink(change.c_str());
        measure("printer query", {"-p", "Printer model 3"}, false, ReadingFloor(), Output::Pipe);
        measure("queue query", {"-q", "sys:/queues/q3"}, false, ReadingFloor(), Output::Pipe);
        measure(".PRS query", {"-v", "prn3.prs"}, false, ReadingFloor(), Output::Pipe);
        const Measure report = measure("report | pipe", {"-r"}, false, ReadingFloor(), Output::Pipe);
        measure("report > /dev/null", {"-r"}, false, ReadingFloor(), Output::DevNull, report.output);
        measure("inventory", {"-i"}, false, ReadingFloor(), Output::Pipe);
        {  // its floor also writes a file of the CSV's size, synced and renamed into place
            const std::string csv = dir + "/INVENTORY.CSV";
            Run(dir, {program, "-i", csv}, none, Output::DevNull);  // the CSV's size, for the floor
            struct stat st {};
            if (stat(csv.c_str(), &st) != 0) std::exit(1);
            Floor floor = ReadingFloor();
            floor.datafileBytes = st.st_size;
            measure("inventory + CSV", {"-i", csv}, false, floor, Output::Pipe);
            unlink(csv.c_str());
            unlink((dir + "/FLOOR.DAT").c_str());
        }
        measure("full", {"-f"}, false, FullFloor(dir), Output::Pipe);
        RemoveTree(dir);
    }
    std::vector<Row> ordered;
    for (auto& entry : rows) ordered.push_back(std::move(entry.second));
    return ordered;
}

// The check of the test command: at kCheckFiles setup files every mode within kCheckRatio of
// its floor in the best of the runs (the report into /dev/null within
// kCheckRatioWithoutOutput), and no mode's peak memory more than kCheckGrowthKiB above its
// figure at kCheckBaseFiles.  Generous on purpose: it looks for work that grows faster than
// the files (a quadratic step, a listing kept whole), not for speed on a loaded machine.
constexpr unsigned kCheckFiles = 2000;
constexpr unsigned kCheckBaseFiles = 100;
constexpr double kCheckRatio = 3.0;
// The report into /dev/null is the one row whose floor writes nothing at all: its ratio is the
// cost of making 90 bytes of text for every 40 read (about 2-3x on its own), not of growth.
constexpr double kCheckRatioWithoutOutput = 6.0;
constexpr long kCheckGrowthKiB = 512;

int ScaleCheck(const std::string& bench, const std::string& program, int runs) {
    const std::vector<Row> base = MeasureModes(bench, program, kCheckBaseFiles, runs);
    const std::vector<Row> large = MeasureModes(bench, program, kCheckFiles, runs);
    int failures = 0;
    for (std::size_t i = 0; i < large.size() && i < base.size(); ++i) {
        const Row& row = large[i];
        const double best = *std::min_element(row.ratios.begin(), row.ratios.end());
        const long basePeak = *std::min_element(base[i].peaks.begin(), base[i].peaks.end());
        const long peak = *std::min_element(row.peaks.begin(), row.peaks.end());
        const double most = row.mode == "report > /dev/null" ? kCheckRatioWithoutOutput : kCheckRatio;
        const bool ok = best < most && peak - basePeak <= kCheckGrowthKiB;
        std::printf("%-20s %u files: %.2f x floor (best of %d), peak %ld KiB (%+ld KiB against %u files)%s\n",
                    row.mode.c_str(), kCheckFiles, best, runs, peak, peak - basePeak, kCheckBaseFiles,
                    ok ? "" : "  FAILED");
        failures += !ok;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--launch") == 0) return Launch(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) return CarryOutFloor(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--nwpsetup") == 0) return StandInNwpSetup();
    if (argc == 3 && std::strcmp(argv[1], "--make") == 0) {  // a network to look at by hand
        std::printf("%s\n", MakeNetwork(static_cast<unsigned>(std::atoi(argv[2]))).c_str());
        return 0;
    }
    char* self = realpath("/proc/self/exe", nullptr);
    const std::string bench = self;
    std::free(self);
    std::string program = bench.substr(0, bench.rfind('/') + 1) + "usrdef";
    std::vector<unsigned> sizes;
    int runs = 3;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--check") {
            check = true;
            continue;
        }
        if (arg == "--files" && i + 1 < argc) {
            sizes.push_back(static_cast<unsigned>(std::atoi(argv[++i])));
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (i == 1 && arg[0] != '-') {
            program = arg;
        } else if (arg[0] != '-') {
            sizes.push_back(static_cast<unsigned>(std::atoi(arg.c_str())));
        } else {
            std::fprintf(stderr, "usage: usrdef_bench [--files N]... [--runs R] [--program PATH]\n");
            return 1;
        }
    }
    if (char* real = realpath(program.c_str(), nullptr)) {
        program = real;
        std::free(real);
    }
    if (sizes.empty()) sizes = {100, 1000, 10000};

    if (check) return ScaleCheck(bench, program, runs);
    std::printf(
        "%s, %d runs: median ms (min-max), the floor's median ms, the median ratio to the floor (min-max),\n"
        "the largest peak resident memory, the output\n\n",
        program.c_str(), runs);
    std::printf("%-20s %7s %9s %17s %9s %7s %13s %9s %10s %7s\n", "mode", "files", "ms", "(min-max)", "floor ms",
                "x floor", "(min-max)", "peak KiB", "out KiB", "writes");
    for (unsigned size : sizes) {
        const std::vector<Row> rows = MeasureModes(bench, program, size, runs);
        for (const Row& row : rows) {
            const auto [minS, maxS] = std::minmax_element(row.seconds.begin(), row.seconds.end());
            const auto [minR, maxR] = std::minmax_element(row.ratios.begin(), row.ratios.end());
            const double medianS = Median(row.seconds), medianR = Median(row.ratios);
            char spread[64], ratioSpread[64];
            std::snprintf(spread, sizeof spread, "(%.1f-%.1f)", *minS * 1e3, *maxS * 1e3);
            std::snprintf(ratioSpread, sizeof ratioSpread, "(%.2f-%.2f)", *minR, *maxR);
            std::printf("%-20s %7u %9.1f %17s %9.1f %7.2f %13s %9ld %10lld %7zu\n", row.mode.c_str(), size,
                        medianS * 1e3, spread, medianS / medianR * 1e3, medianR, ratioSpread,
                        *std::max_element(row.peaks.begin(), row.peaks.end()), row.output / 1024, row.writes);
        }
        std::fflush(stdout);
    }
    return 0;
}
