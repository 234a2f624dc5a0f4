#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/editing/CBEditItemWithOutletsBase.h"
#include "core/editing/CBProxyItem.h"

namespace trovex {

// The movie edit window: the movie's fields, its relation proxies (cast, crew, links and the pick lists) and
// the movie's automations, on top of the edit life cycle of its base. Discs, episodes, covers and the
// user-defined fields tab are not handled here yet.
class CBEditItemWithOutlets : public CBEditItemWithOutletsBase {
public:
    using ProxyList = std::vector<CBProxyPtr>;

    // How one field is written: the single-edit rule and the multiple-edit rule of the field table.
    enum class SingleRule { S1, S2, S3, S4, S5, Number, None };
    enum class MultipleRule { M1, M2, M3, M4, M5, M6, M7, None };
    struct Field {
        const char* outlet;
        const char* key;
        CBControlKind kind;
        SingleRule single;
        MultipleRule multiple;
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

    // The list shown under a list key ("genresProxy", "castsProxy", ...); empty outside an edit.
    const ProxyList& proxies(const std::string& listKey) const;
    // Adds a new join row (cast, crew or link) to the edited movie, with its first values; null in a
    // multiple edit or for a list without rows.
    CBProxyPtr addRow(const std::string& listKey, const platform::Value::Dictionary& values);
    // Removes a join row's proxy: its rows are deleted and it leaves the list.
    void removeRow(const std::string& listKey, const CBProxyPtr& proxy);

private:
    void setProxies(const std::string& listKey, ProxyList proxies);
    void releaseProxies(const std::string& listKey);
    void buildPickList(const RelationList& list, bool multiple);
    void orderFormats();

    std::map<std::string, ProxyList, std::less<>> lists_;
};

}  // namespace trovex
