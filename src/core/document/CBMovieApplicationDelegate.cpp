/*
 * Builds the movie product's web addresses, answers role and key lookups, chooses the first detail
 * template and makes the movie document. The address methods put a fixed path behind a host from
 * serviceHost, which reads the user default on each call, so a changed host shows in the next
 * address asked for. Constructing a delegate also writes two hooks into shared places: the movie
 * page addresses in CBModelEnvironment, and the icon resolver in CBSubsystemSeams, which
 * CBMovieDocument calls after converting formats. Role and key lookups go straight to the
 * registries.
 */
#include "core/document/CBMovieApplicationDelegate.h"

#include "core/document/CBApplication.h"
#include "core/document/CBDocumentSupport.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBIconResolver.h"
#include "core/registry/CBIconChoosers.h"
#include "platform/FileURL.h"
#include "platform/NamedOperations.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {

using CBDocumentSupport::defaults;
using CBDocumentSupport::textIsMissingOrEmpty;

// Links of older downloads point at the retired movie pages of the Connect site; the movie parser moves
// them to the on-line database's pages. Read at each use, so a chosen host applies at once.
void installMoviePageAddresses() {
    // The lambda captures nothing and calls a static method, so the hook stays usable after the
    // delegate that installed it is gone; a second delegate only sets an equal hook again.
    CBModelEnvironment::setMoviePageAddressesProvider([] {
        using Service = CBMovieApplicationDelegate::Service;
        // The two addresses are filled in by position: first the prefix of the retired pages, then
        // the one that replaces it.
        return std::optional<CBModelEnvironment::MoviePageAddresses>(CBModelEnvironment::MoviePageAddresses{
            CBMovieApplicationDelegate::serviceHost(Service::ConnectSite) + "/movies/database",
            CBMovieApplicationDelegate::serviceHost(Service::OnlineDatabase) + "/movies"});
    });
}

// The pick lists' missing icons are filled after a database is loaded or created.
void installIconResolver() {
    // The hook returns nothing, so a failure reaches only the system log and the document goes on
    // loading. It holds no delegate; the context to fill comes with each call.
    CBSubsystemSeams::shared().resolveIconImages = [](platform::ManagedObjectContext& context) {
        const CBIconChoosers choosers;  // the resources folder as the program finds it now
        platform::StoreError error;
        if (!resolveIconImages(context, choosers, &error))
            CBDocumentSupport::systemLog("Save error: " + CBApplicationDelegate::detailedErrorString(error));
    };
}

}  // namespace

// Both constructors install the hooks, since neither calls the other; a constructor without these
// calls would leave page addresses and icons to whatever was installed before.
CBMovieApplicationDelegate::CBMovieApplicationDelegate(std::shared_ptr<const CBRegistryRows> rows)
    : CBApplicationDelegate(std::move(rows)) {
    installMoviePageAddresses();
    installIconResolver();
}

CBMovieApplicationDelegate::CBMovieApplicationDelegate(std::shared_ptr<const CBRegistryRows> rows,
                                                       CBApplication& application)
    : CBApplicationDelegate(std::move(rows), application) {
    installMoviePageAddresses();
    installIconResolver();
}

void CBMovieApplicationDelegate::setupDefaults() {
    CBApplicationDelegate::setupDefaults();
    // The variant alone decides, and the two defaults are written as a pair: with a variant stored
    // nothing changes, while without one a template name already stored is replaced by "Flex" too.
    // The check follows the base class's setup so that a variant set there is kept.
    if (textIsMissingOrEmpty(defaults().stringForKey("kPreferencesDefaultDetailTemplateVariant"))) {
        defaults().setObject(platform::Value("Flex"), "kPreferencesDefaultDetailTemplate");
        defaults().setObject(platform::Value("Dark"), "kPreferencesDefaultDetailTemplateVariant");
    }
}

const platform::ClassInfo* CBMovieApplicationDelegate::syncCollectibleClass() const {
    return platform::classNamed("CBSyncMovie");
}

// ---- Web addresses ----

const char* CBMovieApplicationDelegate::serviceHostPreferenceKey(Service service) {
    // There is no default label, so a compiler can warn about an enumerator without a case. A
    // service needs its case both here and in serviceHost.
    switch (service) {
        case Service::MakerSite: return "kServiceHostMakerSite";
        case Service::HelpSite: return "kServiceHostHelpSite";
        case Service::OnlineDatabase: return "kServiceHostOnlineDatabase";
        case Service::MovieXML: return "kServiceHostMovieXML";
        case Service::CloudSync: return "kServiceHostCloudSync";
        case Service::CloudAccountSite: return "kServiceHostCloudAccountSite";
        case Service::Connect: return "kServiceHostConnect";
        case Service::ConnectSite: return "kServiceHostConnectSite";
        case Service::TMDbSite: return "kServiceHostTMDbSite";
        case Service::Shop: return "kServiceHostShop";
    }
    return "";
}

