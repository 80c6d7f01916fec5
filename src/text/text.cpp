// Text utilities.
#include "text/text.h"

namespace usrdef::text {

bool IsWhitespace(char c) {
    switch (static_cast<unsigned char>(c)) {
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': return true;
        default: return false;
    }
}

bool IsBlank(std::string_view text) {
    for (char c : text)
        if (!IsWhitespace(c)) return false;
    return true;
}

std::string& TrimLeading(std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && IsWhitespace(text[first])) ++first;
    text.erase(0, first);
    return text;
}

std::string& TrimTrailing(std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && IsWhitespace(text[end - 1])) --end;
    text.resize(end);
    return text;
}

std::optional<std::size_t> FindSubstring(std::string_view pattern, std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at)
        if (text.substr(at, pattern.size()) == pattern) return at;
    return std::nullopt;
}

std::string* DeleteSubstring(std::string_view pattern, std::string& text) {
    std::optional<std::size_t> at = FindSubstring(pattern, text);
    if (!at) return nullptr;
    text.erase(*at, pattern.size());
    return &text;
}

std::string& InsertString(std::string_view insertion, std::string& text, std::size_t index) {
    text.insert(index, insertion);
    return text;
}

std::string* ReplaceFirst(std::string& text, std::string_view oldText, std::string_view newText) {
    std::optional<std::size_t> at = FindSubstring(oldText, text);
    if (!at) return nullptr;
    DeleteSubstring(oldText, text);
    InsertString(newText, text, *at);
    return &text;
}

std::string* ReplaceAll(std::string& text, std::string_view oldText, std::string_view newText) {
    if (oldText.empty()) return nullptr;
    std::size_t start = 0;
    int replaced = 0;
    for (;;) {
        std::string rest = text.substr(start);
        if (!ReplaceFirst(rest, oldText, newText)) break;
        text.replace(start, std::string::npos, rest);
        start += newText.size();
        ++replaced;
    }
    return replaced > 0 ? &text : nullptr;
}

}  // namespace usrdef::text
