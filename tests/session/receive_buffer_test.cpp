// The session's receive buffer is kept from one operation to the next: a reply shorter than
// the one before it must reach the caller as exactly its own bytes, never with the tail of the
// earlier reply that is still in the buffer behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/session_fixture.h"
#include "zave/devices.h"
#include "zave/domains.h"
#include "zave/door_alarms.h"
#include "zave/infoitems.h"
#include "zave/session.h"
#include "zave/users.h"

namespace {

using ztest::HttpReply;
using ztest::LoopbackSession;

constexpr unsigned char kUntouched = 0x55;
// The room of the largest reply among these exports (QueryServiceVersion): the callers' buffer.
constexpr std::size_t kLargestRoom = 819200;

// A raw-reply export: its call, and the result it gives for a reply that came whole.
struct RawExport {
    const char* name;
    std::function<int32_t(ZaveHandle, char*)> call;
    int32_t success;
};

const RawExport kRawExports[] = {
    {"QueryServiceVersion", [](ZaveHandle h, char* out) { return QN_ZAVE_QueryServiceVersion(h, "u", out); }, 1},
    {"DelePuidInfo", [](ZaveHandle h, char* out) { return QN_ZAVE_DelePuidInfo(h, "p1", "d1", out); }, 1},
    {"QueryDoorAlarmRelation",
     [](ZaveHandle h, char* out) { return QN_ZAVE_QueryDoorAlarmRelation(h, "door1", 0, out); }, 0},
    {"AddDoorAlarmRelation (upload)",
     [](ZaveHandle h, char* out) { return QN_ZAVE_AddDoorAlarmRelation(h, "<a/>", out); }, 1},
    {"PropUserSecurity", [](ZaveHandle h, char* out) { return QN_ZAVE_PropUserSecurity(h, "User=u", out); }, 1},
};

// The caller's buffer after a raw reply: the body up to its first NUL, then zero bytes up to
// the length of the whole message as received, and nothing written behind that.
void ExpectCopyOf(const std::vector<char>& out, const std::string& message, std::size_t bodyAt,
                  const std::string& what) {
    const std::string body = message.substr(bodyAt);
    const std::string text = body.substr(0, body.find('\0'));
    EXPECT_EQ(std::string(out.data(), strnlen(out.data(), out.size())), text) << what;
    std::size_t wrong = 0;
    for (std::size_t i = text.size(); i < message.size(); ++i) wrong += out[i] != 0;
    EXPECT_EQ(wrong, 0u) << what << ": bytes behind the text that are not zero";
    std::size_t written = 0;
    for (std::size_t i = message.size(); i < out.size(); ++i) written += static_cast<unsigned char>(out[i]) != kUntouched;
    EXPECT_EQ(written, 0u) << what << ": bytes written past the length of the message";
}

TEST(ReceiveBuffer, ShortRawReplyAfterALongOneIsExactlyItsOwnBody) {
    // Each short reply follows a long one of the same export and of the longest one; the short
    // bodies cover an empty body, a NUL inside the body, and a body that ends where the long
    // reply's bytes would go on without a NUL.
    const std::string longBody(300000, 'v');
    const std::string shortBodies[] = {"real", "", std::string("ab\0cd", 5), "<result code=\"0\"/>"};
    std::vector<char> out(kLargestRoom);
    const RawExport& longest = kRawExports[0];
    for (const RawExport& second : kRawExports) {
        for (const std::string& shortBody : shortBodies) {
            LoopbackSession s;
            ASSERT_NE(s.handle, nullptr);
            const std::string what = std::string(second.name) + " with \"" + shortBody.substr(0, 8) + "\"";
            // A long reply through the export with the largest buffer, then one as long as the
            // second export's own buffer allows, so that both leave bytes in the kept buffer.
            s.server.ExpectRequest().Reply(longBody);
            ASSERT_EQ(longest.call(s.handle, out.data()), longest.success) << what;
            s.server.ExpectRequest().Reply(std::string(900, 'w'));
            ASSERT_EQ(second.call(s.handle, out.data()), second.success) << what;

            const std::string message = HttpReply(shortBody);
            s.server.ExpectRequest().Send(message);
            std::memset(out.data(), kUntouched, out.size());
            ASSERT_EQ(second.call(s.handle, out.data()), second.success) << what;
            ExpectCopyOf(out, message, message.size() - shortBody.size(), what);
        }
    }
}

std::string DomainRecord(int i) {
    return "<DomainInfo DomainID=\"d" + std::to_string(i) + "\" DomainName=\"District " + std::to_string(i) +
           "\" DomainIP=\"10.0.0." + std::to_string(i % 250) +
           "\" BasePort=\"9000\" DomainType=\"1\" User=\"admin\" Password=\"pw\" IsSaveRunState=\"1\" Inter=\"30\"/>";
}

std::string DomainList(int count) {
    std::string records;
    for (int i = 0; i < count; ++i) records += DomainRecord(i);
    return "<response><result code=\"0\">Success!</result><DomainList>" + records + "</DomainList></response>";
}

TEST(ReceiveBuffer, ShortListAfterALongReplyReadsOnlyItsOwnRecords) {
    // A long list, then a long raw reply of bytes that are no XML, each followed by a list of
    // one record: were any of the earlier bytes read behind the short reply, its document would
    // not load (or would hold other records).
    const std::string earlier[] = {DomainList(2000), std::string(300000, 'v')};
    for (const std::string& longBody : earlier) {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        std::vector<DomainInfo> domains;
        std::vector<char> out(kLargestRoom);
        s.server.ExpectRequest().Reply(longBody);
        if (longBody[0] == '<') {
            ASSERT_EQ(QN_ZAVE_QueryDomainList(s.handle, &domains), 1);
            ASSERT_EQ(domains.size(), 2000u);
        } else {
            ASSERT_EQ(QN_ZAVE_QueryServiceVersion(s.handle, "u", out.data()), 1);
        }

        s.server.ExpectRequest().Reply(DomainList(1));
        ASSERT_EQ(QN_ZAVE_QueryDomainList(s.handle, &domains), 1) << longBody.size();
        ASSERT_EQ(domains.size(), 1u);
        EXPECT_EQ(domains[0].DomainID, "d0");
        EXPECT_EQ(domains[0].DomainName, "District 0");
        EXPECT_EQ(domains[0].Inter, 30);

        // A list with a reply buffer of its own size (4,096 bytes) behind the long reply.
        std::vector<std::string> items;
        s.server.ExpectRequest().Reply("<response><result code=\"0\"/><Item InfoItem=\"only\"/></response>");
        ASSERT_EQ(QN_ZAVE_QueryInfoItemList(s.handle, &items, 0), 0) << longBody.size();
        EXPECT_EQ(items, std::vector<std::string>{"only"});
    }
}

}  // namespace
