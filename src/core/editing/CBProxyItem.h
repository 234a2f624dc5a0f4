#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Value.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

class CBProxyItem;
using CBProxyPtr = std::shared_ptr<CBProxyItem>;

// The edit window's handle on one related object of the edited items: a pick-list value, a user-defined
// checkbox value or a join row (credit, link). Checking it adds its representative (the last managed item)
// to the relation of every managed collectible, unchecking removes it; its linked keys are copied from the
// representative at the begin of an edit and, while prepared, every key-value write of one goes to every
// related object it stands for. Cancelling is the edit window's undo: a proxy keeps no old values.
//
// A kind fixes its relation key, its add and remove operations, its linked keys and (join rows) its
// compare keys in its constructor. Main thread only; the objects belong to the document's main context.
class CBProxyItem : public platform::Object {
    TROVEX_CLASS_INFO
public:
    using Objects = std::vector<platform::ObjectPtr>;

    CBProxyItem() = default;

    // ---- Making proxies ----
    // One proxy per distinct related object at keyPath of the collectibles, made by the class's factory;
    // nullopt for no class or no collectibles.
    static std::optional<std::vector<CBProxyPtr>> proxyOfClass(const platform::ClassInfo* proxyClass,
                                                               std::string_view keyPath, const Objects& collectibles);
    // The proxy of proxies that takes item (equal on the compare keys and not yet managing the item's
    // collectible), or a new one of the class for it alone; null for a null item.
    static CBProxyPtr proxyForProxies(const std::vector<CBProxyPtr>& proxies, const platform::ClassInfo& proxyClass,
                                      const platform::ManagedObjectPtr& item);
    // Fills a proxy made by a factory: the arrays are copied, the context is that of the last collectible.
    void initWithManagedCollectibles(const Objects& collectibles, const Objects& items);
    // A new related object of entityName for every collectible, with values set, joined to its relation
    // at once.
    void initWithManagedCollectibles(const Objects& collectibles, std::string_view entityName,
                                     const platform::Value::Dictionary& values,
                                     platform::ManagedObjectContext* context);

