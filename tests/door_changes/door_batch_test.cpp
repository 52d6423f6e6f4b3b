// The door batch uploads through the exports: the pages and their exact requests, the results
// of an empty and of a non-empty upload, the relation list written back, the guards and the
// limits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "door_changes_support.h"

namespace {

using namespace doorchanges;
using ztest::LoopbackSession;

// DoorRight runs from -5 upwards, so a list of one already sends a negative number and entry 5
// sends zero. Each ID carries its index, so an entry that is dropped, repeated or moved changes
// the expected body.
std::list<DoorRightItem> Rights(std::size_t n) {
    std::list<DoorRightItem> rights;
    for (std::size_t i = 0; i < n; ++i)
        rights.push_back({"D" + std::to_string(i), "Door " + std::to_string(i), static_cast<int32_t>(i) - 5});
    return rights;
}

// Relations whose texts are long enough to live on the heap, so that a leak or a double free
// of a copied entry shows under the sanitizers.
std::list<DoorRelationItem> Relations(std::size_t n, const std::string& tag = "g") {
    // The tag goes into the GUID alone; the names depend only on the index. Lists such as
    // Relations(3, "old") and Relations(3, "new") therefore differ in their GUIDs, which is enough
    // for Outline to tell them apart.
    std::list<DoorRelationItem> relations;
    for (std::size_t i = 0; i < n; ++i)
        relations.push_back({tag + std::to_string(i), "camera number " + std::to_string(i) + " of a long name list"});
    return relations;
}

// The request bodies expected for an upload, built from the entry texts page by page.
std::vector<std::string> Pages(const std::vector<std::string>& entries) {
    std::vector<std::string> pages;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A page opens at entries 0, 90, 180 and so on, and only the first says bFirst=1. So 181
        // entries make pages of 90, 90 and 1. An empty list makes no page here, which is why the
        // tests of empty uploads spell out their single request by hand.
        if (i % 90 == 0) pages.push_back(pages.empty() ? "bFirst=1" : "bFirst=0");
        pages.back() += entries[i];
    }
    return pages;
}

// The texts are joined as they are, without any escaping, so a user "op 1" is expected on the wire
// with its blank. DoorName has no place in the request.
std::vector<std::string> RightEntries(const std::string& user, const std::list<DoorRightItem>& rights) {
    std::vector<std::string> entries;
    for (const DoorRightItem& r : rights)
        entries.push_back("&User=" + user + "&DoorID=" + r.DoorID + "&DoorRight=" + std::to_string(r.DoorRight));
    return entries;
}

// GUName is not sent. That the names reach the door at all can be seen only by comparing
// door.Relations after the call.
std::vector<std::string> RelationEntries(const std::string& doorId, const std::list<DoorRelationItem>& relations) {
    std::vector<std::string> entries;
    for (const DoorRelationItem& r : relations) entries.push_back("&DoorID=" + doorId + "&GUID=" + r.GUID);
    return entries;
}

// Joins both texts of each entry in list order, so one string comparison covers count, order and
// content. An empty list gives an empty string.
std::string Outline(const std::list<DoorRelationItem>& relations) {
    std::string out;
    for (const DoorRelationItem& r : relations) out += r.GUID + "/" + r.GUName + ";";
    return out;
}

