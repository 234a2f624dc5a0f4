#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "ExchangeTestSupport.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/exchange/CBXMLImportDriver.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/MainQueueWait.h"

namespace trovex::exchangetest {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

class XMLImportExportTest : public ExchangeTest {};

size_t filesIn(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
}

TEST_F(XMLImportExportTest, ImportsEveryItemWithItsCoversOnTheProgressSheet) {
    importFile(browseFixture("collection.xml"), browseFixture(""));
    EXPECT_EQ(storedMovieCount(), 31u);
    ASSERT_GE(sheet_.size(), 3u);
    EXPECT_EQ(sheet_[0], "Analyzing XML file");
    EXPECT_EQ(sheet_[2], "Importing: 1 / 31");
    EXPECT_EQ(sheet_.back(), "Importing: 31 / 31");
    EXPECT_FALSE(sheetUp_);
    EXPECT_FALSE(CBXMLImportDriver::running());
    // Every item joined a collection and the main context sees them all.
    size_t withoutCollection = 0;
    for (const auto& movie : context().objectsOfEntity("Movie"))
        if (movie->valueForKey("collection").isNull()) ++withoutCollection;
    EXPECT_EQ(withoutCollection, 0u);
    EXPECT_EQ(context().objectsOfEntity("Movie").size(), 31u);
    // The three covers the file names were taken from the chosen folder.
    EXPECT_EQ(filesIn(document().internalCoverDirectory()), 3u);
}

// The file without what differs from run to run: the dates, the new user fields' keys and the database's folder.
std::string withoutRunDetails(std::string xml) {
    xml = std::regex_replace(xml, std::regex("creationdate=\"[^\"]*\""), "creationdate=\"\"");
    xml = std::regex_replace(xml, std::regex("<lastmodified><date>[^<]*</date>"), "<lastmodified><date/>");
    xml = std::regex_replace(xml, std::regex("<metakey>[^<]*</metakey>"), "<metakey/>");
    return std::regex_replace(xml, std::regex("/[A-Za-z]+\\.tqbx/"), "/db/");
}

TEST_F(XMLImportExportTest, ExportThenImportIntoAFreshDatabaseThenExportGivesTheSameFile) {
    importFile(browseFixture("collection.xml"), browseFixture(""));
    const std::string first = folder_.file("first.xml");
    ExportEnd end = exportAll(first);
    ASSERT_TRUE(end.completed) << end.error;
    const std::string covers = document().internalCoverDirectory();

    newDatabase("Second.tqbx");
    sheet_.clear();
    importFile(first, covers);
    EXPECT_EQ(storedMovieCount(), 31u);
    const std::string second = folder_.file("second.xml");
    end = exportAll(second);
    ASSERT_TRUE(end.completed) << end.error;
    std::string a = readFile(first);
    std::string b = readFile(second);
    EXPECT_NE(a.find("<movie>"), std::string::npos);
    EXPECT_EQ(withoutRunDetails(a), withoutRunDetails(b));
    EXPECT_EQ(std::system(("xmllint --noout --nonet '" + first + "'").c_str()), 0);
}

}  // namespace
}  // namespace trovex::exchangetest
