// Small in-place operations on 8-bit strings, used to clean change-file fields and to
// normalise queue names.  Comparisons are byte-wise and case-sensitive; whitespace is space,
// tab, line feed, vertical tab, form feed and carriage return, and never a byte of 0x80 or
// above.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace usrdef::text {

bool IsWhitespace(char c);

// True when text is empty or holds whitespace only.
bool IsBlank(std::string_view text);

// Removes leading (trailing) whitespace; returns text.
std::string& TrimLeading(std::string& text);
std::string& TrimTrailing(std::string& text);

// The position of the first occurrence of pattern in text.  Only positions before the end of
// text are tried, so an empty pattern is found at 0 in a non-empty text and not in an empty one.
std::optional<std::size_t> FindSubstring(std::string_view pattern, std::string_view text);

// Removes the first occurrence of pattern; returns &text, or null when pattern does not occur.
std::string* DeleteSubstring(std::string_view pattern, std::string& text);

// Inserts insertion before the character at index (index == size appends); returns text.
std::string& InsertString(std::string_view insertion, std::string& text, std::size_t index);

// Replaces the first occurrence of oldText by newText; returns &text, or null when oldText does
// not occur.
std::string* ReplaceFirst(std::string& text, std::string_view oldText, std::string_view newText);

// Replaces occurrences of oldText (not empty) by newText, each search starting where the
// previous one started plus the length of newText; returns &text when at least one
// replacement was made, else null.
std::string* ReplaceAll(std::string& text, std::string_view oldText, std::string_view newText);

}  // namespace usrdef::text