// Both uploads run in one session for each size, and the request log keeps growing, so the
// positions are counted from the number of requests before the round: first the rights pages, then
// the relation pages.
TEST(DoorBatch, EntriesGoUpInPagesOfNinetyInListOrder) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The sizes sit on, just below and just above the page borders at 90 and 180, and 271 is the
    // first size that needs a fourth page.
    for (std::size_t n : {1u, 2u, 89u, 90u, 91u, 179u, 180u, 181u, 271u}) {
        SCOPED_TRACE(n);
        const std::size_t before = s.Requests().size();
        const std::list<DoorRightItem> original = Rights(n);
        std::list<DoorRightItem> rights = original;
        const std::vector<std::string> rightPages = Pages(RightEntries("op 1", rights));
        // Each page is a request of its own with its own reply, so the script needs as many
        // replies as there are pages.
        for (std::size_t i = 0; i < rightPages.size(); ++i) s.server.ExpectRequest().Reply(Reply("0"));
        ASSERT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, "op 1", &rights), kOk);
        std::vector<std::string> requests = s.Requests();
        // For n of at least 1 this rounds n / 90 up: 90 gives 1, 91 gives 2, 271 gives 4. It is
        // worked out apart from Pages, so a slip in that helper shows too. It must be an ASSERT,
        // because the loop below indexes the requests by page.
        ASSERT_EQ(requests.size() - before, (n - 1) / 90 + 1);
        for (std::size_t i = 0; i < rightPages.size(); ++i)
            EXPECT_EQ(requests[before + i], Post("AddDoorUserSecurity", rightPages[i])) << "page " << i;
        // The rights upload writes nothing back.
        ASSERT_EQ(rights.size(), original.size());
        // The names are not part of the request, so a list rebuilt from the sent texts would have
        // lost them.
        EXPECT_EQ(rights.back().DoorName, original.back().DoorName);

        DoorInfo door;
        door.DoorID = "D 9";
        std::list<DoorRelationItem> relations = Relations(n);
        const std::vector<std::string> relationPages = Pages(RelationEntries("D 9", relations));
        for (std::size_t i = 0; i < relationPages.size(); ++i) s.server.ExpectRequest().Reply(Reply("0"));
        ASSERT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, &relations), kOk);
        requests = s.Requests();
        // The relations list has the same length as the rights list, so this round has now sent
        // twice the number of pages.
        ASSERT_EQ(requests.size() - before, 2 * ((n - 1) / 90 + 1));
        for (std::size_t i = 0; i < relationPages.size(); ++i)
            EXPECT_EQ(requests[before + rightPages.size() + i], Post("AddDoorRelation", relationPages[i]))
                << "page " << i;
        // After a success the door holds the whole list across all pages, not just the entries of
        // the last page.
        EXPECT_EQ(Outline(door.Relations), Outline(relations));
    }
}

// With no entries there is still one request, so that the server learns of the empty set: it holds
// bFirst=1 and the user or the door ID, and nothing more.
TEST(DoorBatch, AnEmptyListIsOneRequestWithoutEntries) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::list<DoorRightItem> rights;
    s.server.ExpectRequest().Reply(Reply("0"));
    // The ampersand in the user is not escaped, and the expected body repeats it as it stands.
    EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, "op&1", &rights), kOk);
    EXPECT_EQ(s.LastRequest(), Post("AddDoorUserSecurity", "bFirst=1&User=op&1"));
    s.server.ExpectRequest().Reply(Reply("0"));
    EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, "", &rights), kOk);
    EXPECT_EQ(s.LastRequest(), Post("AddDoorUserSecurity", "bFirst=1&User="));

    DoorInfo door;
    door.DoorID = "D1";
    // The door starts with five relations, so that finding none afterwards is the work of the
    // upload and not of a fresh DoorInfo.
    door.Relations = Relations(5);
    std::list<DoorRelationItem> relations;
    s.server.ExpectRequest().Reply(Reply("0"));
    EXPECT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, &relations), kOk);
    EXPECT_EQ(s.LastRequest(), Post("AddDoorRelation", "bFirst=1&DoorID=D1"));
    // A successful empty upload empties the door's relations.
    EXPECT_TRUE(door.Relations.empty());
}

// An empty upload is a single request, and its result is passed on unchanged: text that is no XML
// gives kXmlLoad, a reply without a result element gives kException.
TEST(DoorBatch, AnEmptyUploadReturnsTheSendersOwnCode) {
    for (const ReplyFailure& failure : kReplyFailures) {
        SCOPED_TRACE(failure.name);
        // The "no reply" case closes the connection, so each failure starts with a new session.
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        std::list<DoorRightItem> rights;
        Answer(s, failure);
        EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, "u", &rights), failure.result);
        EXPECT_EQ(s.LastRequest(), Post("AddDoorUserSecurity", "bFirst=1&User=u"));
        // After the closing case there is no connection left on which the relation upload could be
        // tried.
        if (failure.body.empty()) continue;

        DoorInfo door;
        door.DoorID = "D1";
        door.Relations = Relations(3);
        std::list<DoorRelationItem> relations;
        Answer(s, failure);
        EXPECT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, &relations), failure.result);
        EXPECT_EQ(Outline(door.Relations), Outline(Relations(3)));  // unchanged after a failure
    }
}

// The same failures as for an empty upload, but here the paged path folds them all into
// kServerCode, so the caller cannot tell a closed connection from a refused page.
TEST(DoorBatch, EveryFailureOfANonEmptyUploadIsServerCode) {
    for (const ReplyFailure& failure : kReplyFailures) {
        SCOPED_TRACE(failure.name);
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        // The first page fails: the second is not sent.
        std::list<DoorRightItem> rights = Rights(91);
        // One answer is scripted although 91 entries make two pages, because the upload has to
        // give up after the first.
        Answer(s, failure);
        EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, "u", &rights), kServerCode);
        EXPECT_EQ(s.Requests().size(), 1u);
        if (failure.body.empty()) continue;

        DoorInfo door;
        door.DoorID = "D1";
        door.Relations = Relations(3);
        // The new entry has another tag than the door's own three, so a write-back after the
        // failure would change the outline.
        std::list<DoorRelationItem> relations = Relations(1, "new");
        Answer(s, failure);
        EXPECT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, &relations), kServerCode);
        // One request from the rights upload above and one from this call.
        EXPECT_EQ(s.Requests().size(), 2u);
        EXPECT_EQ(Outline(door.Relations), Outline(Relations(3)));
    }
}