    // ---- What a kind fixes ----
    virtual std::vector<std::string> linkedKeys() const { return {}; }
    // The keys on which two join rows count as one; none matches every proxy.
    virtual std::vector<std::string> compareKeys() const { return {}; }
    const std::string& keyPath() const { return keyPath_; }
    void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }
    const std::string& addSelector() const { return addSelector_; }
    void setAddSelector(std::string selector) { addSelector_ = std::move(selector); }
    const std::string& removeSelector() const { return removeSelector_; }
    void setRemoveSelector(std::string selector) { removeSelector_ = std::move(selector); }

    // ---- The arrays ----
    const Objects& managedCollectibles() const { return managedCollectibles_; }
    const Objects& managedItems() const { return managedItems_; }
    const Objects& originalManagedCollectibles() const { return originalManagedCollectibles_; }
    platform::ObjectPtr lastManagedItem() const { return managedItems_.empty() ? nullptr : managedItems_.back(); }
    // Each refuses an object already present (false) and appends otherwise (true); the plural forms answer
    // true only when every addition did, the set forms empty the array first.
    bool addCollectible(const platform::ObjectPtr& object) { return addUnique(managedCollectibles_, object); }
    bool addItem(const platform::ObjectPtr& object) { return addUnique(managedItems_, object); }
    bool addOriginalCollectible(const platform::ObjectPtr& object) {
        return addUnique(originalManagedCollectibles_, object);
    }
    bool addCollectibles(const Objects& objects) { return addAll(managedCollectibles_, objects); }
    bool addItems(const Objects& objects) { return addAll(managedItems_, objects); }
    bool addOriginalCollectibles(const Objects& objects) { return addAll(originalManagedCollectibles_, objects); }
    bool setCollectibles(const Objects& objects);
    bool setOriginalCollectibles(const Objects& objects);

    platform::ManagedObjectContext* managedObjectContext() const { return context_; }
    void setManagedObjectContext(platform::ManagedObjectContext* context) { context_ = context; }

    // ---- Binding and checking ----
    virtual const Objects& selectedCollectibles() const { return selectedCollectibles_; }
    // Binds the proxy to the edited items: they become the managed collectibles, the holders of the
    // representative the original ones, and the found containment the original state.
    virtual void setSelectedCollectibles(const Objects& collectibles);
    // 1 every managed collectible holds the representative, 0 none does (or there are none), -1 some do.
    virtual int8_t isChecked() const;
    // What a checkbox delivers (1, 0 or -1 for mixed); see the table of the -1 case in the .cpp.
    virtual void setIsChecked(int8_t value);
    int8_t originalState() const { return originalState_; }
    virtual void resetProxyItem() {}
    virtual void applyToSelectedCollectibles(const Objects& collectibles) {}

    // ---- The edit ----
    bool itemPrepared() const { return itemPrepared_; }
    virtual bool prepareItemForBeginEdit();
    virtual bool prepareItemForEndEdit();
    // The rows turn their typed transient texts into related objects.
    virtual void commitEdits();
    void processTransientChanges() { commitEdits(); }
    // Ends the edit, deletes every related object the proxy stands for and forgets them.
    virtual void remove();

    // ---- Key-value coding ----
    // A registered accessor, else the proxy's own value of the key.
    platform::Value valueForUndefinedKey(std::string_view key) const override;
    void setValueForUndefinedKey(const platform::Value& value, std::string_view key) override;
    // Stores the value, then, while prepared and the key is linked, writes it to every managed item.
    void setValueForKey(const platform::Value& value, std::string_view key) override;

    // ---- Person pass-through (cast and crew rows) ----
    virtual platform::ObjectPtr person() const { return nullptr; }
    platform::Value displayName() const;
    void setDisplayName(const platform::Value& name);
    platform::Value personValue(std::string_view key) const;
    void setPersonName(const platform::Value& name, std::string_view key);
    platform::Value personUniqueID() const;

    std::string description() const override;

    // Performs add or remove selector with item on target: the target's own operation when it has one,
    // else the change of the to-many relationship the selector names ("add<Key>Object:").
    static void performRelationOperation(platform::Object& target, const std::string& selector,
                                         const platform::ObjectPtr& item);

protected:
    // Writes a linked key's value to one related object.
    virtual void writeLinkedValue(platform::Object& item, const platform::Value& value, std::string_view key) {
        item.setValueForKey(value, key);
    }
    // The three-state containment of the representative over the managed collectibles.
    int8_t containment() const;
    void changeOn(const Objects& collectibles, const std::string& selector) const;

    platform::Value ownValue(std::string_view key) const;

private:
    static bool addUnique(Objects& into, const platform::ObjectPtr& object);
    static bool addAll(Objects& into, const Objects& objects);

    Objects managedCollectibles_;
    Objects managedItems_;
    Objects originalManagedCollectibles_;
    Objects selectedCollectibles_;
    platform::ManagedObjectContext* context_ = nullptr;
    bool itemPrepared_ = false;
    std::string addSelector_;
    std::string removeSelector_;
    int8_t originalState_ = 0;
    std::string keyPath_;
    std::map<std::string, platform::Value, std::less<>> values_;
};

// The multiple-edit variant: it manages no collectibles while the edit runs and only records a decision
// (1 add, 0 remove, -1 leave), applied to the edited items when the edit ends.
class CBProxyItemMultipleEdit : public CBProxyItem {
    TROVEX_CLASS_INFO
public:
    CBProxyItemMultipleEdit() { decision_ = -1; }

    const Objects& selectedCollectibles() const override;
    void setSelectedCollectibles(const Objects&) override {}
    int8_t isChecked() const override { return decision_; }
    void setIsChecked(int8_t value) override { decision_ = value; }
    void resetProxyItem() override { decision_ = -1; }
    void applyToSelectedCollectibles(const Objects& collectibles) override;

private:
    int8_t decision_;
};

}  // namespace trovex
