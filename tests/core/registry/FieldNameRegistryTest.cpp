/*
 * Checks how field names are looked up, renamed and kept in a captions file, and how crew roles
 * take their captions from them. The registry starts from a fixed table and lays the file's
 * captions over it; a rename changes the memory and writes the file at once. Each test has its own
 * temporary folder, and calling build() again on it acts as a restart that knows just what reached
 * the file. Several tests damage, block or misplace the file to show that the captions in memory
 * go on working.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "RegistryTestSupport.h"
#include "core/registry/CBFieldCaptionsFile.h"
#include "support/FailingReads.h"
#include "support/TestFiles.h"

using namespace trovex;
using trovex::testing::TempFolder;

namespace {

class FieldNames : public ::testing::Test {
protected:
    // Nothing exists at this path until a test or a rename writes it, so a first build() shows the
    // table's own captions.
    std::string captionsPath() const { return folder.file("movie_fieldnames.kwo"); }
    std::unique_ptr<CBRegistries> build() {
        auto r = trovex::testing::makeMovieRegistries(captionsPath());
        r->initFieldNameMetadata();
        return r;
    }
    TempFolder folder;
};

}  // namespace

TEST_F(FieldNames, LookUpsByEveryKeyKind) {
    auto r = build();
    struct Case {
        const char* what;
        CBFieldNameMetadata record;
        std::string fieldID;  // empty: the null entry
    };
    // The pairs show which names count as keys. "Rating" is the column of field 120 although its
    // caption is "My Rating", and "MyRating" finds nothing. In the same way dfCamera leads to 405,
    // while dfCinematography, which the role test below pairs with it, is not a meta key.
    std::vector<Case> cases = {
        {"key 103", r->fieldNameMetadataForKey("103"), "103"},
        {"caption Sort Title", r->fieldNameMetadataForFieldName("Sort Title"), "103"},
        {"column Rating", r->fieldNameMetadataForColumnKey("Rating"), "120"},
        {"column MyRating", r->fieldNameMetadataForColumnKey("MyRating"), ""},
        {"meta dfCamera", r->fieldNameMetadataForMetaDataKey("dfCamera"), "405"},
        {"meta dfCinematography", r->fieldNameMetadataForMetaDataKey("dfCinematography"), ""},
        {"meta dfMusic", r->fieldNameMetadataForMetaDataKey("dfMusic"), "406"},
        {"ID 905 without meta key", r->fieldNameMetadataForFieldID(905), "905"},
        {"ID 118", r->fieldNameMetadataForFieldID(118), "118"},
        {"ID 112 unused", r->fieldNameMetadataForFieldID(112), ""},
        {"column AllCrew", r->fieldNameMetadataForColumnKey("AllCrew"), "904"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.record.fieldID, c.fieldID) << c.what;
    EXPECT_EQ(r->fieldNameMetadataForKey("120").fieldName, "My Rating");
    EXPECT_EQ(r->fieldNameMetadataForKey("118").fieldName, "Index");
    EXPECT_FALSE(r->fieldNameMetadataForKey("904").metadataKey.has_value());
    // The derived fields without a meta key are not found by meta key.
    for (const auto& [id, record] : r->fieldNameMetadata()) {
        if (!record.metadataKey) {
            EXPECT_TRUE(id == "903" || id == "904" || id == "905") << id;
        }
    }
}

TEST_F(FieldNames, CaptionsFileIsAppliedExceptForTheFixedFields) {
    // An empty result from write means success. The six entries cover the ways of merging: 103 and
    // 402 are taken over, 113 and 137 are fixed and keep the table's captions, 101 is empty and
    // ignored, and 999 has no record to go to.
    ASSERT_TRUE(CBFieldCaptionsFile::write(captionsPath(), {{"103", "Sorted As"},
                                                            {"113", "Stars"},
                                                            {"137", "Link"},
                                                            {"101", ""},
                                                            {"999", "Orphan"},
                                                            {"402", "Regisseur"}})
                    .empty());
    auto r = build();
    EXPECT_EQ(r->fieldNameMetadataForKey("103").fieldName, "Sorted As");
    EXPECT_EQ(r->fieldNameMetadataForFieldName("Sorted As").fieldID, "103");
    // The look-up by caption follows the change, so the replaced caption no longer finds its
    // field.
    EXPECT_TRUE(CBFieldNameMetadataIsNull(r->fieldNameMetadataForFieldName("Sort Title")));
    EXPECT_EQ(r->fieldNameMetadataForKey("113").fieldName, "IMDb Rating");
    EXPECT_EQ(r->fieldNameMetadataForKey("137").fieldName, "IMDb URL");
    EXPECT_EQ(r->fieldNameMetadataForKey("101").fieldName, "Title");  // an empty caption does not replace
    EXPECT_TRUE(CBFieldNameMetadataIsNull(r->fieldNameMetadataForKey("999")));
    // Role 1 takes its caption from field 402.
    EXPECT_EQ(r->roleForRoleID(1), "Regisseur");

    // The next write puts the table's caption of a fixed field back and keeps one entry per captioned record.
    ASSERT_TRUE(r->storeFieldNameMetadata());
    auto written = CBFieldCaptionsFile::read(captionsPath());
    ASSERT_TRUE(written.has_value());
    // Six entries were read but 123 are written: the table's captioned records go out in full, and
    // 999 is dropped because it has no record.
    EXPECT_EQ(written->size(), 123u);
    EXPECT_EQ(written->at("113"), "IMDb Rating");
    EXPECT_EQ(written->at("103"), "Sorted As");
    EXPECT_EQ(written->at("905"), "ID");
    EXPECT_EQ(written->count("999"), 0u);
}

TEST_F(FieldNames, UnreadableOrMissingCaptionsFileFallsBackToTheTable) {
    // An empty file, text that is no property list, and a well-formed list whose root is an array
    // where captions by field ID are needed. None of them stops the build.
    for (const char* contents :
         {"", "not a property list", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"}) {
        trovex::testing::writeText(captionsPath(), contents);
        auto r = build();
        EXPECT_EQ(r->fieldNameMetadataForKey("103").fieldName, "Sort Title") << contents;
    }
    std::filesystem::remove(captionsPath());
    EXPECT_EQ(build()->fieldNameMetadataForKey("103").fieldName, "Sort Title");
}

// A captions file that fails to read may hold every caption the person gave: the table's captions stand in for the
// run, and neither a rename nor the quit's write replaces the file.
TEST_F(FieldNames, ACaptionsFileThatFailsToReadIsNeverWrittenOver) {
    ASSERT_TRUE(CBFieldCaptionsFile::write(captionsPath(), {{"103", "Sorted As"}}).empty());
    const std::string before = testsupport::readFile(captionsPath());
    {
        // Reads of this path fail until the block ends; the comparison and the restart below need
        // them to work again.
        testsupport::FailingReads failing({captionsPath()});
        auto r = build();
        EXPECT_EQ(r->fieldNameMetadataForKey("103").fieldName, "Sort Title");
        ASSERT_TRUE(r->captionsLeftUnread());
        EXPECT_NE(r->captionsLeftUnread()->find("Input/output error"), std::string::npos) << *r->captionsLeftUnread();
        std::string failure;
        // True although nothing was saved: the result tells that the field is known and renamed in
        // memory, and the failure text reports on the file.
        EXPECT_TRUE(r->setFieldNameMetadataForKey("101", "Name", &failure));  // held for the run
        EXPECT_NE(failure.find("left as it is"), std::string::npos) << failure;
        failure.clear();
        EXPECT_FALSE(r->storeFieldNameMetadata(&failure));
        EXPECT_NE(failure.find(captionsPath()), std::string::npos) << failure;
        EXPECT_GT(failing.failures(), 0);
    }
    EXPECT_EQ(testsupport::readFile(captionsPath()), before);
    auto restarted = build();
    EXPECT_FALSE(restarted->captionsLeftUnread());
    EXPECT_EQ(restarted->fieldNameMetadataForKey("103").fieldName, "Sorted As");
}

TEST_F(FieldNames, RenameIsWrittenAtOnceAndSurvivesARestart) {
    auto r = build();
    ASSERT_TRUE(r->setFieldNameMetadataForKey("101", "Name"));
    EXPECT_EQ(r->fieldNameMetadataForKey("101").fieldName, "Name");
    // No quit in between: the file already holds the rename and every other current caption.
    auto written = CBFieldCaptionsFile::read(captionsPath());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->at("101"), "Name");
    EXPECT_EQ(written->at("102"), "Title Extension");
    EXPECT_EQ(written->size(), 123u);

    auto restarted = build();
    EXPECT_EQ(restarted->fieldNameMetadataForKey("101").fieldName, "Name");
    EXPECT_EQ(restarted->fieldNameMetadataForFieldName("Name").fieldID, "101");
}

TEST_F(FieldNames, RenameOfAnUnknownFieldChangesNothingAndIsLogged) {
    trovex::testing::CapturedDebugLog log(folder.file("debug.txt"));
    auto r = build();
    EXPECT_FALSE(r->setFieldNameMetadataForKey("999", "Nothing"));
    EXPECT_TRUE(CBFieldNameMetadataIsNull(r->fieldNameMetadataForKey("999")));
    // Shows two things: building reads the file without creating it, and a refused rename writes
    // nothing.
    EXPECT_FALSE(std::filesystem::exists(captionsPath()));
    EXPECT_NE(log.text().find("Cannot set field name metadata. No field name metadata found for: 999"),
              std::string::npos);
}

TEST_F(FieldNames, FailedWriteIsLoggedAndReported) {
    trovex::testing::CapturedDebugLog log(folder.file("debug.txt"));
    // The folder in between does not exist and is not created for a path given by the caller, so
    // writing fails.
    std::string badPath = folder.file("missing-folder/movie_fieldnames.kwo");
    auto r = trovex::testing::makeMovieRegistries(badPath);
    r->initFieldNameMetadata();
    EXPECT_FALSE(r->storeFieldNameMetadata());
    // A rename still takes effect in memory although the file cannot be written.
    EXPECT_TRUE(r->setFieldNameMetadataForKey("101", "Name"));
    EXPECT_EQ(r->fieldNameMetadataForKey("101").fieldName, "Name");
    EXPECT_NE(log.text().find("Field Names file not saved: " + badPath), std::string::npos);
}

TEST_F(FieldNames, DefaultCaptionsFileLivesInTheSupportFolder) {
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied, because setenv may invalidate the string that getenv returned.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    // Set before the registries exist, so the default path is worked out inside the temporary
    // folder and not in the user's own data.
    setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    CBRegistries r(std::make_shared<CBMovieRegistryRows>());
    auto path = r.captionsFilePath();
    EXPECT_EQ(path, folder.path() + "/Movie Trovex/movie_fieldnames.kwo");
    // The folder is there before any caption has been written, so the rename below can save
    // straight away.
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "/Movie Trovex"));
    r.initFieldNameMetadata();
    EXPECT_TRUE(r.setFieldNameMetadataForKey("102", "Subtitle"));
    EXPECT_EQ(CBFieldCaptionsFile::read(*path)->at("102"), "Subtitle");
    // A variable that was unset has to become unset again, not empty, or later tests in this
    // process would run in a changed environment.
    if (saved)
        setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(FieldNames, CrewRolesTranslateBetweenIDsIdentifiersAndCaptions) {
    auto r = build();
    struct Case {
        int64_t id;
        const char* identifier;
        const char* pref;
        const char* caption;
    };
    // The identifier and the preference identifier differ for roles 4 and 5, as with dfMusic and
    // dfMusician, so the two must not be mixed up. Valid IDs run from 1 to 8; 0 and 9 on either
    // side give "Unknown" instead of failing.
    std::vector<Case> cases = {
        {1, "dfDirector", "dfDirector", "Director"}, {4, "dfCamera", "dfCinematography", "Cinematography"},
        {5, "dfMusic", "dfMusician", "Musician"},    {7, "dfUserCredit2", "dfUserCredit2", "User Credit 2"},
        {8, "dfActor", "dfActor", "Actor"},          {0, "Unknown", "Unknown", "Unknown"},
        {9, "Unknown", "Unknown", "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r->roleIdentifierForRoleID(c.id), c.identifier) << c.id;
        EXPECT_EQ(r->roleIdentifierPrefForRoleID(c.id), c.pref) << c.id;
        EXPECT_EQ(r->roleForRoleID(c.id), c.caption) << c.id;
    }
    struct Back {
        const char* identifier;
        std::optional<int64_t> id;
    };
    // The way back ignores case, so "DFACTOR" gives 8, but it accepts the identifier and not the
    // preference one: dfMusic gives 5 and dfMusician nothing. A miss is nullopt here, not the text
    // "Unknown".
    for (const Back& b : std::vector<Back>{{"DFACTOR", 8},
                                           {"dfCamera", 4},
                                           {"dfmusic", 5},
                                           {"dfUserCredit1", 6},
                                           {"dfCinematography", std::nullopt},
                                           {"dfMusician", std::nullopt},
                                           {"", std::nullopt}})
        EXPECT_EQ(r->roleIDForRole(b.identifier), b.id) << b.identifier;

    // Captions come in the order of the role IDs 1 to 8, so "Cinematography" at index 3 is role 4.
    EXPECT_EQ(r->AllRoles(), (std::vector<std::string>{"Director", "Producer", "Writer", "Cinematography", "Musician",
                                                       "User Credit 1", "User Credit 2", "Actor"}));
    // Renaming field 402 changes the caption of role 1 at once, while its identifier stays
    // dfDirector; code that has to recognise a role should hold on to the ID or identifier.
    ASSERT_TRUE(r->setFieldNameMetadataForKey("402", "Regie"));
    EXPECT_EQ(r->roleForRoleID(1), "Regie");
    EXPECT_EQ(r->AllRoles()->front(), "Regie");
    EXPECT_EQ(r->roleIdentifierForRoleID(1), "dfDirector");
}

TEST_F(FieldNames, RolesBeforeTheFieldNamesAreBuiltAreUnknown) {
    auto r = trovex::testing::makeMovieRegistries(captionsPath());
    // Captions need initFieldNameMetadata(), which is left out here; identifiers do not depend on
    // it.
    EXPECT_EQ(r->roleForRoleID(1), "Unknown");
    EXPECT_EQ(r->roleIdentifierForRoleID(1), "dfDirector");
}
