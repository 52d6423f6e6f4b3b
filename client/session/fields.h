// The caller's fixed text fields: read never past their width, written cut to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace zave {

// A caller's fixed field as text, never read past the field's width.
template <std::size_t N>
std::string Field(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Copies `text` into a fixed field, cut to the width with a NUL; the rest is zeroed.
template <std::size_t N>
void CopyToField(char (&field)[N], std::string_view text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

// The word "NULL", which many operations treat like an empty value.
inline bool IsNullWord(const char* text) { return text != nullptr && std::strcmp(text, "NULL") == 0; }
inline bool IsNullWord(std::string_view text) { return text == "NULL"; }
// Empty, "NULL", or a null text.
inline bool EmptyOrNullWord(const char* text) { return text == nullptr || *text == '\0' || IsNullWord(text); }

}  // namespace zave
