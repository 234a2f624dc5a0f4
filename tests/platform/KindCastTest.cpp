#include <gtest/gtest.h>

#include "platform/KindCast.h"
#include "platform/Object.h"

namespace trovex::platform {
namespace {

struct KindItem : Object {};
struct Collectible : KindItem {};
struct Movie : Collectible {};
struct Book : Collectible {};
struct Person : KindItem {};
// A second base first in line, so the Collectible part does not start where the whole object does.
struct Padding {
    virtual ~Padding() = default;
    long long pad[3] = {};
};
struct Album : Padding, Collectible {};

// Objects of alternating classes, each checked twice in a row, must answer as dynamic_cast does: the answer
// kept for one class must never be used for another, and the kept offset must land on the right part.
TEST(KindCastTest, AnswersAsDynamicCastAcrossAlternatingClasses) {
    std::vector<std::shared_ptr<Object>> objects = {
        std::make_shared<Movie>(), std::make_shared<Movie>(), std::make_shared<Person>(), std::make_shared<Album>(),
        std::make_shared<Album>(), std::make_shared<Book>(),  std::make_shared<Object>(), std::make_shared<Movie>()};
    for (int round = 0; round < 2; ++round) {
        for (const auto& object : objects) {
            Object* raw = object.get();
            EXPECT_EQ(kindCast<Collectible>(raw), dynamic_cast<Collectible*>(raw));
            EXPECT_EQ(kindCast<Collectible>(raw), dynamic_cast<Collectible*>(raw));
            EXPECT_EQ(kindCast<const KindItem>(static_cast<const Object*>(raw)), dynamic_cast<const KindItem*>(raw));
            EXPECT_EQ(kindCast<Movie>(raw), dynamic_cast<Movie*>(raw));
        }
    }
    auto album = std::make_shared<Album>();
    Object* raw = album.get();
    ASSERT_NE(static_cast<void*>(static_cast<Collectible*>(album.get())), static_cast<void*>(album.get()));
    EXPECT_EQ(kindCast<Collectible>(raw), static_cast<Collectible*>(album.get()));
    EXPECT_EQ(kindCast<Collectible>(static_cast<Object*>(nullptr)), nullptr);
}

}  // namespace
}  // namespace trovex::platform
