// The sorted setup-file listing, scanned in batches.
#include "platform/setup_files.h"

#include <algorithm>
#include <string>

#include "text/text.h"

namespace usrdef::platform {

namespace {
constexpr std::string_view kExtension = ".SET";
}  // namespace

// Ten bytes a name: what the batch's size in memory is reckoned with.
static_assert(sizeof(CompactName) == 10);

std::optional<CompactName> CompactName::Of(std::string_view stored) {
    if (stored.size() <= kExtension.size() || stored.size() > kMaxBase + kExtension.size()) return std::nullopt;
    const std::size_t length = stored.size() - kExtension.size();
    CompactName compact;
    compact.base_.fill('.');
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        const char upper = text::UpperAscii(c);
        if (i < length) {
            if (upper == '.') return std::nullopt;
            compact.base_[i] = upper;
        } else if (upper != kExtension[i - length]) {
            return std::nullopt;
        }
        // The extension's dot is no letter: its bit is never set.
        const std::size_t bit = i < length ? i : kMaxBase + (i - length - 1);
        if (c != upper) compact.lowerCase_ = static_cast<std::uint16_t>(compact.lowerCase_ | (1u << bit));
    }
    return compact;
}

SetupFileName CompactName::name() const {
    const std::string_view base = key().substr(0, key().find('.'));
    SetupFileName name;
    name.upper.reserve(base.size() + kExtension.size());
    name.upper.append(base).append(kExtension);
    name.stored = name.upper;
    for (std::size_t i = 0; i < name.stored.size(); ++i) {
        const std::size_t bit = i < base.size() ? i : kMaxBase + (i - base.size() - 1);
        if (i != base.size() && (lowerCase_ & (1u << bit)))
            name.stored[i] = static_cast<char>(name.stored[i] - 'A' + 'a');
    }
    return name;
}

bool CompactName::operator<(const CompactName& other) const {
    const int order = key().compare(other.key());
    if (order != 0) return order < 0;
    // Of two names that upper-case alike, the one with an upper-case letter where the other
    // has a lower-case one comes first in byte order: the larger mask, read from the first
    // byte that differs.
    const std::uint16_t differ = lowerCase_ ^ other.lowerCase_;
    if (differ == 0) return false;
    const std::uint16_t first = static_cast<std::uint16_t>(differ & (~differ + 1u));
    return (other.lowerCase_ & first) != 0;
}

bool isSetupFileName(std::string_view name) {
    return name.size() > 4 && name.front() != '.' && text::UpperCased(name.substr(name.size() - 4)) == ".SET" &&
           isPlainDosName(name);
}

void SortedSetupFiles::fill() {
    names_.clear();
    at_ = 0;
    // A max-heap of the smallest names after the last one handed on.
    std::size_t seen = 0;
    if (names_.capacity() == 0) names_.reserve(batch_);
    scan_([&](std::string_view stored) {
        const std::optional<CompactName> compact = CompactName::Of(stored);
        if (!compact) return;
        // Names this batch would not keep are passed over before they are looked at closely.
        if (last_ && compact->key() <= last_->key()) return;
        const bool full = names_.size() == batch_;
        if (full && !(*compact < names_.front()) && seen > batch_) return;
        if (!isSetupFileName(stored)) return;
        ++seen;
        if (names_.size() < batch_) {
            names_.push_back(*compact);
            std::push_heap(names_.begin(), names_.end());
        } else if (*compact < names_.front()) {
            std::pop_heap(names_.begin(), names_.end());
            names_.back() = *compact;
            std::push_heap(names_.begin(), names_.end());
        }
    });
    complete_ = seen <= batch_;
    std::sort_heap(names_.begin(), names_.end());
    // Of names that upper-case alike, the first in stored byte order stands for them all.
    names_.erase(std::unique(names_.begin(), names_.end(),
                             [](const CompactName& a, const CompactName& b) { return a.key() == b.key(); }),
                 names_.end());
}

std::optional<SetupFileName> SortedSetupFiles::next() {
    if (at_ == names_.size()) {
        if (complete_) return std::nullopt;
        fill();
        if (names_.empty()) return std::nullopt;
    }
    last_ = names_[at_++];
    return last_->name();
}

}  // namespace usrdef::platform
