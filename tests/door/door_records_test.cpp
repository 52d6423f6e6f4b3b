// The door records' own life: destroying a tree, copying, assigning and moving door areas.
// Besides the sanitizer build, a count of the allocations still live shows that every object
// a tree owned is freed, and freed once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "door_tree.h"
#include "zave/door.h"

namespace {
// Replaces the global operator new and delete with malloc-backed versions that keep a balance of
// live blocks in this counter, then uses the balance to check who owns what in trees of door
// areas. A test reads Live() first, builds, copies, assigns or moves trees, destroys them, and
// reads it again; equal readings mean that every block taken was given back. Objects that outlive
// the second reading must exist before the first, and objects made in between must be gone by the
// second. Outline and CountAreas compare the trees' contents, while pointer comparisons show
// whether a list was copied or handed over.
std::atomic<long> g_liveAllocations{0};
}

// A size of zero is raised to 1 because malloc(0) may return null, which would be taken for
// exhausted memory. The block is counted only once malloc has succeeded, so a throw leaves the
// balance unchanged.
void* operator new(std::size_t size) {
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    g_liveAllocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}
void operator delete(void* p) noexcept {
    // Deleting null is legal and has no allocation to match, so it must return before the
    // decrement or the balance would drift downwards.
    if (p == nullptr) return;
    g_liveAllocations.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}
// The compiler may pick this sized form for a delete; forwarding keeps it at one decrement per
// release.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
// The nothrow forms too, so that every pair of allocation and release goes through the count.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // An exception leaving a noexcept function would end the program, so bad_alloc becomes null
    // here. The count is kept by the throwing form alone.
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
// Called by the language when a constructor throws inside a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

using doortest::CountAreas;
using doortest::GrowAreas;
using doortest::GrowSystem;
using doortest::Outline;

// Counts blocks, not bytes.
long Live() { return g_liveAllocations.load(std::memory_order_relaxed); }

// A top-level area of `system` with sub-areas `depth` levels deep.
std::unique_ptr<DoorAreaInfo> MakeArea(DoorSysInfo* system, const std::string& id, int depth, int width) {
    auto area = std::make_unique<DoorAreaInfo>();
    // ID and system are set before GrowAreas, which builds the IDs below from this one and copies
    // DoorSys into every door and sub-area.
    area->DoorAreaID = id;
    area->DoorSys = system;
    GrowAreas(*area, depth, width);
    return area;
}

TEST(DoorRecords, FreshRecordsHoldNothing) {
    // These locals have no initialiser, so the zeros and nulls must come from the records
    // themselves.
    DoorAreaInfo area;
    EXPECT_EQ(area.SubAreas, nullptr);
    EXPECT_EQ(area.DoorSys, nullptr);
    EXPECT_EQ(area.UpDoorArea, nullptr);
    DoorInfo door;
    EXPECT_EQ(door.DoorIndex, 0);
    EXPECT_EQ(door.DoorSys, nullptr);
    EXPECT_EQ(door.DoorArea, nullptr);
    DoorServerInfo server;
    EXPECT_EQ(server.Port, 0);
    EXPECT_EQ(server.DoorSys, nullptr);
}

TEST(DoorTree, DestroyingADeepSystemFreesEveryLevel) {
    const long before = Live();
    {
        // A list keeps its elements where they are when s2 is appended; the trees of s1 hold
        // pointers to their system, which would dangle if it moved.
        std::list<DoorSysInfo> systems;
        GrowSystem(systems.emplace_back(), "s1", 4, 2);
        GrowSystem(systems.emplace_back(), "s2", 1, 3);
        // Two top-level areas with four levels below, each level twice the last: 62 areas.
        EXPECT_EQ(CountAreas(systems.front().Areas), 2 + 4 + 8 + 16 + 32);
        const DoorAreaInfo& deepest =
            systems.front().Areas.front().SubAreas->front().SubAreas->front().SubAreas->front().SubAreas->front();
        EXPECT_EQ(deepest.DoorSys, &systems.front());
        EXPECT_EQ(deepest.Doors.front().Relations.size(), 1u);
        // Shows that the counter moves at all; without this the final comparison could pass on a
        // counter that never changes.
        EXPECT_GT(Live(), before);
    }
    EXPECT_EQ(Live(), before);
}

