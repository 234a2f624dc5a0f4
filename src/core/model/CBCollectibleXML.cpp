// The collectible's own XML: the phone item form, the template input document, the loading entry points and
// the parse hooks that the XML parsing rows name, with the loans of the file and cloud forms.

#include <algorithm>
#include <charconv>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include "core/model/CBCollectible.h"
#include "core/model/CBItemSupport.h"
#include "core/model/CBStoredDays.h"

#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBTag.h"
#include "core/model/EscapedStrings.h"
#include "core/model/XMLExport.h"
#include "core/registry/CBAbstractMethod.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBKwoUtils.h"
#include "platform/CalendarDay.h"
#include "platform/Exception.h"
#include "platform/FileURL.h"
#include "platform/NamedOperations.h"
#include "platform/SortDescriptor.h"
#include "platform/Text.h"

namespace trovex {

using platform::Value;
using platform::xml::XmlDocument;
using platform::xml::XmlNode;

namespace {

// A fault of the export rows (an operation a value does not answer) is the program's, not the user's: it is
// reported once on the console and in the debug log, and the element is written empty.
void reportRowFaultOnce(const std::string& fault) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert(fault).second) return;
    }
    std::cerr << fault << std::endl;
    CB_DEBUG(fault);
}

std::string escaped(std::string_view text) { return EscapedStrings::exactlyEscapedXMLString(text); }

std::string element(std::string_view name, std::string_view content) {
    std::string out;
    out.append("<").append(name).append(">").append(content).append("</").append(name).append(">");
    return out;
}

std::string emptyElement(std::string_view name) { return "<" + std::string(name) + "/>"; }

using CBItemSupport::lastChild;

std::vector<XmlNode> childrenNamed(const XmlNode& node, std::string_view name) {
    std::vector<XmlNode> out;
    if (!node) return out;
    for (const XmlNode& child : node.childElements())
        if (child.name() == name) out.push_back(child);
    return out;
}

std::string lowerASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int64_t integerOf(const std::string& text) { return Value(text).integerValue(); }

// The rows without a formatter carry either plain text (identifiers) or an element body made by the model's
// own date writers ("viewingDateXML", "xmlPurchaseDate"), whose texts are escaped there. A body is inserted as
// it is only when its key names one and it is well-formed as the element's content; everything else is text
// and escaped, so no value can break the document or add elements to it.
bool namesElementBody(std::string_view key) {
    return key.ends_with("XML") || (key.starts_with("xml") && key.ends_with("Date"));
}

bool isWellFormedContent(std::string_view name, std::string_view content) {
    return static_cast<bool>(XmlDocument::parse(element(name, content)));
}

using CBItemSupport::objectValue;

// The related objects of a list row: the relationship's members, or a list the item computes.
std::vector<Value> listMembers(const CBCollectible& item, const std::string& key) {
    std::vector<Value> out;
    if (item.entity().hasRelationship(key)) {
        for (platform::ManagedObject* object : item.relatedObjects(key)) out.push_back(objectValue(object));
        return out;
    }
    Value value = item.valueForKey(key);
    if (value.isArray())
        for (const Value& member : value.array()) out.push_back(member);
    return out;
}

std::string objectXML(const Value& object, const std::string& selector, const std::string& elementName,
                      const std::string& rowKey) {
    platform::Object& target = *object.object();
    if (!target.respondsToSelector(selector)) {
        reportRowFaultOnce("The collectible export row \"" + rowKey + "\" names " + selector + ", which " +
                           target.className() + " does not answer");
        return emptyElement(elementName);
    }
    return target.perform(selector, {Value(elementName)}).stringValue();
}

