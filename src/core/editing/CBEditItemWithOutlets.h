#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/editing/CBEditDiscs.h"
#include "core/editing/CBEditImages.h"
#include "core/editing/CBEditItemWithOutletsBase.h"
#include "core/editing/CBEditPersons.h"
#include "core/editing/CBProxyItem.h"

namespace trovex {

// The movie edit window: the movie's fields, its relation proxies (cast, crew, links and the pick lists) and
// the movie's automations, on top of the edit life cycle of its base. Discs, episodes, covers and the
// user-defined fields tab are not handled here yet.
class CBEditItemWithOutlets : public CBEditItemWithOutletsBase {
public:
    using ProxyList = std::vector<CBProxyPtr>;

    // How one field is written: the single-edit rule and the multiple-edit rule of the field table.
    // Number: a whole number; Money: a price; Choice: a selected tag or a check box's state; Shown: shown
    // only. Choice in a multiple edit writes only a value from low to high: -1 (no cell, a mixed check box,
    // an untouched rating) leaves every item.
    enum class SingleRule { S1, S2, S3, S4, S5, Number, Money, Choice, Shown };
    enum class MultipleRule { M1, M2, M3, M4, M5, M6, M7, Choice, None };
    struct Field {
        const char* outlet;
        const char* key;
        CBControlKind kind;
        SingleRule single;
        MultipleRule multiple;
        int64_t low = 0;
        int64_t high = 0;
    };
    // The movie fields, in the order the window reads them.
    static const std::vector<Field>& fields();
    // The relation lists: the list key the view knows, with the proxy registry's keys of single and multiple
    // edit (a null multiple key: single edit only).
    struct RelationList {
        const char* listKey;
        const char* singleKey;
        const char* multipleKey;
    };
    static const std::vector<RelationList>& pickLists();

    using CBEditItemWithOutletsBase::CBEditItemWithOutletsBase;

    bool prepareItemForBeginEdit() override;
    bool prepareItemForEndEdit() override;
    void commitEdits() override;
    bool loadViewFromItem() override;
    bool loadItemFromView() override;
    bool isSomethingUpdated() const override;
    void processBarcodes(const std::vector<std::string>& barcodes) override;
    void updateIDfields() override;

    // ---- Discs and episodes (a single edit) ----
    CBEditDiscs& discs() { return discs_; }
    // Reads the disc controls into the chosen disc's copy, chooses the disc at index and shows it.
    void chooseDisc(size_t index);
    void addDisc();
    void removeDisc();
    // The disc controls show the chosen disc's copy, or take their values back into it.
    void loadViewFromDiscWrapper();
    void loadDiscWrapperFromView();

    // The episode panel: its controls by outlet and the episode value each edits.
    struct EpisodeField {
        const char* outlet;
        const char* key;
    };
    static const std::vector<EpisodeField>& episodeFields();
    // The episode begins its edit and the panel's controls show its copy.
    void beginEpisode(const CBEditDiscs::Episode& episode);
    // OK, Next and Previous of the panel: the controls go into the copy, which is written into the episode and
    // ends its edit. A number or date part the episode cannot keep, a day its month does not have, and an address
    // that is no web address (the "Invalid URL" alert) are refused and nothing is written. The numbers follow at OK
    // (renumber).
    bool commitEpisode(const CBEditDiscs::Episode& episode, bool renumber);
    // Cancel of the panel: the episode's edit ends unwritten; an episode just added goes again.
    void cancelEpisode(const CBEditDiscs::Episode& episode, bool wasAdded);
    // The panel's openers: a web address only over http(s), the movie file only through the file opener.
    static void openEpisodeAddress(const std::string& address);
    static void openEpisodeMovieFile(const std::string& path);
    // The movie's outside pages: the IMDb address of its field (only an http or https address opens) and its TMDb
    // page by number; nothing for a blank field or in a multiple edit.
    void openIMDBWebsite(const std::string& address) const;
    void openTMDBWebsite(const std::string& number) const;

    // The names of the values a pick-list box offers: every value of the relation behind the edit string
    // ("seriesString" is "Series"), by their sort names.
    std::vector<std::string> pickListNames(std::string_view editStringKey) const;
    // The names a combo box offers, by outlet: the values of its pick list (the movie's boxes, the chosen
    // disc's format and storage device); none for the boxes of date parts.
    std::vector<std::string> comboNames(const std::string& outlet) const;
    // The value of a combo box's pick list that bears this name now; none when no value does.
    platform::ManagedObjectPtr comboValueNamed(const std::string& outlet, const std::string& name) const;
    // Shows the new name of a value renamed while the edit is open. The person's change it is not: a control that
    // still showed what the edit loaded counts as unchanged.
    void showRenamedValue(const std::string& outlet, const std::string& before, const std::string& now);
    // Empties a box that showed, as the edit loaded it, a value removed while the edit is open: the item holds none
    // now. A name the person typed stays, to be stored as a new value at OK.
    void showRemovedValue(const std::string& outlet, const std::string& before);