// A request that cannot go out whole: an empty upload reports the sender's own
// ErrSendIncomplete, a non-empty one ErrServerCode; the door's relations stay as they were.
TEST(DoorBatch, ARequestThatCannotGoOutWhole) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The connection is reset before any upload. The script has to finish and the reset needs a
    // moment to reach the client's socket; without the pause the first send could still be
    // accepted locally.
    s.server.Reset();
    ASSERT_TRUE(s.server.WaitScriptDone());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    DoorInfo door;
    door.DoorID = "D1";
    door.Relations = Relations(3, "old");
    // No entries, one page and two pages. The same door is used throughout, so its old relations
    // have to survive all three rounds.
    for (const std::size_t n : {0u, 1u, 91u}) {
        SCOPED_TRACE(n);
        const int32_t expected = n == 0 ? kSendIncomplete : kServerCode;
        std::list<DoorRightItem> rights = Rights(n);
        EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, "u", &rights), expected);
        std::list<DoorRelationItem> relations = Relations(n, "new");
        EXPECT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, &relations), expected);
        EXPECT_EQ(Outline(door.Relations), Outline(Relations(3, "old")));
    }
}

// The upload has no rollback: the first page has been accepted by the server when the second
// fails. The door's own list is changed only after the last page, so it keeps its five old
// entries.
TEST(DoorBatch, AFailureOnTheSecondOfThreePagesStopsTheUpload) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    DoorInfo door;
    door.DoorID = "D1";
    door.Relations = Relations(5, "old");
    std::list<DoorRelationItem> relations = Relations(181);
    const std::vector<std::string> pages = Pages(RelationEntries("D1", relations));
    ASSERT_EQ(pages.size(), 3u);
    // Two replies for three pages. Code "33" has a result of its own in some of the single
    // changes, but in an upload it is kServerCode like other refusals.
    s.server.ExpectRequest().Reply(Reply("0")).ExpectRequest().Reply(Reply("33"));
    EXPECT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, &relations), kServerCode);
    ASSERT_EQ(s.Requests().size(), 2u);
    EXPECT_EQ(s.Requests()[0], Post("AddDoorRelation", pages[0]));
    EXPECT_EQ(s.Requests()[1], Post("AddDoorRelation", pages[1]));
    // The byte count equals the two logged requests exactly, so not even the beginning of a third
    // page was sent.
    EXPECT_EQ(s.SettledReceivedAfterLogin().size(), s.Requests()[0].size() + s.Requests()[1].size());
    EXPECT_EQ(Outline(door.Relations), Outline(Relations(5, "old")));

    // The session goes on: the next upload starts afresh with bFirst=1.
    std::list<DoorRightItem> rights = Rights(1);
    s.server.ExpectRequest().Reply(Reply("0"));
    EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, "u", &rights), kOk);
    EXPECT_EQ(s.LastRequest(), Post("AddDoorUserSecurity", "bFirst=1&User=u&DoorID=D0&DoorRight=-5"));
}

TEST(DoorBatch, ASuccessfulRelationUploadLeavesTheDoorWithACopyOfTheList) {
    // The pairs cover a list that shrinks, one that grows, an empty door, equal lengths and an
    // upload that empties the door.
    const struct {
        std::size_t before;
        std::size_t uploaded;
    } cases[] = {{5, 2}, {2, 5}, {0, 3}, {3, 3}, {4, 0}};
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.uploaded));
        DoorInfo door;
        door.DoorID = "D1";
        door.Relations = Relations(c.before, "old");
        std::list<DoorRelationItem> relations = Relations(c.uploaded, "new");
        s.server.ExpectRequest().Reply(Reply("0"));
        ASSERT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, &relations), kOk);
        EXPECT_EQ(Outline(door.Relations), Outline(Relations(c.uploaded, "new")));
        // A copy: the caller's list and the door's relations are independent from now on.
        for (DoorRelationItem& r : relations) r.GUName = "changed";
        // Changing and then freeing the caller's entries would show in the comparison below if the
        // door still shared nodes or text with them.
        relations.clear();
        EXPECT_EQ(Outline(door.Relations), Outline(Relations(c.uploaded, "new")));
    }
}