// One row of the collectible export registry.
std::string exportRowXML(const CBCollectible& item, const CBCollectibleExportMetadata& row) {
    if (!row.element) {
        reportRowFaultOnce("The collectible export row \"" + row.propertyKey + "\" names no element");
        return {};
    }
    const std::string& name = *row.element;
    if (row.listElement && !row.listElement->empty()) {
        std::vector<Value> members = listMembers(item, row.propertyKey);
        if (row.sortKey && !row.sortKey->empty()) {
            platform::SortDescriptor order(*row.sortKey);
            std::stable_sort(members.begin(), members.end(),
                             [&](const Value& a, const Value& b) { return order.compareObjects(a, b) < 0; });
        }
        std::string out = "<" + *row.listElement + ">";
        for (const Value& member : members) {
            if (!member.isObject()) continue;
            if (row.exportSelector) {
                out += objectXML(member, *row.exportSelector, name, row.propertyKey);
            } else {
                out += element(name, escaped(member.stringValue()));
            }
        }
        out += "</" + *row.listElement + ">";
        return out;
    }
    Value value = item.valueForKey(row.propertyKey);
    if (value.isNull()) return emptyElement(name);
    if (row.exportSelector) {
        if (value.isObject()) return objectXML(value, *row.exportSelector, name, row.propertyKey);
        if (std::optional<std::string> text = XMLExport::toXMLWithSelector(value, *row.exportSelector, name))
            return *text;
        reportRowFaultOnce("The collectible export row \"" + row.propertyKey + "\" names " + *row.exportSelector +
                           ", which its value does not answer");
        return emptyElement(name);
    }
    std::string text = value.stringValue();
    if (namesElementBody(row.propertyKey) && isWellFormedContent(name, text)) return element(name, text);
    return element(name, escaped(text));
}

// "file://<folder>" with every character that may not stand in a URL path percent-encoded.
std::string folderAddress(std::string_view folder) { return platform::FileURL::fromPath(folder); }