TEST(DoorAreaCopy, CopyIsATreeOfItsOwn) {
    DoorSysInfo system;
    // Both orders are run because a list shared by source and copy would break whichever of the
    // two is left.
    for (const bool destroySourceFirst : {false, true}) {
        SCOPED_TRACE(destroySourceFirst ? "source destroyed first" : "copy destroyed first");
        const long before = Live();
        {
            std::unique_ptr<DoorAreaInfo> source = MakeArea(&system, "a", 3, 2);
            // Taken as text, so it can still be compared after the source is gone.
            const std::string outline = Outline(*source->SubAreas);
            auto copy = std::make_unique<DoorAreaInfo>(*source);

            ASSERT_NE(copy->SubAreas, nullptr);
            EXPECT_NE(copy->SubAreas, source->SubAreas);
            // The second level is checked too, since a copy with its own top list could still
            // share the lists below it.
            EXPECT_NE(copy->SubAreas->front().SubAreas, source->SubAreas->front().SubAreas);
            EXPECT_EQ(Outline(*copy->SubAreas), outline);
            // Back-pointers are copied as they are.
            EXPECT_EQ(copy->DoorSys, &system);
            // This pointer still names the source and dangles once that is reset, so it is
            // compared only here. Outline never follows back-pointers.
            EXPECT_EQ(copy->SubAreas->front().UpDoorArea, source.get());
            EXPECT_EQ(copy->Doors.front().DoorArea, source.get());

            if (destroySourceFirst) {
                source.reset();
                EXPECT_EQ(Outline(*copy->SubAreas), outline);
            } else {
                copy.reset();
                EXPECT_EQ(Outline(*source->SubAreas), outline);
            }
        }
        EXPECT_EQ(Live(), before);
    }
}

TEST(DoorAreaCopy, AreaWithoutSubAreaListCopiesWithout) {
    DoorAreaInfo source;
    source.DoorAreaID = "leaf";
    DoorAreaInfo copy(source);
    EXPECT_EQ(copy.SubAreas, nullptr);
    EXPECT_EQ(copy.DoorAreaID, "leaf");

    // Assigning it over an area with sub-areas frees them and leaves no list.
    const long before = Live();
    std::unique_ptr<DoorAreaInfo> target = MakeArea(nullptr, "t", 2, 2);
    *target = source;
    EXPECT_EQ(target->SubAreas, nullptr);
    EXPECT_EQ(target->DoorAreaID, "leaf");
    // There is no inner scope here, so the target is freed by hand before the balance is read.
    target.reset();
    EXPECT_EQ(Live(), before);
}

TEST(DoorAreaAssign, CopyAssignmentReplacesTheOldTree) {
    DoorSysInfo system;
    const long before = Live();
    {
        std::unique_ptr<DoorAreaInfo> source = MakeArea(&system, "src", 2, 3);
        // Differs from the source in shape (2 + 4 + 8 areas against 3 + 9), ID and system, so
        // anything left of the old tree shows.
        std::unique_ptr<DoorAreaInfo> target = MakeArea(nullptr, "old", 3, 2);
        *target = *source;
        EXPECT_EQ(target->DoorAreaID, "src");
        EXPECT_EQ(target->DoorSys, &system);
        ASSERT_NE(target->SubAreas, nullptr);
        EXPECT_NE(target->SubAreas, source->SubAreas);
        EXPECT_EQ(Outline(*target->SubAreas), Outline(*source->SubAreas));
        source.reset();
        EXPECT_EQ(CountAreas(*target->SubAreas), 3 + 9);
    }
    EXPECT_EQ(Live(), before);
}

