#include <fstream>

#include "DetailsTestSupport.h"

namespace trovex::browsetest {

TEST_F(DetailsTest, DumpInput) {
    CBMovie* movie = importMovie("rich.xml");
    ASSERT_TRUE(movie);
    auto doc = movie->templateInputDocument({"/tmp/tpl", "Flex/flex.xsl", "Flex/dark.css"});
    ASSERT_TRUE(doc);
    std::ofstream("/tmp/rich-input.xml") << *doc;
}

}  // namespace trovex::browsetest