std::string fileNameInAddress(std::string_view name) { return platform::FileURL::percentEncoded(name, "/-._~"); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Operations by name

void CBCollectible::registerXMLOperations(platform::ClassInfo& c) {
    using Node = const XmlNode&;
    c.getter("CollectionStatusToXML", &CBCollectible::CollectionStatusToXML);
    c.getter("getCloudV2XML", [](CBCollectible& self) { return self.getCloudV2XML(); });
    c.getter("itemXPath", &CBCollectible::itemXPath);
    c.getter("didUpdate", &CBCollectible::didUpdate);
    c.operation("preloadIDsWithXML:", &CBCollectible::preloadIDsWithXML);
    c.property(
        "coverFront", [](const CBCollectible& self) { return self.coverFront(); },
        [](CBCollectible& self, const Value& v) { self.setCoverFront(v.isNull() ? std::string() : v.stringValue()); });
    c.property(
        "coverBack", [](const CBCollectible& self) { return self.coverBack(); },
        [](CBCollectible& self, const Value& v) { self.setCoverBack(v.isNull() ? std::string() : v.stringValue()); });
    c.property(
        "coverMoviePoster", [](const CBCollectible& self) { return self.coverMoviePoster(); },
        [](CBCollectible& self, const Value& v) {
            self.setCoverMoviePoster(v.isNull() ? std::string() : v.stringValue());
        });
    c.property(
        "coverBackdrop", [](const CBCollectible& self) { return self.coverBackdrop(); },
        [](CBCollectible& self, const Value& v) {
            self.setCoverBackdrop(v.isNull() ? std::string() : v.stringValue());
        });
    c.operation("parseKWOID:", [](CBCollectible& self, Node n) { self.parseKWOID(n); });
    c.operation("parseCollectionStatus:", [](CBCollectible& self, Node n) { self.parseCollectionStatus(n); });
    c.operation("parseMyRating:", [](CBCollectible& self, Node n) { self.parseMyRating(n); });
    c.operation("parseLastEditDate:", [](CBCollectible& self, Node n) { self.parseLastEditDate(n); });
    c.operation("parseFrontCover:", [](CBCollectible& self, Node n) { self.parseFrontCover(n); });
    c.operation("parseBackCover:", [](CBCollectible& self, Node n) { self.parseBackCover(n); });
    c.operation("parseMoviePoster:", [](CBCollectible& self, Node n) { self.parseMoviePoster(n); });
    c.operation("parseBackdrop:", [](CBCollectible& self, Node n) { self.parseBackdrop(n); });
    c.operation("parseTags:", [](CBCollectible& self, Node n) { self.parseTags(n); });
    c.operation("parseTag:", [](CBCollectible& self, Node n) { self.parseTag(n); });
    c.operation("parsePurchasePrice:", [](CBCollectible& self, Node n) { self.parsePurchasePrice(n); });
    c.operation("parseCurrentPrice:", [](CBCollectible& self, Node n) { self.parseCurrentPrice(n); });
    c.operation("parseLoan:", [](CBCollectible& self, Node n) { self.parseLoan(n); });
    c.operation("parseCloudLoans:", [](CBCollectible& self, Node n) { self.parseCloudLoans(n); });
    c.operation("parseCloudLoan:", [](CBCollectible& self, Node n) { self.parseCloudLoan(n); });
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

std::string CBCollectible::CollectionStatusToXML() const { return std::to_string(collectionStatus() + 1); }

std::string CBCollectible::toXML(std::string_view elementName) const {
    std::string out;
    out.reserve(2000);
    if (!elementName.empty()) out.append("<").append(elementName).append(">");
    out += CBItem::toXML({});
    out += element("collectionstatus", CollectionStatusToXML());
    out += element("hash", escaped(connectHash()));
    // The on-line id the phone may use: none ("0") while the item has none or was marked never to be linked.
    out += element("kwoid", escaped(checkedKwoID()));
    if (!notes().empty()) out += element("notes", EscapedStrings::exactCDATAString(notes()));
    if (!title().empty()) out += element("title", escaped(title()));
    if (std::string sortTitle = theSortTitle(); !sortTitle.empty()) out += element("sorttitle", escaped(sortTitle));
    if (!valueForKey("Index").isNull()) out += element("index", std::to_string(index()));
    if (CBLoan* loan = lastLoan()) out += loan->toXML("loan");
    std::optional<std::string> cover = frontCoverImageLocation();
    out += element("cover", cover && !cover->empty() ? "yes" : "no");
    if (const CBRegistries* registries = CBModelEnvironment::registries()) {
        // The registry's dictionary yields its keys in one fixed order.
        for (const auto& [key, unused] : registries->collectibleExportMetadata()) {
            CB_DEBUG("toXML: " + key);
            out += exportRowXML(*this, registries->collectibleExportMetadataForKey(key));
        }
    } else {
        reportRowFaultOnce("Phone XML written before the application's registries were installed");
    }
    if (!elementName.empty()) out.append("</").append(elementName).append(">");
    return out;
}

void CBCollectible::exportXMLToString(std::string& /*out*/, bool /*includeImageTimeStamps*/) {
    throw platform::Exception("AbstractMethod",
                              "!!!!!!!!!!!!!!!!!!!! -[CBCollectible exportXMLToString:includeImageTimeStamps:] is an "
                              "abstract method: dit werkt niet");
}

void CBCollectible::exportConnectXMLToString(std::string& /*out*/) {
    throw platform::Exception(
        "AbstractMethod",
        "!!!!!!!!!!!!!!!!!!!! -[CBCollectible exportConnectXMLToString:] is an abstract method: dit werkt niet");
}

bool CBCollectible::hasUndecidedDays() const {
    if (!CBStoredDays::anyStoreUndecided()) return false;
    if (!CBStoredDays::undecidedDays(*this).empty()) return true;
    if (const CBLoan* loan = lastLoan(); loan && !CBStoredDays::undecidedDays(*loan).empty()) return true;
    for (const CBLoan* loan : loanHistory())
        if (!CBStoredDays::undecidedDays(*loan).empty()) return true;
    return false;
}

std::string CBCollectible::getCloudV2XML() {
    // A loan goes to the cloud with its key, so that its copy coming back finds it again.
    for (CBLoan* loan : loanHistory())
        if (loan->connectHashStringFromNotes().empty()) (void)loan->connectHash();
    std::string out;
    exportConnectXMLToString(out);
    return out;
}

std::string CBCollectible::itemXPath() const { CBAbstractMethod::raise("-[CBCollectible itemXPath]"); }

std::optional<std::string> CBCollectible::templateInputDocument(const TemplateFiles& files) {
    std::optional<CBModelEnvironment::TemplateContext> context = CBModelEnvironment::templateContext();
    if (!context) return std::nullopt;
    const std::string& tag = context->baseXMLTag;
    std::string folder = folderAddress(files.folder);
    std::string out;
    out.reserve(2000);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The address is percent-encoded, so nothing in it can end the instruction; "&" stays and is escaped.
    out += "<?xml-stylesheet type=\"text/xsl\" href=\"" +
           EscapedStrings::attributeSafeString(folder + "/" + fileNameInAddress(files.xslFile)) + "\"?>\n";
    out += "<" + tag + "info>\n<metadata>\n";
    out += element("stylesheet", escaped(files.cssFile)) + "\n";
    out += element("baseurl", escaped(folder + "/")) + "\n";
    out += "</metadata>\n";
    out += context->localizedTemplateTextXML;
    out += context->metadataXML;
    out += "<" + tag + "list>";
    {
        struct Writing {
            bool& flag;
            explicit Writing(bool& f) : flag(f) { flag = true; }
            ~Writing() { flag = false; }
        } writing(writingTemplateInput_);
        exportXMLToString(out, true);
    }
    out += "</" + tag + "list>";
    out += "</" + tag + "info>";
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Loading

bool CBCollectible::loadFromXML(const std::optional<std::string>& xml, CBQueryType queryType) {
    if (!xml) return false;
    platform::xml::XmlParseResult parsed = XmlDocument::parse(*xml);
    if (!parsed) {
        std::cerr << "Error parsing XML. " << parsed.error << std::endl;
        return false;
    }
    std::vector<XmlNode> items = parsed.document->xpath(itemXPath());
    return loadFromXMLRootItemNode(items.empty() ? XmlNode() : items.back(), queryType);
}

bool CBCollectible::loadFromXML(const std::optional<std::string>& xml, CBQueryType queryType,
                                bool overrideExistingValues) {
    bool previous = shouldOverrideExistingValues();
    setShouldOverrideExistingValues(overrideExistingValues);
    bool loaded = loadFromXML(xml, queryType);
    setShouldOverrideExistingValues(previous);
    return loaded;
}

bool CBCollectible::loadFromXMLRootItemNode(const XmlNode& element, CBQueryType queryType) {
    didUpdate_ = false;
    {
        // The stored form is written once, below, however many values the load reads.
        struct Deferring {
            bool& flag;
            bool previous;
            explicit Deferring(bool& f) : flag(f), previous(f) { flag = true; }
            ~Deferring() { flag = previous; }
        } deferring(deferringStoredState_);
        (void)CBItem::loadFromXMLRootItemNode(element, queryType);
    }
    bool changed = hasBeenChanged();
    // A load that changed nothing but the values writes them here; one that changed more writes them with the
    // dirty flag that follows.
    if (storedStateWritePending_ && !deferringStoredState_ && !changed) {
        writeStoredState();
        changed = hasBeenChanged();
    }
    if (changed) {
        // The edit date marks the item dirty for the sync too.
        updateLastEditDate();
        updateSearchField();
        didUpdate_ = true;
    }
    if (storedStateWritePending_ && !deferringStoredState_) writeStoredState();
    if (platform::ManagedObjectContext* context = managedObjectContext()) context->processPendingChanges();
    loadTransients();
    return true;
}

std::vector<CBItem::DatePartKeys> CBCollectible::datePartKeys() const {
    return {{"purchase date", "PurchaseYear", "PurchaseMonth", "PurchaseDay"}};
}

bool CBCollectible::loadFromXMLRootItemNodeandOverrideFlag(const XmlNode& element, CBQueryType queryType,
                                                           bool overrideExistingValues) {
    bool previous = shouldOverrideExistingValues();
    setShouldOverrideExistingValues(overrideExistingValues);
    bool loaded = loadFromXMLRootItemNode(element, queryType);
    setShouldOverrideExistingValues(previous);
    return loaded;
}

// ---------------------------------------------------------------------------------------------------------------
// Parse hooks

void CBCollectible::parseKWOID(const XmlNode& node) {
    if (!node) {
        setValueForKey(Value(), "KWOID");
        return;
    }
    std::string id = node.text();
    // An item the user chose never to link stays so when the source has no id either.
    if (kwoid() == "-999" && id == "0") return;
    setKwoid(id);
}

void CBCollectible::parseCollectionStatus(const XmlNode& node) {
    if (!node) return;
    std::optional<std::string> listID = node.attribute("listid");
    if (!listID) return;
    setCollectionStatus(std::max<int64_t>(0, integerOf(*listID) - 1));
}

void CBCollectible::parseMyRating(const XmlNode& node) {
    if (!node) {
        setMyRating(0);
        return;
    }
    XmlNode name = lastChild(node, "displayname");
    setMyRating(integerOf(name ? name.text() : node.text()));
}

void CBCollectible::parseLastEditDate(const XmlNode& node) {
    if (node && shouldOverrideExistingValues()) setLastEditDate(platform::Date::now());
}

namespace {

// A remembered image location: "%20" as a space, control characters removed, "%23" and "%25" decoded.
std::optional<std::string> imageLocation(const XmlNode& node) {
    if (!node) return std::nullopt;
    std::string text = node.text();
    if (text.empty()) return std::nullopt;
    return CBItem::decodeBPString(EscapedStrings::escapeWhiteSpaces(text));
}

}  // namespace

void CBCollectible::parseFrontCover(const XmlNode& node) {
    if (std::optional<std::string> location = imageLocation(node)) setCoverFront(*location);
}

void CBCollectible::parseBackCover(const XmlNode& node) {
    if (std::optional<std::string> location = imageLocation(node)) setCoverBack(*location);
}

void CBCollectible::parseMoviePoster(const XmlNode& node) {
    if (std::optional<std::string> location = imageLocation(node)) setCoverMoviePoster(*location);
}

void CBCollectible::parseBackdrop(const XmlNode& node) {
    if (std::optional<std::string> location = imageLocation(node)) setCoverBackdrop(*location);
}

void CBCollectible::parseTags(const XmlNode& node) {
    // The tags themselves stay; only the item lets go of them.
    setRelatedObjects({}, "Tags");
    for (const XmlNode& tag : childrenNamed(node, "tag")) parseTag(tag);
}

void CBCollectible::parseTag(const XmlNode& node) {
    XmlNode name = lastChild(node, "displayname");
    if (!name) return;
    platform::ManagedObjectPtr tag =
        CBItem::objectWithEntityName("Tag", "DisplayName", Value(loadedText(name)), managedObjectContext());
    if (tag) addRelatedObject(tag.get(), "Tags");
}

void CBCollectible::parsePurchasePrice(const XmlNode& node) {
    setPurchasePrice(CBKwoUtils::parseCurrency(node ? node.text() : std::string()));
}

void CBCollectible::parseCurrentPrice(const XmlNode& node) {
    setCurrentValue(CBKwoUtils::parseCurrency(node ? node.text() : std::string()));
}

// ---- Loans ----

CBLoan* CBCollectible::loanWithHash(std::string_view hash) const {
    if (hash.empty()) return nullptr;
    std::string wanted = lowerASCII(std::string(hash));
    for (CBLoan* loan : loanHistory())
        if (lowerASCII(loan->connectHashStringFromNotes()) == wanted) return loan;
    return nullptr;
}

void CBCollectible::placeLoan(CBLoan& loan) {
    if (loan.isReturned()) {
        loan.setCollectibleHistory(this);
        // A loan returned elsewhere is no longer the item's current one.
        if (lastLoan() == &loan) setLastLoan(nullptr);
    } else {
        loan.setCollectibleLast(this);
        setLastLoan(&loan);
    }
}

void CBCollectible::parseLoanDate(const XmlNode& element, CBLoan& loan, std::string_view setter) {
    XmlNode year = lastChild(element, "year");
    XmlNode month = lastChild(element, "month");
    XmlNode day = lastChild(element, "day");
    if (!year || !month || !day) return;
    auto number = [](const std::string& text) -> int64_t {
        int64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size() ? value : 0;
    };
    // The file gives a day: kept as a whole day, it stays that day wherever the collection is opened.
    std::optional<platform::CalendarDay> given =
        platform::CalendarDay::of(number(year.text()), number(month.text()), number(day.text()));
    if (!given) return;
    const platform::Date date = platform::wholeDayDate(*given);
    if (setter == "setLoanDate:") {
        loan.setLoanDate(date);
    } else if (setter == "setDueDate:") {
        loan.setDueDate(date);
    } else if (setter == "setReturnDate:") {
        loan.setReturnDate(date);
    }
}

void CBCollectible::parseLoanItem(CBLoan& loan, const XmlNode& element, bool clearAbsentDates) {
    platform::ManagedObjectPtr borrower = CBItem::objectWithEntityNameFromDisplayName(
        "Loaner", lastChild(element, "loanedto"), CBQueryType::Loaner, managedObjectContext(),
        shouldOverrideExistingValues(), loadQueryType());
    if (XmlNode hash = lastChild(element, "hash"); hash && !loadedText(hash).empty())
        loan.setConnectHash(loadedText(hash));
    if (XmlNode notes = lastChild(element, "loannotes")) loan.setNotesString(loadedText(notes));
    if (XmlNode title = lastChild(lastChild(element, "title"), "displayname")) loan.setTitle(loadedText(title));
    if (clearAbsentDates) {
        // A loan element of the cloud form writes every date the loan has: a missing one is not set there.
        if (!lastChild(element, "loandate")) loan.setLoanDate(std::nullopt);
        if (!lastChild(element, "duedate")) loan.setDueDate(std::nullopt);
        if (!lastChild(element, "returndate")) loan.setReturnDate(std::nullopt);
    }
    if (XmlNode date = lastChild(element, "loandate")) parseLoanDate(date, loan, "setLoanDate:");
    if (XmlNode date = lastChild(element, "duedate")) parseLoanDate(date, loan, "setDueDate:");
    if (XmlNode date = lastChild(element, "returndate")) parseLoanDate(date, loan, "setReturnDate:");
    loan.setLoaner(dynamic_cast<CBLoaner*>(borrower.get()));
    loan.loadTransients();
}

CBLoan* CBCollectible::loanForElement(const XmlNode& node, platform::ManagedObjectPtr& created) {
    if (!node || !shouldOverrideExistingValues()) return nullptr;
    platform::ManagedObjectContext* context = managedObjectContext();
    if (!context) return nullptr;
    if (CBLoan* loan = loanWithHash(loadedText(lastChild(node, "hash")))) return loan;
    created = CBItem::newObjectWithEntityName("Loan", context);
    auto* loan = dynamic_cast<CBLoan*>(created.get());
    if (loan) addRelatedObject(loan, "LoanHistory");
    return loan;
}

void CBCollectible::parseLoan(const XmlNode& node) {
    // Importing the same file twice must not lend the item twice: a loan the item has is updated.
    platform::ManagedObjectPtr created;
    CBLoan* loan = loanForElement(node, created);
    if (!loan) return;
    // The borrower of an export is found or made by name without changing a borrower the user has.
    bool override = shouldOverrideExistingValues();
    setShouldOverrideExistingValues(false);
    parseLoanItem(*loan, node);
    setShouldOverrideExistingValues(override);
    placeLoan(*loan);
}

void CBCollectible::parseCloudLoans(const XmlNode& node) {
    // An item without its loans element says nothing about its loans; it must not take them away.
    if (!node) return;
    std::map<std::string, XmlNode> incoming;  // by hash, ignoring case; a later duplicate replaces an earlier one
    for (const XmlNode& loan : childrenNamed(node, "loan")) {
        std::string hash = loadedText(lastChild(loan, "hash"));
        if (hash.empty()) {
            CB_DEBUG("A cloud loan without a hash cannot be matched; it is skipped");
            continue;
        }
        incoming[lowerASCII(hash)] = loan;
    }
    std::vector<CBLoan*> existing = loanHistory();
    std::set<std::string> matched;
    std::vector<CBLoan*> absent;
    for (CBLoan* loan : existing) {
        std::string hash = lowerASCII(loan->connectHashStringFromNotes());
        if (hash.empty()) {
            // A loan the cloud never saw (an import or an older database) is kept, with a key from now on.
            (void)loan->connectHash();
            continue;
        }
        auto it = incoming.find(hash);
        // A second loan of one hash is a duplicate: the first one carries the cloud's state.
        if (it == incoming.end() || matched.count(hash)) {
            absent.push_back(loan);
            continue;
        }
        matched.insert(hash);
        loan->setShouldOverrideExistingValues(true);
        parseLoanItem(*loan, it->second, true);
        placeLoan(*loan);
    }
    for (const auto& [hash, loan] : incoming)
        if (!matched.count(hash)) parseCloudLoan(loan);
    if (platform::ManagedObjectContext* context = managedObjectContext()) {
        for (CBLoan* loan : absent) {
            if (lastLoan() == loan) setLastLoan(nullptr);
            context->deleteObject(*loan);
        }
    }
}

CBCollectible::CloudLoanMerge CBCollectible::mergeCloudLoans(const XmlNode& node,
                                                             const std::set<std::string>& agreedHashes) {
    CloudLoanMerge merge;
    if (!node) return merge;
    const bool override = shouldOverrideExistingValues();
    setShouldOverrideExistingValues(true);
    std::set<std::string> inCloud;
    for (const XmlNode& element : childrenNamed(node, "loan")) {
        const std::string hash = loadedText(lastChild(element, "hash"));
        if (hash.empty()) continue;
        inCloud.insert(lowerASCII(hash));
        if (CBLoan* mine = loanWithHash(hash)) {
            // A return is later than the loan it ends: the other computer's return stays.
            if (XmlNode returned = lastChild(element, "returndate"); returned && !mine->isReturned()) {
                parseLoanDate(returned, *mine, "setReturnDate:");
                if (mine->isReturned()) {
                    mine->setCollectibleLast(nullptr);
                    placeLoan(*mine);
                    merge.returned.push_back(mine);
                }
            }
            continue;
        }
        parseCloudLoan(element);
        if (CBLoan* added = loanWithHash(hash)) merge.added.push_back(added);
    }
    setShouldOverrideExistingValues(override);
    if (!merge.changed()) return merge;

    // One item is lent to one borrower at a time: of the loans now open, the latest stays open. Two computers'
    // clocks cannot tell which was lent later, the order the loans reach the cloud can: a loan both sides already
    // shared came first, then the loans that came down from the cloud now, and last this computer's own loans the
    // cloud does not have yet, which go up after them. Only loans of one side are ordered by their loan dates.
    std::set<std::string> agreed;
    for (const std::string& hash : agreedHashes) agreed.insert(lowerASCII(hash));
    auto arrival = [&](CBLoan* loan) {
        const std::string hash = lowerASCII(loan->connectHashStringFromNotes());
        if (!hash.empty() && agreed.count(hash)) return 0;
        if (std::find(merge.added.begin(), merge.added.end(), loan) != merge.added.end()) return 1;
        return !hash.empty() && inCloud.count(hash) ? 0 : 2;
    };
    std::vector<CBLoan*> open;
    for (CBLoan* loan : loanHistory())
        if (!loan->isReturned()) open.push_back(loan);
    if (open.size() < 2) return merge;
    auto lentAt = [](CBLoan* loan) { return loan->loanDate() ? loan->loanDate()->timeIntervalSince1970() : 0.0; };
    std::stable_sort(open.begin(), open.end(), [&](CBLoan* a, CBLoan* b) {
        if (arrival(a) != arrival(b)) return arrival(a) < arrival(b);
        return lentAt(a) < lentAt(b);
    });
    // The closed loan ends as the next one begins, but not after this moment, and never before it began itself: the
    // other computer's dates come from its own clock, so a loan dated ahead of this clock is returned as it was lent.
    const platform::Date now = platform::Date::now();
    for (size_t i = 0; i + 1 < open.size(); ++i) {
        platform::Date end = std::min(open[i + 1]->loanDate().value_or(now), now);
        if (std::optional<platform::Date> began = open[i]->loanDate(); began && *began > end) end = *began;
        open[i]->setReturnDate(end);
        open[i]->setCollectibleLast(nullptr);
        placeLoan(*open[i]);
        merge.closed.push_back(open[i]);
    }
    placeLoan(*open.back());
    return merge;
}

void CBCollectible::parseCloudLoan(const XmlNode& node) {
    platform::ManagedObjectPtr created;
    CBLoan* loan = loanForElement(node, created);
    if (!loan) return;
    std::string outline = outlineTitle();
    loan->setTitle(outline.empty() ? title() : outline);
    parseLoanItem(*loan, node);
    placeLoan(*loan);
}

}  // namespace trovex
