// The growable text buffer.
#include "text/buffer.h"

#include <algorithm>
#include <utility>

namespace usrdef::text {

// Manages the buffer's one heap block; the header's copy and move constructors run these
// assignments on an empty buffer.
Buffer& Buffer::operator=(const Buffer& other) {
    if (this == &other) return *this;
    // Emptied first, so that reserve does not copy old bytes that append replaces.
    size_ = 0;
    reserve(other.size_);
    append(other.view());
    return *this;
}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this == &other) return *this;
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
}

void Buffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    // Not std::make_unique, which would zero the bytes.
    std::unique_ptr<char[]> larger(new char[capacity]);
    if (size_ != 0) std::memcpy(larger.get(), data_.get(), size_);
    data_ = std::move(larger);
    capacity_ = capacity;
}

void Buffer::grow(std::size_t more) {
    constexpr std::size_t kFirstCapacity = 256;
    // With 256 bytes full, 10 more ask for max(266, 512, 256) = 512.
    reserve(std::max({size_ + more, capacity_ * 2, kFirstCapacity}));
}

}  // namespace usrdef::text
