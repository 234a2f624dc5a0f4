#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/CBDocument.h"

namespace trovex {

// The movie collection's database: the store "Movie_data" on the movie model, the pick lists a new
// database starts with, its collections and the movie's post-loading conversions.
class CBMovieDocument : public CBDocument {
public:
    using CBDocument::CBDocument;

    std::string databaseName() const override { return "Movie"; }
    int64_t getUDFDBVersion() const override { return 7; }
    std::shared_ptr<const platform::ManagedObjectModel> makeManagedObjectModel() const override;
    std::vector<std::string> entitiesToLoadToCache() const override {
        return {"Tag", "Actor", "Format", "Genre", "Country", "Language"};
    }

    // A movie, or a disc or episode row (the edit command edits its movie).
    bool isEditableItem(const platform::ObjectPtr& object) const override;

    // ---- Database totals (CBMovieDocumentTotals.cpp) ----
    // Ten rows over the current collection's movies: copies, unique movies, discs and episodes, the average
    // rating, the total length, and the totals and averages of purchase prices and current values. Sums are
    // doubles and counts 64-bit, so a large collection neither rounds nor wraps.
    std::vector<CBKeyValuePair> databaseTotalsKeyValues() override;

    // ---- Collections (the main context; nothing is saved unless said) ----
    // Every "Collection" object, by "rank" ascending.
    std::vector<platform::ManagedObjectPtr> getCollections() override;
    // The first of getCollections; null when there is none.
    platform::ManagedObjectPtr defaultCollection() override;
    // Items without a collection go to the first one; without any, a collection named after the package
    // is made (rank 0, the first collection's sync hash) and every item goes to it.
    void initCollections() override;
    // Every item without a collection gets this one; then the document is saved (a failure is logged).
    void setCollectionForCollectiblesWithNoCollection(const platform::ManagedObjectPtr& collection);

    // ---- Post-loading ----
    void performPostLoadingProcessing() override;
    void removeOldUserFields(const platform::Value::Dictionary& captions) override;
    // Deletes every object of entityName; each value becomes a user-defined pick-list value of the field
    // fieldName (pick-list field, tableViewTypes) when the application knows such a field.
    void emptyLookupField(const std::string& entityName, const std::string& fieldName,
                          const std::string& tableViewTypes);
    // "Blu-ray" and "4K UHD" formats made or renamed from their older names.
    void convertBluRayFormats();
    // The streaming services as formats, each made when missing.
    void addDigitalFormats();

    // ---- Template input document (CBMovieDocumentTemplates.cpp) ----
    // "<localizedtemplatetexts>" with the fourteen heading captions; the user-defined section's caption is the
    // user default kPreferencesUDFHeaderTitle (escaped), "User Defined" when it is absent.
    std::optional<std::string> localizedTemplateTextXML() const override;
    // "<moviemetadata>" with one field element per field of the field-name registry (the user's captions,
    // escaped) and the five fixed fields.
    std::optional<std::string> metadataXML() const override;

    // ---- Adding on-line results (CBMovieDocumentAdding.cpp) ----
    // Same title, or the same non-empty barcode, among the movies of the collection shown.
    bool equivalentInDatabase(const CBSearchResult* result) override;
    // The same on-line id and, for an edition (media id above 0), the same media id; a most-popular result by
    // its on-line id alone; any other by its on-line id among movie-level items (media id "0" or "-1"). Within
    // the collection shown.
    bool resultExistsInDatabase(const CBSearchResult* result) override;
    // Whether the details are those of a box set.
    static bool isExactBoxsetSearchResult(std::string_view detailXML);

    // ---- Submissions (CBMovieDocumentSubmission.cpp) ----
    // The media id the on-line database gave a submitted barcode: "kwomediaid" of the last
    // "/vantoria/data/movie"; nullopt for an empty reply, an error reply (a "response/iserror" other than 0),
    // text that is no XML, or a reply without it.
    static std::optional<std::string> parseKWOMediaIDFromSubmission(std::string_view reply);

    // The sync hash every database's first collection carries.
    static constexpr const char* kFirstCollectionConnectHash = "KWO-0000";

protected:
    // Seeds the pick lists and the first collection (not saved here: the new database's first save does).
    void initializeDatabase() override;
    const platform::ModelVersionHistory* modelVersions() const override;
    // Stores of the model versions before the current one (6, 7 and 8) were written by the database versions of
    // the same numbers.
    std::optional<int64_t> databaseVersionOfModel(int64_t modelVersion) const override;
    // A box set's details become its movies (ranked, in one box set found or made by name) or, chosen so,
    // one movie for the whole set; other details the plain item.
    CBAddOutcome insertResult(CBSearchResult& result) override;
    // A box set added as its movies asks about each movie already stored, as a single movie would; the
    // movies answered No are left out.
    bool confirmDuplicateParts(CBSearchResult& result) override;
    // The totals read from the store's own tables (the movies' columns, their discs and episodes counted by
    // owner), without making an object, where the main context holds no unsaved change among them.
    CBDatabaseTotalsCount::Work databaseTotalsFromStore() override;

private:
    // Whether a movie of the collection shown matches.
    bool anyRootItemMatches(const platform::Predicate& predicate);
    // Positions (from 1) of the box set's movies declined for the add under way.
    std::set<int64_t> declinedBoxsetMovies_;
};

}  // namespace trovex
