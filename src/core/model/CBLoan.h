#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBCollectible;
class CBLoaner;

// An item lent to a borrower (entity "Loan"): loan, due and return dates and notes. An open loan is its
// item's LastLoan; every loan lies in its item's LoanHistory, whose inverse is CollectibleHistory, so an
// open loan has CollectibleHistory set as well. A loan therefore counts as returned by its ReturnDate alone
// (returnLoan also takes it off the item's LastLoan), never by CollectibleHistory being set.
//
// The loan's sync hash has no attribute of its own: it is kept at the start of Note as the marker
// "[[HASH=<hash>]]", directly followed by the user's notes. Everything shown to the user (notesString, the
// template form) leaves the marker out.
class CBLoan : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(title, setTitle, "Title")
    CB_TEXT_PROPERTY(note, setNote, "Note")
    CB_DATE_PROPERTY(loanDate, setLoanDate, "LoanDate")
    CB_DATE_PROPERTY(dueDate, setDueDate, "DueDate")
    CB_DATE_PROPERTY(returnDate, setReturnDate, "ReturnDate")
    CB_TO_ONE_DECL(CBLoaner, loaner, setLoaner)
    CB_TO_ONE_DECL(CBCollectible, collectibleLast, setCollectibleLast)
    CB_TO_ONE_DECL(CBCollectible, collectibleHistory, setCollectibleHistory)

    // ---- Transients ----
    // loanerString: the edit string of the borrower's name (the transient row of CBLoan ties it to Loaner).
    void loadTransients() override;
    void unloadTransients() override;
    void refreshTransientMirroring(std::string_view relationshipKey) override;
    const std::vector<std::string>& keyPathsNeedsObserving() const override {
        static const std::vector<std::string> keys{"loanerString"};
        return keys;
    }
    std::string loanerString() const { return transientValue("loanerString").stringValue(); }
    void setLoanerString(const std::optional<std::string>& text);

    // The item's copy (attributes, a new identifier and hash), with the same borrower and its transients.
    static platform::ManagedObjectPtr duplicate(const CBLoan& loan, platform::ManagedObjectContext* context);

    // ---- Texts ----
    // The barcode of the lent item (its "getBarcode"), CollectibleLast first; "" without an item.
    std::string collectibleBarcode() const;
    // "" without a borrower name; "name (e-mail)" when the borrower has an e-mail address; else the name.
    std::string loanDescription() const;
    // The dates in the long date style of the user's locale, and as "yyyy-MM-dd"; "" when absent.
    std::string loanDateString() const;
    std::string dueDateString() const;
    std::string returnDateString() const;
    std::string loanDateSortString() const;
    std::string dueDateSortString() const;
    std::string returnDateSortString() const;

    // ---- Notes and the sync hash ----
    // The user's notes: Note without the hash marker.
    std::string notesString() const { return notesWithoutHash(); }
    // Note := the marker (the hash made first when there is none) followed by the text.
    void setNotesString(const std::optional<std::string>& text);
    static std::string notesHashPart(std::string_view hash) { return "[[HASH=" + std::string(hash) + "]]"; }
    // The hash between the first "[[HASH=" and the first "]]" of Note (neither case-sensitive); "" when
    // there is none or the marker is damaged.
    std::string connectHashStringFromNotes() const;
    // Note with every marker of its hash removed; Note unchanged when it holds no hash.
    std::string notesWithoutHash() const;
    void storeConnectHashStringInNotes(std::string_view hash);
    // The hash in Note; a new UUID text, stored in Note first, when there is none.
    std::string connectHash();
    void setConnectHash(std::string_view hash) { storeConnectHashStringInNotes(hash); }

    // ---- State ----
    // Marks the lent item dirty for the sync (CollectibleLast, CollectibleHistory and the loan's collectible,
    // each through its "setDirty:").
    void setCollectibleDirty();
    // ReturnDate := now; an open loan's item becomes CollectibleHistory and loses it as LastLoan.
    void returnLoan();
    // Past its due date and not returned.
    bool isOverdue() const;
    // Whether the loan is overdue at the instant now, read in the local time zone.
    bool isOverdueAt(const platform::Date& now) const;
    bool isReturned() const { return returnDate().has_value(); }

    // ---- XML ----
    // Template and phone form: title, borrower ("loanedto"), the dates, the user's notes, "overdue".
    std::string toXML(std::string_view elementName) const override;
    // File form "<loan>...</loan>", with the hash (made and stored when the loan had none). With shownDates (the
    // details templates' input) each date's "<date>" is the day as the person reads it, in the long style of their
    // locale, as the lists show it; a file keeps the fixed "yyyy-MM-dd".
    void exportXMLToString(std::string& out, bool shownDates = false);
};

}  // namespace trovex
