/*
 * Implements a loan: its borrower's name as a transient, its dates as shown and sortable text, its
 * overdue state, its return and its two XML forms. Note holds both the sync hash and the user's
 * notes, so reads go through connectHashStringFromNotes and notesWithoutHash, and writes rebuild
 * the text with the marker in front. Calling connectHash may write to Note, while the XML writers
 * only read it. Returning a loan marks its items dirty before the links to them change.
 */
#include "core/model/CBLoan.h"

#include <algorithm>
#include <cstdio>

#include "core/model/CBCollectible.h"
#include "core/model/CBDateText.h"
#include "core/model/CBLoaner.h"
#include "core/model/CBString.h"
#include "core/model/EscapedStrings.h"
#include "platform/CalendarDay.h"
#include "platform/NamedOperations.h"

namespace trovex {

using platform::Value;

namespace {

// Both texts must match what notesHashPart writes, since the hash is found again by searching Note
// for them.
constexpr std::string_view kMarkerStart = "[[HASH=";
constexpr std::string_view kMarkerEnd = "]]";

// A loan's dates are shown as the days they stand for: a day read from a file stays that day in every zone.
std::string dateText(const std::optional<platform::Date>& date) {
    return date ? CBDateText::longDateString(platform::dayOf(*date)) : std::string();
}

// Year first and zero-padded, so that plain text order is date order: "2024-03-09" sorts before
// "2024-10-01". A missing date gives "", which sorts ahead of them all.
std::string sortText(const std::optional<platform::Date>& date) {
    if (!date) return {};
    const platform::CalendarDay day = platform::dayOf(*date);
    // The years of four digits are written here, the same digits as the day formatter's and without its cost, for
    // a table of thousands of loans sorts by this text.
    if (day.year >= 1 && day.year <= 9999) {
        // Ten characters and the terminating zero fit, because the year is known to have at most
        // four digits here.
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
        return text;
    }
    return platform::formatDay(day, "yyyy-MM-dd");
}

// The first occurrence of needle in text from a position on, ignoring the case of ASCII letters.
size_t findIgnoringCase(std::string_view text, std::string_view needle, size_t from = 0) {
    // Bytes outside A to Z pass unchanged, so UTF-8 text is compared byte for byte and positions
    // stay valid for the original text.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Adding to i, rather than subtracting the sizes, keeps the unsigned arithmetic from wrapping
    // when the needle is longer than the text; the loop then never runs.
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < needle.size() && lower(text[i + j]) == lower(needle[j])) ++j;
        if (j == needle.size()) return i;
    }
    return std::string_view::npos;
}

// The item's operation when its class answers it (the collectible record supplies both).
Value performIfAnswered(CBCollectible* item, std::string_view selector, const std::vector<Value>& arguments = {}) {
    // A null item or an unanswered selector yields a null Value, so callers need no check of their
    // own.
    if (!item || !item->respondsToSelector(selector)) return Value();
    return item->perform(selector, arguments);
}

}  // namespace

const platform::ClassInfo& CBLoan::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBLoan", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBLoan>();
            // Null is passed on as nullopt, which keeps "no name" apart from an empty name.
            c.property("loanerString", &CBLoan::loanerString, [](CBLoan& self, const Value& v) {
                self.setLoanerString(v.isNull() ? std::nullopt : std::optional(v.stringValue()));
            });
            c.getter("collectibleBarcode", &CBLoan::collectibleBarcode);
            c.getter("loanDescription", &CBLoan::loanDescription);
            c.getter("loanDateString", &CBLoan::loanDateString);
            c.getter("dueDateString", &CBLoan::dueDateString);
            c.getter("returnDateString", &CBLoan::returnDateString);
            c.getter("loanDateSortString", &CBLoan::loanDateSortString);
            c.getter("dueDateSortString", &CBLoan::dueDateSortString);
            c.getter("returnDateSortString", &CBLoan::returnDateSortString);
            c.property("notesString", &CBLoan::notesString, [](CBLoan& self, const Value& v) {
                self.setNotesString(v.isNull() ? std::nullopt : std::optional(v.stringValue()));
            });
            c.getter("connectHashStringFromNotes", &CBLoan::connectHashStringFromNotes);
            c.getter("notesWithoutHash", &CBLoan::notesWithoutHash);
            c.getter("connectHash", [](CBLoan& self) { return self.connectHash(); });
            c.setter("setConnectHash:", [](CBLoan& self, const std::string& hash) { self.setConnectHash(hash); });
            c.operation("storeConnectHashStringInNotes:",
                        [](CBLoan& self, const std::string& hash) { self.storeConnectHashStringInNotes(hash); });
            c.operation("setCollectibleDirty", &CBLoan::setCollectibleDirty);
            c.operation("returnLoan", &CBLoan::returnLoan);
            c.getter("isOverdue", &CBLoan::isOverdue);
            c.getter("isReturned", &CBLoan::isReturned);
        });
    return info;
}