// Source and target are the same list here. Code that cleared the target before copying would lose
// the entries.
TEST(DoorBatch, UploadingTheDoorsOwnRelationsLeavesThemAsTheyAre) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    DoorInfo door;
    door.DoorID = "D1";
    door.Relations = Relations(92);
    // A std::list element keeps its address as long as it lives. The same address and outline
    // afterwards show that the first entry is still the original one.
    const DoorRelationItem* const first = &door.Relations.front();
    // 92 entries make a page of 90 and a page of 2.
    s.server.ExpectRequest().Reply(Reply("0")).ExpectRequest().Reply(Reply("0"));
    EXPECT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, &door.Relations), kOk);
    EXPECT_EQ(s.Requests().size(), 2u);
    EXPECT_EQ(Outline(door.Relations), Outline(Relations(92)));
    EXPECT_EQ(&door.Relations.front(), first);
}

TEST(DoorBatch, NullArgumentsSendNothing) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::list<DoorRightItem> rights = Rights(2);
    // The empty list takes the single-request path, so the null user is tried on both paths.
    std::list<DoorRightItem> noRights;
    DoorInfo door;
    door.Relations = Relations(2);
    std::list<DoorRelationItem> relations = Relations(1);
    EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, nullptr, &rights), kServerCode);
    EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, nullptr, &noRights), kServerCode);
    EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, "u", nullptr), kServerCode);
    EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(nullptr, "u", &rights), kServerCode);
    EXPECT_EQ(QN_ZAVE_AddDoorRelation(s.handle, nullptr, &relations), kServerCode);
    EXPECT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, nullptr), kServerCode);
    EXPECT_EQ(QN_ZAVE_AddDoorRelation(nullptr, &door, &relations), kServerCode);
    // One look at the end covers all seven calls above, since none of them may send a byte.
    EXPECT_EQ(Sent(s), 0u);
    EXPECT_EQ(Outline(door.Relations), Outline(Relations(2)));
    EXPECT_EQ(rights.size(), 2u);
}

TEST(DoorBatch, TextsThatWouldNotFitSendNothingAtAll) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // "&DoorID=D&GUID=" and the GUID take at most 1,023 characters.
    const std::size_t longestGuid = 1023 - std::string("&DoorID=D&GUID=").size();
    DoorInfo door;
    door.DoorID = "D";
    door.Relations = Relations(2, "old");
    // The text "&DoorID=D&GUID=" has 15 characters, so the longest GUID has 1,008 and the entry
    // just reaches 1,023.
    std::list<DoorRelationItem> relations = {{std::string(longestGuid, 'g'), "n"}};
    s.server.ExpectRequest().Reply(Reply("0"));
    EXPECT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, &relations), kOk);
    EXPECT_EQ(s.LastRequest(), Post("AddDoorRelation", "bFirst=1&DoorID=D&GUID=" + std::string(longestGuid, 'g')));

    const std::size_t sent = Sent(s);
    // The successful upload above replaced the door's relations. They are set back once, and the
    // check at the end then covers all the refusals in between.
    door.Relations = Relations(2, "old");
    // One entry too long, on the second page: not even the first page goes out.
    relations = Relations(120);
    // Index 100 lies on the second page, which holds entries 90 to 119. The refusal has to come
    // before the first page is sent, so all the entries are checked ahead of any sending.
    std::next(relations.begin(), 100)->GUID = std::string(longestGuid + 1, 'g');
    EXPECT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, &relations), kServerCode);
    // A page whose request would pass 61,440 bytes: 90 entries of some 700 characters.
    relations = Relations(90);
    // Each entry has 15 + 700 = 715 characters and passes the limit of a single entry, but 90 of
    // them make 64,350 characters and pass the limit of a request.
    for (DoorRelationItem& r : relations) r.GUID = std::string(700, 'g');
    EXPECT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, &relations), kServerCode);
    // The same on the second page, behind a first page that would fit.
    relations = Relations(180);
    for (auto r = std::next(relations.begin(), 90); r != relations.end(); ++r) r->GUID = std::string(700, 'g');
    EXPECT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, &relations), kServerCode);
    // A user whose empty-list text would not fit its page.
    std::list<DoorRightItem> rights;
    const std::string hugeUser(70000, 'u');
    EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, hugeUser.c_str(), &rights), kServerCode);
    // A user that makes one rights entry too long.
    rights = Rights(1);
    // The entry would be "&User=" (6) + 1,010 + "&DoorID=D0" (10) + "&DoorRight=-5" (13) = 1,039
    // characters, more than the 1,023 allowed, though the user alone would fit.
    const std::string longUser(1010, 'u');
    EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, longUser.c_str(), &rights), kServerCode);
    EXPECT_EQ(Sent(s), sent);
    EXPECT_EQ(Outline(door.Relations), Outline(Relations(2, "old")));
}

