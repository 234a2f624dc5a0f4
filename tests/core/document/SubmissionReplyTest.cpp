// The media id a missing-barcode submission's reply gives.
#include <gtest/gtest.h>

#include "core/document/CBMovieDocument.h"

namespace trovex {
namespace {

TEST(SubmissionReply, TheMediaIdOfTheReply) {
    struct Case {
        const char* reply;
        std::optional<std::string> id;
    };
    // The rows pin down which id wins and when there is none. With ids 1 and 2 in one movie and 3
    // in a second, the answer is 3, the last in the reply. An iserror of 1 voids the id 5 beside
    // it, while a reply with no response element still gives its 77. Under another root element
    // the same data path yields nothing.
    for (const Case& c : {
             Case{"", std::nullopt},
             Case{"no xml", std::nullopt},
             Case{"<vantoria><data><movie><kwomediaid>77</kwomediaid></movie></data></vantoria>", "77"},
             Case{"<vantoria><response><iserror>0</iserror></response><data><movie><kwomediaid>1</kwomediaid>"
                  "<kwomediaid>2</kwomediaid></movie><movie><kwomediaid>3</kwomediaid></movie></data></vantoria>",
                  "3"},
             Case{"<vantoria><response><iserror>1</iserror></response><data><movie><kwomediaid>5</kwomediaid>"
                  "</movie></data></vantoria>",
                  std::nullopt},
             Case{"<vantoria><data><movie><title>x</title></movie></data></vantoria>", std::nullopt},
             Case{"<other><data><movie><kwomediaid>5</kwomediaid></movie></data></other>", std::nullopt},
         })
        EXPECT_EQ(CBMovieDocument::parseKWOMediaIDFromSubmission(c.reply), c.id) << c.reply;
}

}  // namespace
}  // namespace trovex
