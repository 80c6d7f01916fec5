// A fresh private directory for one test (mkdtemp, mode 0700), removed with everything in it
// when the object goes out of scope, and small helpers to put files into it and read them back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/setup_bytes.h"

namespace usrdef::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The full path of an entry of the directory.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::string& bytes, mode_t mode = 0644) const;
    void write(const std::string& name, const Bytes& bytes, mode_t mode = 0644) const;
    // The whole file, or none when it cannot be read.
    std::optional<std::string> read(const std::string& name) const;
    std::optional<Bytes> readBytes(const std::string& name) const;
    bool exists(const std::string& name) const;  // without following a link
    void mkdir(const std::string& name) const;
    void symlink(const std::string& target, const std::string& name) const;
    void chmod(const std::string& name, mode_t mode) const;
    // The names of the directory's entries, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

}  // namespace usrdef::testing
