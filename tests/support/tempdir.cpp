// Temporary test directories.
#include "support/tempdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace usrdef::testing {

namespace {

// Takes the reason from errno, so it has to be called right after the failing call, before another
// library call can overwrite it.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the directory would be made under the root.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/usrdef-e2e-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp " + pattern);
    // The canonical path, so that paths the program shows compare equal to ours.
    path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
    // Errors are collected and dropped, because an exception leaving a destructor would end the
    // test program.
    std::error_code ignored;
    // Entries a test made unreadable or unsearchable must not keep the directory alive.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are left out because permissions follows them and would change a target outside
        // this directory. The bits are added before increment descends, so a locked directory can
        // still be entered.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes, mode_t mode) const {
    std::string full = file(name);
    {
        // The inner block closes the stream, so the bytes are flushed before the mode changes.
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        if (!out) Fail("create " + full);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) Fail("write " + full);
    }
    // An explicit chmod gives exactly the requested mode, whatever the umask, and also when the
    // file existed before.
    if (::chmod(full.c_str(), mode) != 0) Fail("chmod " + full);
}

void TempDir::write(const std::string& name, const Bytes& bytes, mode_t mode) const {
    write(name, std::string(bytes.begin(), bytes.end()), mode);
}

std::optional<std::string> TempDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    // None means the file could not be opened; an empty file gives an empty string.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<Bytes> TempDir::readBytes(const std::string& name) const {
    std::optional<std::string> text = read(name);
    if (!text) return std::nullopt;
    return Bytes(text->begin(), text->end());
}

bool TempDir::exists(const std::string& name) const {
    struct stat info;
    // lstat looks at the link itself, so a dangling link exists too.
    return lstat(file(name).c_str(), &info) == 0;
}

void TempDir::mkdir(const std::string& name) const {
    if (::mkdir(file(name).c_str(), 0755) != 0) Fail("mkdir " + file(name));
}

void TempDir::symlink(const std::string& target, const std::string& name) const {
    // The target is stored as given; only the link's own name is placed under this directory.
    if (::symlink(target.c_str(), file(name).c_str()) != 0) Fail("symlink " + file(name));
}

void TempDir::chmod(const std::string& name, mode_t mode) const {
    if (::chmod(file(name).c_str(), mode) != 0) Fail("chmod " + file(name));
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace usrdef::testing