CB_TO_ONE_DEF(CBLoan, CBLoaner, loaner, setLoaner, "Loaner")
CB_TO_ONE_DEF(CBLoan, CBCollectible, collectibleLast, setCollectibleLast, "CollectibleLast")
CB_TO_ONE_DEF(CBLoan, CBCollectible, collectibleHistory, setCollectibleHistory, "CollectibleHistory")

// ---- Transients ----

void CBLoan::loadTransients() {
    // The name is a copy taken from the borrower at this moment; refreshTransientMirroring takes
    // it again when Loaner is the relationship reported.
    CBLoaner* borrower = loaner();
    setTransientValue(borrower ? Value(borrower->displayName()) : Value(), "loanerString");
    CBItem::loadTransients();
}

void CBLoan::unloadTransients() {
    setTransientValue(Value(), "loanerString");
    CBItem::unloadTransients();
}

void CBLoan::refreshTransientMirroring(std::string_view relationshipKey) {
    // The borrower's name is the one transient here that mirrors a relationship, so other keys
    // leave it alone.
    if (relationshipKey != "Loaner") return;
    CBLoaner* borrower = loaner();
    refreshTransientValue(borrower ? Value(borrower->displayName()) : Value(), "loanerString");
}

void CBLoan::setLoanerString(const std::optional<std::string>& text) {
    setTransientValue(text ? Value(*text) : Value(), "loanerString");
}

platform::ManagedObjectPtr CBLoan::duplicate(const CBLoan& loan, platform::ManagedObjectContext* context) {
    platform::ManagedObjectPtr copy = CBItem::duplicate(loan, context);
    if (auto* copied = dynamic_cast<CBLoan*>(copy.get())) {
        // The borrower has to be set before loadTransients, which reads loaner() to fill
        // loanerString; the other way round the copy would miss the name.
        copied->setLoaner(loan.loaner());
        copied->loadTransients();
    }
    return copy;
}

// ---- Texts ----

std::string CBLoan::collectibleBarcode() const {
    CBCollectible* item = collectibleLast();
    // A returned loan has lost CollectibleLast, so its barcode is found through
    // CollectibleHistory.
    if (!item) item = collectibleHistory();
    if (!item) return {};
    return performIfAnswered(item, "getBarcode").stringValue();
}

std::string CBLoan::loanDescription() const {
    // The name comes from the transient, so an edited name shows here even while Loaner is
    // unchanged; the relationship supplies just the e-mail address.
    std::string name = loanerString();
    if (name.empty()) return {};
    CBLoaner* borrower = loaner();
    if (borrower && !borrower->email().empty()) return name + " (" + borrower->email() + ")";
    return name;
}

std::string CBLoan::loanDateString() const { return dateText(loanDate()); }
std::string CBLoan::dueDateString() const { return dateText(dueDate()); }
std::string CBLoan::returnDateString() const { return dateText(returnDate()); }
std::string CBLoan::loanDateSortString() const { return sortText(loanDate()); }
std::string CBLoan::dueDateSortString() const { return sortText(dueDate()); }
std::string CBLoan::returnDateSortString() const { return sortText(returnDate()); }

