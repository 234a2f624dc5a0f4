#pragma once

#include <memory>

#include "core/document/CBApplicationDelegate.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBProductNames.h"

namespace trovex {

// The movie product's answers to the base layer's questions.
//
// The maker's services are reached at fixed paths on hosts this class names once; each host can be
// replaced through a user default (see serviceHost), which is how tests and the stand-in servers under
// tools/ are reached.
class CBMovieApplicationDelegate : public CBApplicationDelegate {
public:
    explicit CBMovieApplicationDelegate(
        std::shared_ptr<const CBRegistryRows> rows = std::make_shared<CBMovieRegistryRows>());
    CBMovieApplicationDelegate(std::shared_ptr<const CBRegistryRows> rows, CBApplication& application);

    void setupDefaults() override;
    // A new CBMovieDocument, unless the window layer installed its own maker.
    std::shared_ptr<CBDocument> createDocument() override;

    std::string applicationName() const override { return std::string(CBProductNames::kApplicationName); }
    std::string applicationLongName() const override { return std::string(CBProductNames::kApplicationLongName); }
    std::string applicationSupportFolderName() const override {
        return std::string(CBProductNames::kApplicationSupportFolderName);
    }
    std::string keyPathForCollectible() const override { return std::string(CBProductNames::kKeyPathForCollectible); }
    std::string keyPathForCollectibles() const override { return std::string(CBProductNames::kKeyPathForCollectibles); }
    std::string collectibleEntityName() const override { return std::string(CBProductNames::kCollectibleEntityName); }
    std::string syncCollectibleEntityName() const override { return "SyncMovie"; }
    std::string collectibleName() const override { return std::string(CBProductNames::kCollectibleName); }
    std::string currentCollectiblesName() const override { return std::string(CBProductNames::kCollectiblesName); }
    std::string collectiblesName() const override { return std::string(CBProductNames::kCollectiblesName); }
    const platform::ClassInfo* syncCollectibleClass() const override;
    std::string kwoExportWindowTitle() const override { return "Export to KWO Movies Mobile Application"; }
    std::string manualPath() const override { return "movie"; }
    std::string baseXMLTag() const override { return "movie"; }
    std::string databaseFileExtension() const override { return std::string(CBProductNames::kDatabaseFileExtension); }
    std::string dbBarcodeField() const override { return "UPC"; }
    std::string zipExportFileName() const override { return "kwomoviesdata.zip"; }
    std::string txtRecordTypeString() const override { return "movie"; }
    std::string mobileAppURLTitle() const override { return "What is KWO Movies?"; }
    CBQueryType queryTypeForConnectXML() const override { return CBQueryType::CloudItem; }
    int32_t submitProtocolVersionApp() const override { return 120; }
    int32_t dataSetVersion() const override { return 6; }
    int32_t connectRevision() const override { return 1; }

    std::string connectSyncURL() const override;
    std::string cloudSyncURL() const override;
    std::string connectSiteURL() const override;
    std::string kwoCloudSiteURL() const override;
    std::string myConnectSiteURL() const override;
    std::string missingBarcodeURL() const;
    std::string uploadFileURL() const override;
    std::string submitURL() const override;
    std::string imageNotificationURLString() const override;
    std::string mobileAppURLString() const override;
    std::string recentUpdatesURLString() const override;
    std::string makerSiteURL() const override { return serviceHost(Service::MakerSite); }
    std::string helpSiteURL() const override { return serviceHost(Service::HelpSite); }

    // The services, and the user default that replaces each one's host ("https://host[:port]").
    enum class Service {
        MakerSite,
        HelpSite,
        OnlineDatabase,
        MovieXML,
        CloudSync,
        CloudAccountSite,
        Connect,
        ConnectSite,
        TMDbSite
    };
    static const char* serviceHostPreferenceKey(Service service);
    static std::string serviceHost(Service service);

    std::string roleIdentifierForRoleID(int64_t roleID) const override;
    std::string roleIdentifierPrefForRoleID(int64_t roleID) const;
    std::string roleForRoleID(int64_t roleID) const override;
    std::optional<int64_t> roleIDForRole(std::string_view roleIdentifier) const override;
    std::optional<std::vector<std::string>> AllRoles() const override;

    [[nodiscard]] std::optional<std::vector<std::string>> existKeysForType(CBQueryType queryType) const override;

    // Opens the on-line database's report page for the query in the user's browser (see reportToCoreURL).
    void reportToCoreWithQueryString(const CBReportQuery& query, bool isMissing) override;
    // ".../movies/report/missing/<path>?<name>=<value>&..." (or ".../detail/...") on the on-line database's
    // host; the path, every name and every value are percent-encoded one by one, so a value's "&", "=", "#"
    // or "%" stays inside that value.
    static std::string reportToCoreURL(const CBReportQuery& query, bool isMissing);
};

}  // namespace trovex
