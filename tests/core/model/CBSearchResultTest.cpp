/*
 * Checks a search result both as a node in a tree and as a store of named texts. The loading test
 * puts a registry with its own rows into the global model environment, parses a small document and
 * lets loadXML fill the details from it. The query type picks a list of row keys, each row reads
 * one path into one detail, and a row may name a hook on the result that is called with the node.
 * A subclass with such a hook records its calls, so their order and their nodes can be compared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSearchResult.h"
#include "core/registry/CBRegistries.h"
#include "core/registry/CBRegistryRows.h"
#include "platform/NamedOperations.h"
#include "platform/xml/XmlDocument.h"

// The result tree's data: children, parents and check boxes, and the details read through the search rows.

namespace trovex {
namespace {

using platform::xml::XmlDocument;
using platform::xml::XmlNode;

// A result with one parse hook, recording the node it receives.
class HookedResult : public CBSearchResult {
    TROVEX_CLASS_INFO
public:
    std::vector<std::string> seen;
};

const platform::ClassInfo& HookedResult::staticClassInfo() {
    // The local static makes define run once, on first use. Naming the parent's class info links
    // this class to CBSearchResult.
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("HookedResult", &CBSearchResult::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<HookedResult>();
            // The operation is found by this text, so it must match the parseSelector of the rows
            // exactly, colon included.
            c.operation("parseSeen:", [](HookedResult& self, const XmlNode& node) {
                // A missing node tests as false and must not be asked for its text, so it is
                // recorded as "(none)".
                self.seen.push_back(node ? node.text() : "(none)");
            });
        });
    return info;
}

class SearchRows : public CBRegistryRows {
public:
    // The rows cover four cases: a hook with a node, no hook, a hook whose node is missing from
    // the document, and a hook name that HookedResult does not define.
    std::vector<CBXMLParsingMetadata> xmlParsingRows() const override {
        return {
            {.key = "id", .xpath = "id", .resultKey = "identifier", .parseSelector = "parseSeen:"},
            {.key = "title", .xpath = "title", .resultKey = "title"},
            {.key = "cover", .xpath = "cover", .resultKey = "coverstatus", .parseSelector = "parseSeen:"},
            {.key = "other", .xpath = "other", .resultKey = "other", .parseSelector = "parseOther:"},
        };
    }
    // The list names rows by key. "no such key" matches no row and must be skipped without
    // stopping the rows after it. Query types other than Search have no list.
    std::optional<std::vector<std::string>> xmlParsingForType(CBQueryType type) const override {
        if (type == CBQueryType::Search)
            return std::vector<std::string>{"id", "no such key", "title", "cover", "other"};
        return std::nullopt;
    }
};

// With a null title the detail is not set at all, which differs from an empty title.
CBSearchResult::Ptr result(const char* title = nullptr) {
    auto r = std::make_shared<CBSearchResult>();
    if (title) r->setDetail("title", std::string(title));
    return r;
}

TEST(CBSearchResultTest, ChildrenParentsAndCheckBoxes) {
    auto root = result("root");
    // The root is ticked before the children are added, because they take over its state at that
    // moment.
    root->setIsChecked(true);
    auto a = result("a");
    auto b = result("b");
    root->addChildren({a, b});
    EXPECT_EQ(root->children().size(), 2u);
    EXPECT_EQ(root->preFilterchildren().size(), 2u);
    EXPECT_EQ(a->parent(), root.get());
    EXPECT_TRUE(a->isChecked());  // the children take the node's check box
    EXPECT_TRUE(b->isChecked());
    EXPECT_EQ(root->resultAtIndex(1), b);
    // An index one past the end gives null and is not an error.
    EXPECT_EQ(root->resultAtIndex(2), nullptr);
    EXPECT_EQ(root->filteredCount(), 2u);

    // Children arrive only once.
    root->addChildren({result("c")});
    EXPECT_EQ(root->children().size(), 2u);

    auto grandchild = result("g");
    // With false as the second argument the list kept before filtering stays empty, but the parent
    // is still set.
    a->setChildren({grandchild}, false);
    EXPECT_TRUE(a->preFilterchildren().empty());
    EXPECT_EQ(grandchild->parent(), a.get());
    // Ticked by hand so that the check below proves clearSelection goes down two levels, not just
    // to the direct children.
    grandchild->setIsChecked(true);
    root->clearSelection();
    EXPECT_FALSE(root->isChecked());
    EXPECT_FALSE(a->isChecked());
    EXPECT_FALSE(grandchild->isChecked());

    // The parent is not owned.
    root.reset();
    EXPECT_EQ(a->parent(), nullptr);
}

TEST(CBSearchResultTest, TextsFromTheDetails) {
    auto r = result("Heat");
    // The bar is not a separator at this level: the identifier comes back whole.
    r->setDetail("identifier", std::string("1|2"));
    EXPECT_EQ(r->resultDescription(), "Heat");
    EXPECT_EQ(r->previewDescription(), "Heat");
    EXPECT_EQ(r->addDescription(), "Heat");
    EXPECT_EQ(r->identifier(), "1|2");
    EXPECT_FALSE(r->isClickRow());
    // The presence of the detail decides, not its text, so even an empty value makes this a click
    // row.
    r->setDetail("clickRow", std::string(""));
    EXPECT_TRUE(r->isClickRow());
    r->setDetail("title", std::string("Ronin"));
    EXPECT_EQ(r->resultDescription(), "Ronin");
    // Setting nullopt removes the detail, and the description is then absent, not empty.
    r->setDetail("title", std::nullopt);
    EXPECT_EQ(r->resultDescription(), std::nullopt);
    EXPECT_EQ(r->relativeFrontCoverXPath(), std::nullopt);
}

TEST(CBSearchResultTest, LoadingReadsTheSearchRows) {
    CBRegistries registries(std::make_shared<SearchRows>());
    // The rows must be read into the registries before loadXML looks them up.
    registries.initXMLParsingMetadata();
    CBModelEnvironment::setRegistries(&registries);
    auto parsed = XmlDocument::parse("<match><id>1</id><id>7|9</id><title/><other>o</other></match>");
    ASSERT_TRUE(parsed);
    auto r = std::make_shared<HookedResult>();
    r->loadXML(parsed.document->root(), CBQueryType::Search);
    // The environment holds only the address of a local object, so it is cleared before that
    // object goes out of scope.
    CBModelEnvironment::setRegistries(nullptr);

    EXPECT_EQ(r->queryType(), CBQueryType::Search);
    // Both id nodes match the path, and "7|9" replaces "1". The hook's record below holds "7|9"
    // once, so it runs once per row and not once per node.
    EXPECT_EQ(r->detail("identifier"), "7|9");  // the last node
    EXPECT_EQ(r->detail("title"), "");          // an empty element stores the empty text
    EXPECT_EQ(r->detail("coverstatus"), std::nullopt);
    EXPECT_EQ(r->detail("other"), "o");  // a hook the result does not answer is left out
    // The hook also runs for a missing node.
    EXPECT_EQ(r->seen, (std::vector<std::string>{"7|9", "(none)"}));
}

}  // namespace
}  // namespace trovex