TEST(DoorBatch, ARequestMayTakeTheWholeMessageBufferButItsNul) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // An empty-list request of exactly `total` bytes.
    auto userFor = [](std::size_t total) {
        const std::size_t fixed = Post("AddDoorUserSecurity", "bFirst=1&User=").size();
        // The first guess assumes that the text around the user has a fixed length. If that text
        // grows with the body, the request comes out too long and the loop shortens the user until
        // it fits. `total` must not be below `fixed`, or the unsigned difference wraps.
        std::string user(total - fixed, 'u');
        while (Post("AddDoorUserSecurity", "bFirst=1&User=" + user).size() > total) user.pop_back();
        return user;
    };
    std::list<DoorRightItem> rights;
    const std::string fits = userFor(61439);
    // The shortening could stop below the wanted size, so the exact length is checked before the
    // test relies on it: 61,440 bytes of buffer less one for the NUL.
    ASSERT_EQ(Post("AddDoorUserSecurity", "bFirst=1&User=" + fits).size(), 61439u);
    s.server.ExpectRequest().Reply(Reply("0"));
    EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, fits.c_str(), &rights), kOk);
    EXPECT_EQ(s.LastRequest(), Post("AddDoorUserSecurity", "bFirst=1&User=" + fits));

    // One more character leaves no room for the NUL, and nothing may be sent.
    const std::string tooLong = fits + "u";
    const std::size_t sent = Sent(s);
    EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, tooLong.c_str(), &rights), kServerCode);
    EXPECT_EQ(Sent(s), sent);
}

TEST(DoorBatch, RepliesOfMoreThanTheMessageBufferAreReadToTheirEndAndFail) {
    const struct {
        // Size of the whole reply, header included. A reply may fill all 61,440 bytes, one more
        // than a request.
        std::size_t total;
        int32_t empty;     // result of an empty upload
        int32_t nonEmpty;  // result of a one-entry upload
    } cases[] = {{61440, kOk, kOk}, {61441, kNoReply, kServerCode}, {300000, kNoReply, kServerCode}};
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        std::list<DoorRightItem> rights;
        // ReplyOfSize already contains the header, so the text goes out through Send as it is and
        // not through Reply.
        s.server.ExpectRequest().Send(ReplyOfSize(c.total, ""));
        EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, "u", &rights), c.empty);
        rights = Rights(1);
        s.server.ExpectRequest().Send(ReplyOfSize(c.total, ""));
        EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, "u", &rights), c.nonEmpty);
    }
    // The connection is still in step.
    std::list<DoorRightItem> rights;
    // The empty uploads above ended in kNoReply after an oversized reply. Getting kServerCode for
    // code "7" shows that this call read its own reply and no remainder of the 300,000 bytes.
    s.server.ExpectRequest().Reply(Reply("7"));
    EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, "u", &rights), kServerCode);
}

TEST(DoorBatch, WithoutComEachRequestGoesOutAndTheDocumentCannotBeCreated) {
    // COM is initialised thread by thread, so the test takes a new thread that has not done so. An
    // ASSERT that fails inside leaves only the lambda.
    std::thread([] {
        LoopbackSession s(/*initializeCom=*/false);
        ASSERT_NE(s.handle, nullptr);
        std::list<DoorRightItem> rights;
        s.server.ExpectRequest().Reply(Reply("0"));
        EXPECT_EQ(QN_ZAVE_AddDoorUserSecurity(s.handle, "u", &rights), kXmlCreate);
        EXPECT_EQ(s.Requests().size(), 1u);

        DoorInfo door;
        door.DoorID = "D1";
        door.Relations = Relations(2, "old");
        std::list<DoorRelationItem> relations = Relations(91);
        // One reply is enough for 91 entries: the first page goes out, its reply cannot be parsed
        // without a document, and the upload ends there with kServerCode instead of kXmlCreate.
        s.server.ExpectRequest().Reply(Reply("0"));
        EXPECT_EQ(QN_ZAVE_AddDoorRelation(s.handle, &door, &relations), kServerCode);
        EXPECT_EQ(s.Requests().size(), 2u);  // stopped after its first page
        EXPECT_EQ(Outline(door.Relations), Outline(Relations(2, "old")));
    }).join();
}

}  // namespace
