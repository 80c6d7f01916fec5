// The listing of the directory's setup files, scanned in batches, and what is passed over.
#include "store/listing.h"

#include <algorithm>
#include <string>

#include "text/text.h"

namespace usrdef::store {

namespace {

constexpr std::string_view kExtension = ".SET";

// A byte DOS accepts in the base or the extension of a name.  Bytes from 0x80 up are the
// code page's letters and are allowed.
bool IsDosNameByte(unsigned char c) {
    if (c < 0x20 || c == 0x7F) {
        return false;
    }
    constexpr std::string_view kForbidden = " \"*+,./:;<=>?[\\]|";
    return kForbidden.find(static_cast<char>(c)) == std::string_view::npos;
}

bool IsDosNamePart(std::string_view part, std::size_t maxLength) {
    if (part.empty() || part.size() > maxLength) {
        return false;
    }
    for (const char c : part) {
        if (!IsDosNameByte(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

bool EndsInSet(std::string_view name) {
    return name.size() > kExtension.size() &&
           text::UpperCased(name.substr(name.size() - kExtension.size())) == kExtension;
}

}  // namespace

bool IsPlainDosName(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return IsDosNamePart(name, 8);
    }
    return IsDosNamePart(name.substr(0, dot), 8) && IsDosNamePart(name.substr(dot + 1), 3);
}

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

platform::SetupFileName CompactName::name() const {
    const std::string_view base = key().substr(0, key().find('.'));
    platform::SetupFileName name;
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

bool IsSetupFileName(std::string_view name) {
    return name.size() > 4 && name.front() != '.' && text::UpperCased(name.substr(name.size() - 4)) == ".SET" &&
           IsPlainDosName(name);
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
        if (!IsSetupFileName(stored)) return;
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

std::optional<platform::SetupFileName> SortedSetupFiles::next() {
    if (at_ == names_.size()) {
        if (complete_) return std::nullopt;
        fill();
        if (names_.empty()) return std::nullopt;
    }
    last_ = names_[at_++];
    return last_->name();
}

std::unique_ptr<SetupFileList> SetupFiles(platform::Directory& directory) {
    return std::make_unique<SortedSetupFiles>([&directory](const std::function<void(std::string_view)>& visit) {
        directory.entries([&visit](const platform::Entry& entry) {
            // The name is looked at first: the kind is asked of the system only where the
            // listing does not say.
            if (IsSetupFileName(entry.name()) && entry.kind() == platform::EntryKind::Regular) visit(entry.name());
        });
    });
}

std::vector<PassedOverEntry> PassedOver(platform::Directory& directory) {
    std::vector<PassedOverEntry> passed;
    directory.entries([&passed](const platform::Entry& entry) {
        const std::string_view name = entry.name();
        if (name.empty() || name.front() == '.' || !EndsInSet(name)) return;
        const char* why = nullptr;
        bool isDirectory = false;
        if (!IsPlainDosName(name)) {
            why = kNotPlainName;
        } else {
            switch (entry.kind()) {
                case platform::EntryKind::Regular:
                case platform::EntryKind::Unknown:  // gone since the listing
                    break;
                case platform::EntryKind::SymbolicLink: why = kSymbolicLink; break;
                case platform::EntryKind::Directory:
                    why = kNotRegularFile;
                    isDirectory = true;
                    break;
                case platform::EntryKind::Other: why = kNotRegularFile; break;
            }
        }
        if (why != nullptr) passed.push_back({std::string(name), why, isDirectory});
    });
    std::sort(passed.begin(), passed.end(), [](const PassedOverEntry& a, const PassedOverEntry& b) {
        const std::string upperA = text::UpperCased(a.stored);
        const std::string upperB = text::UpperCased(b.stored);
        return upperA != upperB ? upperA < upperB : a.stored < b.stored;
    });
    return passed;
}

std::optional<std::string> FindFixed(platform::Directory& directory, std::string_view upperName) {
    std::optional<std::string> found;
    directory.entries([&](const platform::Entry& entry) {
        const std::string_view name = entry.name();
        if (name.size() == upperName.size() && text::UpperCased(name) == upperName && (!found || name < *found))
            found = std::string(name);
    });
    return found;
}

}  // namespace usrdef::store
