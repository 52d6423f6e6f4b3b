// Small helpers shared by the PU and GU tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/scripted_server.h"
#include "support/wire.h"
#include "zave/devices.h"

namespace devtest {

using ztest::Get;
using ztest::Post;
using ztest::Coded;
using ztest::Set;
using ztest::Text;
using ztest::PaddedReply;
using ztest::CopiedReply;

using Call = std::function<int32_t(ZaveHandle)>;

// A fixed field filled to its last byte, with no NUL in it.
template <std::size_t N>
void Fill(char (&field)[N], char c) {
    std::memset(field, c, N);
}

template <std::size_t N>
bool AllZero(const char (&field)[N]) {
    for (char c : field)
        if (c != 0) return false;
    return true;
}

// The caller's array before a list query: every byte kSentinel.
constexpr unsigned char kSentinel = 0x5A;
template <class Record>
std::vector<Record> Sentinels(std::size_t n) {
    std::vector<Record> list(n);
    std::memset(static_cast<void*>(list.data()), kSentinel, n * sizeof(Record));
    return list;
}
template <class Record>
bool Untouched(const Record& record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
        if (bytes[i] != kSentinel) return false;
    return true;
}

// A list record element `name` with the attributes `base`, `changes` applied: a changed value,
// or kLeave to leave the attribute out.
using Attrs = std::vector<std::pair<std::string, std::string>>;
inline const std::string kLeave = "\x01";
inline std::string Element(const std::string& name, const Attrs& base, const Attrs& changes) {
    std::string xml = "<" + name;
    for (const auto& [key, value] : base) {
        std::string v = value;
        bool leave = false;
        for (const auto& [ck, cv] : changes)
            if (ck == key) {
                if (cv == kLeave)
                    leave = true;
                else
                    v = cv;
            }
        if (!leave) xml += " " + key + "=\"" + v + "\"";
    }
    return xml + "/>";
}

}  // namespace devtest