    // ---- Automations of the controls ----
    // The sort title from the title, without a leading article of the user's list.
    void makeSortTitle();
    // A rating above 0 ticks seen-it (when the user wants it), which may date the viewing.
    void ratingChanged();
    // Seen-it ticked puts today into the viewing date (when the user wants it).
    void readItSeenItChanged();
    // The same for the episode panel's check box.
    void episodeReadItSeenItChanged();
    // A viewing date part typed (of the movie or of the episode panel) ticks its seen-it.
    void readSeenDateChanged(const std::string& outlet);

    // The list shown under a list key ("genresProxy", "castsProxy", ...); empty outside an edit.
    const ProxyList& proxies(const std::string& listKey) const;
    // Adds a new join row (cast, crew or link) to every edited movie, with its first values; null for a list
    // without rows and for links in a multiple edit.
    CBProxyPtr addRow(const std::string& listKey, const platform::Value::Dictionary& values);
    // Removes a join row's proxy: its rows are deleted and it leaves the list.
    void removeRow(const std::string& listKey, const CBProxyPtr& proxy);
    // Replaces the list shown under a list key (a new order of its proxies).
    void setProxies(const std::string& listKey, ProxyList proxies);

    // The cast and crew of the movie and of the episode in the panel.
    CBEditPersons& persons() { return persons_; }

    // The images chosen in this edit, written to the items with the other controls.
    CBEditImages& images() { return images_; }

protected:
    void relationsChangedByUndo() override;
    void itemsUpdatedWhileOpen() override;
    // A multiple edit builds them once its decisions are applied.
    bool searchTextsFollowAtEnd() const override { return isEditingMultiple(); }
    // A single edit's title and the chosen disc's title may not be emptied.
    bool controlsAcceptTheirText() const override;
    // Every number and date part typed reads as its kind does wherever it is typed (CBTypedValues): a whole
    // number, an amount or a decimal as a whole, no negative running time, count, price or value, date parts in
    // their ranges ("Month must be in range 1 to 12"), and a day that exists in its month and year. Else the
    // field's tab comes up, a message names the field and the reason, and false is answered.
    bool typedValuesAccepted() const;

private:
    // An alert that names the pictures the commit could not store, with their reasons.
    void tellImagesNotStored();
    // The relation lists, the discs and the pick lists of the edited movies, as the store holds them.
    void buildRelations(bool multiple);
    void releaseProxies(const std::string& listKey);
    void buildPickList(const RelationList& list, bool multiple);
    void orderFormats();
    void writeSingle(const Field& field, CBControlValue& control, platform::Object& movie);
    void writeMultiple(const Field& field, CBControlValue& control, const Objects& selected);

    void buildFeatures();
    void seenItChanged(std::string_view seenItOutlet);
    // The well tag of the front cover.
    static constexpr int64_t kFrontCoverKind = 1;
    void frontCoverChanged();
    // The display names of every value of a pick-list entity, by their sort names.
    std::vector<std::string> namesOfEntity(const std::string& entityName) const;
    // The entity of the values behind an edit string ("seriesString": the Series relation's); empty for none.
    std::string entityOfEditString(std::string_view editStringKey) const;
    // The entity of the values a combo box offers, by outlet; empty for the boxes of date parts.
    std::string comboEntityName(const std::string& outlet) const;
    // False, after saying "Title can't be empty.", when the title control at outlet is blank.
    bool titleAccepted(const char* outlet) const;
    // A refused value: the control's tab comes up and the message names the field (and the movie, when the
    // refusal holds for one movie of several) and the reason.
    void refuse(const std::string& outlet, const std::string& reason,
                const std::optional<std::string>& movieTitle = std::nullopt) const;
    // Whether the day typed for the date whose day box is at outlet exists in its month and year.
    bool dayExists(const std::string& dayOutlet) const;
    // In a multiple edit: whether the date each selected movie would get (the parts typed or cleared, with the
    // movie's own for the boxes left blank) has its day in its month; else the first movie that would not is
    // named in the refusal.
    bool dayExistsOnEveryMovie(const std::string& dayOutlet) const;
    // Whether a control now shows another text than it showed once loaded; pop-ups, which choose their
    // value after the load, are not compared.
    bool controlChanged(const Field& field) const;

    std::map<std::string, ProxyList, std::less<>> lists_;
    // What each field's control showed right after the load, as the window reads it back.
    std::map<std::string, std::string, std::less<>> shownTexts_;
    CBEditDiscs discs_;
    CBEditImages images_;
    // The pictures the last commit could not store; told once the edit is saved.
    CBEditImages::NotStored imagesNotStored_;
    CBEditPersons persons_{*this};
};

}  // namespace trovex
