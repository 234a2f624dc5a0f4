#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/store/LinkList.h"

// A to-many slot's list behaves as the vector it stands for, made only when something is added.

namespace trovex::platform {
namespace {

ManagedObject* object(uintptr_t n) { return reinterpret_cast<ManagedObject*>(n * 16); }

TEST(LinkList, ReadsAndWritesAsAVectorAndCopiesDeeply) {
    LinkList list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    list.erase(list.begin(), list.end());  // nothing to remove from no list
    EXPECT_EQ(list.eraseIf([](ManagedObject*) { return true; }), 0u);

    list.push_back(object(1));
    list.push_back(object(3));
    list.insert(1, object(2));
    EXPECT_EQ(list.objects(), (std::vector<ManagedObject*>{object(1), object(2), object(3)}));

    LinkList copy = list;  // a snapshot must not follow later changes
    list.eraseAt(0);
    EXPECT_EQ(list.objects(), (std::vector<ManagedObject*>{object(2), object(3)}));
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_NE(copy, list);

    list.erase(std::remove(list.begin(), list.end(), object(3)), list.end());
    EXPECT_EQ(list.eraseIf([](ManagedObject* o) { return o == object(2); }), 1u);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list, LinkList());  // an emptied list equals one never made

    list = std::vector<ManagedObject*>{object(7)};
    const std::vector<ManagedObject*>& asVector = list;
    EXPECT_EQ(asVector, (std::vector<ManagedObject*>{object(7)}));
    list = std::vector<ManagedObject*>{};
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace trovex::platform