TEST(DoorAreaAssign, SelfAndDescendantAssignment) {
    const long before = Live();
    {
        std::unique_ptr<DoorAreaInfo> area = MakeArea(nullptr, "a", 3, 2);
        const std::string outline = Outline(*area->SubAreas);
        // Self-assignment must keep this very list object, not replace it with an equal copy.
        std::list<DoorAreaInfo>* const list = area->SubAreas;
        const DoorAreaInfo& same = *area;
        *area = same;
        EXPECT_EQ(area->SubAreas, list);
        EXPECT_EQ(Outline(*area->SubAreas), outline);

        // From a sub-area two levels down, which lives inside the list being replaced.
        const DoorAreaInfo& grandchild = area->SubAreas->back().SubAreas->front();
        // Text is saved beforehand because the assignment destroys the list that holds the
        // grandchild, leaving the reference dangling.
        const std::string expectedId = grandchild.DoorAreaID;
        const std::string expectedOutline = Outline(*grandchild.SubAreas);
        *area = grandchild;
        EXPECT_EQ(area->DoorAreaID, expectedId);
        ASSERT_NE(area->SubAreas, nullptr);
        EXPECT_EQ(Outline(*area->SubAreas), expectedOutline);

        // The same by move.
        DoorAreaInfo& child = area->SubAreas->front();
        const std::string childId = child.DoorAreaID;
        *area = std::move(child);
        EXPECT_EQ(area->DoorAreaID, childId);
        EXPECT_EQ(area->SubAreas, nullptr);  // the child was a leaf
    }
    EXPECT_EQ(Live(), before);
}

TEST(DoorAreaMove, MoveHandsTheListOver) {
    const long before = Live();
    {
        std::unique_ptr<DoorAreaInfo> source = MakeArea(nullptr, "m", 2, 2);
        std::list<DoorAreaInfo>* const list = source->SubAreas;
        DoorAreaInfo moved(std::move(*source));
        EXPECT_EQ(moved.SubAreas, list);
        EXPECT_EQ(source->SubAreas, nullptr);

        std::unique_ptr<DoorAreaInfo> target = MakeArea(nullptr, "t", 2, 2);
        *target = std::move(moved);
        EXPECT_EQ(target->SubAreas, list);
        // Null also rules out a swap, which would have left the target's old list here.
        EXPECT_EQ(moved.SubAreas, nullptr);
        EXPECT_EQ(target->DoorAreaID, "m");
        source.reset();  // a moved-from area is destroyed without touching the list it gave away
        EXPECT_EQ(CountAreas(*target->SubAreas), 2 + 4);
    }
    EXPECT_EQ(Live(), before);
}

TEST(DoorAreaAssign, AssigningAListCopiesEveryElement) {
    DoorSysInfo system;
    const long before = Live();
    {
        std::list<DoorAreaInfo> two(2);
        std::list<DoorAreaInfo> four(4);
        // Runs on across both lists, so `two` holds area0 and area1 and `four` holds area2 to
        // area5; no ID occurs twice.
        int n = 0;
        for (std::list<DoorAreaInfo>* list : {&two, &four}) {
            for (DoorAreaInfo& area : *list) {
                area.DoorAreaID = "area" + std::to_string(n++);
                area.DoorSys = &system;
                // Elements of `two` get two levels and those of `four` one, so an element that is
                // assigned over has to change the shape of its tree as well.
                GrowAreas(area, list == &two ? 2 : 1, 3);
            }
        }

        std::list<DoorAreaInfo> target = four;
        target = two;  // surplus areas destroyed with their trees
        EXPECT_EQ(Outline(target), Outline(two));
        EXPECT_NE(target.front().SubAreas, two.front().SubAreas);
        target = four;  // missing areas appended as copies
        EXPECT_EQ(Outline(target), Outline(four));
        const std::list<DoorAreaInfo>& same = target;
        target = same;
        EXPECT_EQ(Outline(target), Outline(four));
    }
    EXPECT_EQ(Live(), before);
}

}  // namespace