std::string CBMovieApplicationDelegate::serviceHost(Service service) {
    std::optional<std::string> chosen = defaults().stringForKey(serviceHostPreferenceKey(service));
    if (!textIsMissingOrEmpty(chosen)) {
        // Callers append paths that begin with a slash, so trailing ones are cut: a host stored
        // with "//" at its end still gets a single slash before "sync/movies". The built-in hosts
        // below keep the same rule by having none.
        std::string host = *chosen;
        while (!host.empty() && host.back() == '/') host.pop_back();
        return host;
    }
    switch (service) {
        case Service::MakerSite: return "https://www.vantoria.example";
        case Service::HelpSite: return "https://help.vantoria.example";
        case Service::OnlineDatabase: return "https://core.vantoria.example";
        case Service::MovieXML: return "https://xml.vantoria.example";
        case Service::CloudSync: return "https://cloud.vantoria.example";
        case Service::CloudAccountSite: return "https://my.vantoria.example";
        case Service::Connect: return "https://connect.vantoria.example";
        case Service::ConnectSite: return "https://www.connect.vantoria.example";
        case Service::TMDbSite: return "https://www.tmdb.example";
        case Service::Shop: return "https://shop.vantoria.example";
    }
    return {};
}

// The two sync addresses share one path and differ only by host, so each service can be redirected
// without moving the other.
std::string CBMovieApplicationDelegate::connectSyncURL() const {
    return serviceHost(Service::Connect) + "/sync/movies";
}
std::string CBMovieApplicationDelegate::cloudSyncURL() const {
    return serviceHost(Service::CloudSync) + "/sync/movies";
}
std::string CBMovieApplicationDelegate::connectSiteURL() const { return serviceHost(Service::ConnectSite) + "/movies"; }
std::string CBMovieApplicationDelegate::kwoCloudSiteURL() const { return serviceHost(Service::CloudAccountSite) + "/"; }
// The "%@" stays in the result as a placeholder, so the user of this address has to put a value
// there first.
std::string CBMovieApplicationDelegate::myConnectSiteURL() const {
    return serviceHost(Service::CloudSync) + "/%@/movies";
}
// This address and those for upload, submit and reports use the on-line database's host, so one
// user default moves all four.
std::string CBMovieApplicationDelegate::missingBarcodeURL() const {
    return serviceHost(Service::OnlineDatabase) + "/xml/movies/missing.php";
}
std::string CBMovieApplicationDelegate::uploadFileURL() const {
    return serviceHost(Service::OnlineDatabase) + "/xml/movies/uploadfile.php";
}
std::string CBMovieApplicationDelegate::submitURL() const {
    return serviceHost(Service::OnlineDatabase) + "/xml/movies/submit.php";
}
std::string CBMovieApplicationDelegate::imageNotificationURLString() const {
    return serviceHost(Service::MovieXML) + "/find-cover-notify.php";
}
std::string CBMovieApplicationDelegate::mobileAppURLString() const {
    return serviceHost(Service::MakerSite) + "/movie/kwo-movies.php";
}
std::string CBMovieApplicationDelegate::reportToCoreURL(const CBReportQuery& query, bool isMissing) {
    constexpr std::string_view kUnreserved = "-._~";
    std::string url = serviceHost(Service::OnlineDatabase) + "/movies/report/" + (isMissing ? "missing" : "detail") +
                      "/" + platform::FileURL::percentEncoded(query.path, kUnreserved);
    // The first pair is led by "?" and later ones by "&": the pairs a=1 and b=x&y give
    // "?a=1&b=x%26y". With no pairs nothing is appended, not even the "?".
    char separator = '?';
    for (const auto& [name, value] : query.values) {
        url += separator;
        url += platform::FileURL::percentEncoded(name, kUnreserved) + "=" +
               platform::FileURL::percentEncoded(value, kUnreserved);
        separator = '&';
    }
    return url;
}
void CBMovieApplicationDelegate::reportToCoreWithQueryString(const CBReportQuery& query, bool isMissing) {
    openWebPage(reportToCoreURL(query, isMissing));
}
std::string CBMovieApplicationDelegate::recentUpdatesURLString() const {
    return serviceHost(Service::MakerSite) +
           "/movie/movie-trovex/whatsnew/macos?key=0&current=" + application().getVersionString();
}
std::string CBMovieApplicationDelegate::shopLoginURLString() const {
    return serviceHost(Service::Shop) + "/movies/login";
}

// ---- Crew roles ----

std::string CBMovieApplicationDelegate::roleIdentifierForRoleID(int64_t roleID) const {
    return registries().roleIdentifierForRoleID(roleID);
}
std::string CBMovieApplicationDelegate::roleIdentifierPrefForRoleID(int64_t roleID) const {
    return registries().roleIdentifierPrefForRoleID(roleID);
}
std::string CBMovieApplicationDelegate::roleForRoleID(int64_t roleID) const {
    return registries().roleForRoleID(roleID);
}
// An empty optional from the registries is passed on unchanged, here and in AllRoles and
// existKeysForType, so callers must test the result before using it.
std::optional<int64_t> CBMovieApplicationDelegate::roleIDForRole(std::string_view roleIdentifier) const {
    return registries().roleIDForRole(roleIdentifier);
}
std::optional<std::vector<std::string>> CBMovieApplicationDelegate::AllRoles() const { return registries().AllRoles(); }

std::optional<std::vector<std::string>> CBMovieApplicationDelegate::existKeysForType(CBQueryType queryType) const {
    return registries().existKeysForType(queryType);
}

std::shared_ptr<CBDocument> CBMovieApplicationDelegate::createDocument() {
    if (hasDocumentMaker()) return CBApplicationDelegate::createDocument();
    return std::make_shared<CBMovieDocument>(application());
}

}  // namespace trovex