// ---- Notes and the sync hash ----

std::string CBLoan::connectHashStringFromNotes() const {
    std::string text = note();
    if (text.empty()) return {};
    size_t start = findIgnoringCase(text, kMarkerStart);
    if (start == std::string::npos) return {};
    size_t end = findIgnoringCase(text, kMarkerEnd);
    if (end == std::string::npos) return {};
    // At least one character between the marker and its end.
    if (end < start + kMarkerStart.size() + 1) return {};
    // For "[[HASH=ab]]Hi" start is 0, the marker start is 7 long and end is 9, so two characters
    // from position 7 are taken: "ab". For "[[HASH=]]" end is 7, below the required 8, and the
    // result is "".
    return text.substr(start + kMarkerStart.size(), end - start - kMarkerStart.size());
}

std::string CBLoan::notesWithoutHash() const {
    std::string text = note();
    if (text.empty()) return {};
    std::string hash = connectHashStringFromNotes();
    if (hash.empty()) return text;
    // The marker is read without regard to case, so it is removed the same way: none may reach the user.
    std::string marker = notesHashPart(hash);
    std::string out;
    size_t at = 0;
    // Copies the text between the markers and jumps over each one. With
    // "[[HASH=ab]]Hi[[hash=AB]]!" the finds are at 0 and 13, each 11 long; "Hi" is copied in the
    // loop and "!" after it, giving "Hi!".
    for (size_t found = findIgnoringCase(text, marker, at); found != std::string::npos;
         found = findIgnoringCase(text, marker, at)) {
        out.append(text, at, found - at);
        at = found + marker.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}

// The old marker is stripped before the new one goes in front, so a hash is replaced and not
// stacked: storing "cd" over "[[HASH=ab]]Hi" gives "[[HASH=cd]]Hi". The notes are read before
// setNote overwrites them.
void CBLoan::storeConnectHashStringInNotes(std::string_view hash) { setNote(notesHashPart(hash) + notesWithoutHash()); }

std::string CBLoan::connectHash() {
    std::string hash = connectHashStringFromNotes();
    if (!hash.empty()) return hash;
    hash = CBString::UUID();
    // Stored before it is returned, so the next call finds the same hash in Note instead of making
    // another.
    storeConnectHashStringInNotes(hash);
    return hash;
}

void CBLoan::setNotesString(const std::optional<std::string>& text) {
    // The hash must be fetched before setNote, which replaces the whole Note and the old marker
    // with it. Null text leaves the marker alone, so clearing the notes keeps the loan's sync
    // identity.
    std::string marker = notesHashPart(connectHash());
    setNote(marker + text.value_or(std::string()));
}

// ---- State ----

void CBLoan::setCollectibleDirty() {
    std::vector<CBCollectible*> items = {collectibleLast(), collectibleHistory()};
    Value own = collectible();
    // An object of another class casts to null, and the loop below skips it.
    if (own.isObject()) items.push_back(dynamic_cast<CBCollectible*>(own.object().get()));
    std::vector<CBCollectible*> marked;
    for (CBCollectible* item : items) {
        // An open loan can reach the same item through several links; the list of marked items
        // makes sure each gets "setDirty:" once.
        if (!item || std::find(marked.begin(), marked.end(), item) != marked.end()) continue;
        marked.push_back(item);
        performIfAnswered(item, "setDirty:", {Value(true)});
    }
}

void CBLoan::returnLoan() {
    // Set even when no item is attached, because this date alone decides isReturned.
    setReturnDate(platform::Date::now());
    CBCollectible* item = collectibleLast();
    if (!item) return;
    // Must come before the links change, while the item can still be reached through them. The
    // local item pointer then carries it through the relinking below.
    setCollectibleDirty();
    setCollectibleHistory(item);
    item->setLastLoan(nullptr);
    setCollectibleLast(nullptr);
}

bool CBLoan::isOverdue() const { return isOverdueAt(platform::Date::now()); }

bool CBLoan::isOverdueAt(const platform::Date& now) const {
    // A returned loan is not overdue, however late it came back.
    if (isReturned()) return false;
    std::optional<platform::Date> due = dueDate();
    if (!due) return false;
    // A loan due on a day (read from a file or the cloud) is overdue once that day has passed where the person
    // is; one due at a time of day once that time has passed.
    if (platform::isWholeDayDate(*due)) return platform::localDayOf(now) > platform::dayOf(*due);
    return now > *due;
}

// ---- XML ----

std::string CBLoan::toXML(std::string_view elementName) const {
    std::string out;
    std::string name(elementName);
    // An empty element name writes the children without a wrapper, for a caller that supplies its
    // own.
    if (!name.empty()) out += "<" + name + ">";
    if (!title().empty()) {
        out += "<title><displayname>" + EscapedStrings::exactlyEscapedXMLString(title()) + "</displayname></title>";
    }
    if (CBLoaner* borrower = loaner()) out += borrower->toXML("loanedto");
    exportDateToXMLString(out, loanDate(), "loandate");
    exportDateToXMLString(out, returnDate(), "returndate");
    exportDateToXMLString(out, dueDate(), "duedate");
    // The templates and the phone show these notes: the user's text only, never the hash marker.
    std::string notes = notesWithoutHash();
    if (!notes.empty()) out += "<loannotes>" + EscapedStrings::exactCDATAString(notes) + "</loannotes>";
    // Worked out at the moment of writing, so the same loan can give "No" today and "Yes" tomorrow
    // without having changed.
    out += std::string("<overdue>") + (isOverdue() ? "Yes" : "No") + "</overdue>";
    if (!name.empty()) out += "</" + name + ">";
    return out;
}

namespace {

// A date element of the file form whose "<date>" is the day as the person reads it.
void appendShownDate(std::string& out, const std::optional<platform::Date>& date, std::string_view nodeName) {
    if (!date) return;
    std::string fixed;
    // The fixed form is built first and only the text between "<date>" and "</date>" is swapped,
    // so whatever else the element holds stays as the shared writer made it.
    CBItem::exportDateToXMLString(fixed, date, nodeName);
    const std::string_view open = "<date>", close = "</date>";
    size_t begin = fixed.find(open);
    size_t end = fixed.find(close);
    // Without a "<date>" pair there is nothing to swap, and the fixed form goes out whole.
    if (begin == std::string::npos || end == std::string::npos) {
        out += fixed;
        return;
    }
    out += fixed.substr(0, begin + open.size());
    // Escaped because the long date is locale text, unlike the digits and hyphens it replaces.
    out += EscapedStrings::exactlyEscapedXMLString(dateText(date));
    out += fixed.substr(end);
}

}  // namespace

void CBLoan::exportXMLToString(std::string& out, bool shownDates) {
    out += "<loan>";
    // Writing reads the hash a loan has; an export changes nothing, so a loan without one is written without.
    if (std::string hash = connectHashStringFromNotes(); !hash.empty())
        out += "<hash>" + EscapedStrings::exactlyEscapedXMLString(hash) + "</hash>";
    // The title element is written even when empty, whereas toXML leaves it out; this form also
    // has no overdue element.
    out += "<title>";
    if (!title().empty()) out += "<displayname>" + EscapedStrings::exactlyEscapedXMLString(title()) + "</displayname>";
    out += "</title>";
    if (CBLoaner* borrower = loaner()) borrower->exportXMLToString(out, "loanedto", true);
    // One switch for the three dates below, so a single export never mixes shown and fixed dates.
    auto appendDate = [&](const std::optional<platform::Date>& date, std::string_view nodeName) {
        if (shownDates)
            appendShownDate(out, date, nodeName);
        else
            exportDateToXMLString(out, date, nodeName);
    };
    appendDate(loanDate(), "loandate");
    appendDate(dueDate(), "duedate");
    appendDate(returnDate(), "returndate");
    std::string notes = notesWithoutHash();
    if (!notes.empty()) out += "<loannotes>" + EscapedStrings::exactCDATAString(notes) + "</loannotes>";
    out += "</loan>";
}

}  // namespace trovex
