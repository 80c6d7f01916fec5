// A growable run of text bytes that are not filled before they are written: the report writes
// megabytes of text, and a std::string would zero every byte before the text overwrites it.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "text/text.h"

namespace usrdef::text {

class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer& other) { *this = other; }
    Buffer(Buffer&& other) noexcept { *this = std::move(other); }
    Buffer& operator=(const Buffer& other);
    Buffer& operator=(Buffer&& other) noexcept;

    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data_.get(), size_}; }
    void reserve(std::size_t capacity);
    // Room for `more` bytes at the end, which the caller writes: where they begin.
    char* extend(std::size_t more) {
        if (capacity_ - size_ < more) grow(more);
        char* at = data_.get() + size_;
        size_ += more;
        return at;
    }
    void append(std::string_view text) { CopyShort(extend(text.size()), text); }
    // Drops every byte from size on.
    void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }
    void clear() { size_ = 0; }

private:
    void grow(std::size_t more);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace usrdef::text
