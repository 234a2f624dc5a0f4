/*
 * Loads XSLT stylesheets through libxslt and applies them to XML documents, giving the result as a
 * string. Loading and transforming both make sure the process-wide hooks are set, then hold a
 * Confinement, which lends the thread a folder and a message buffer while it lives. The loader
 * hook and the read permission judge paths against that folder, and the error hook gathers in that
 * buffer the text that failure reasons quote.
 */
#include "platform/xml/Xslt.h"

#include <libxml/parser.h>
#include <libxml/uri.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/FileURL.h"
#include "platform/WholeFile.h"
#include "platform/xml/XmlDocument.h"

namespace trovex::platform::xml {

namespace {

namespace fs = std::filesystem;

// The folder the stylesheet now loading or running is confined to, and what libxslt reported meanwhile.
// libxslt's hooks are process-wide; the folder is per thread, and outside a load or transform it is empty,
// which refuses every read.
thread_local const std::string* confinedFolder = nullptr;
// Null outside a Confinement, and messages that arrive then are dropped.
thread_local std::string* reported = nullptr;

// Keeps the addresses of both arguments, not copies, so they must outlive it. The earlier pointers
// are put back at the end, which lets scopes nest.
class Confinement {
public:
    Confinement(const std::string& folder, std::string& messages) : folder_(confinedFolder), messages_(reported) {
        confinedFolder = &folder;
        reported = &messages;
    }
    ~Confinement() {
        confinedFolder = folder_;
        reported = messages_;
    }

private:
    const std::string* folder_;
    std::string* messages_;
};

// Brings the folder into the same resolved form as the paths later compared with it. Trailing
// slashes are cut because the comparison expects the slash right after the folder's last
// character.
std::string canonicalFolder(const std::string& folder) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::path(folder), ec);
    std::string out = ec ? fs::path(folder).lexically_normal().string() : canonical.string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Whether a local path lies below the confined folder once "..", "." and links are resolved.
bool isInsideConfinedFolder(const char* path) {
    if (!confinedFolder || !path || path[0] != '/') return false;
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::path(path), ec);
    if (ec) return false;
    std::string text = canonical.string();
    const std::string& folder = *confinedFolder;
    // The slash test keeps out siblings that share the prefix: with "/data/styles" confined,
    // "/data/styles2/a.xsl" has '2' where the slash must be. The folder itself is not inside
    // either, being no longer than itself.
    return text.size() > folder.size() && text.compare(0, folder.size(), folder) == 0 && text[folder.size()] == '/';
}

int allowReadInsideFolder(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* path) {
    return isInsideConfinedFolder(path) ? 1 : 0;
}

int forbid(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char*) { return 0; }

xsltSecurityPrefsPtr confinedPreferences() {
    // Built on first use and kept for the life of the process, because the libxslt default and
    // each transform's context share it.
    static xsltSecurityPrefsPtr prefs = [] {
        xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_FILE, allowReadInsideFolder);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_FILE, forbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_CREATE_DIRECTORY, forbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_NETWORK, forbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_NETWORK, forbid);
        return p;
    }();
    return prefs;
}

// Only what a stylesheet or its documents need: no network, no external entities or DTDs, no XInclude.
constexpr int kUnsafeOptions = XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_XINCLUDE;

xsltDocLoaderFunc libxsltLoader = nullptr;

// Every file libxslt loads (imports, includes, document()) comes through here: a local file below the
// confined folder, parsed with the safe options, or nothing.
xmlDocPtr confinedLoader(const xmlChar* uri, xmlDictPtr dict, int options, void* ctxt, xsltLoadType type) {
    if (!uri) return nullptr;
    xmlURIPtr parsed = xmlParseURI(reinterpret_cast<const char*>(uri));
    if (!parsed) return nullptr;
    // An address without a scheme is a plain path and counts as local.
    bool local = parsed->scheme == nullptr || xmlStrEqual(reinterpret_cast<const xmlChar*>(parsed->scheme),
                                                          reinterpret_cast<const xmlChar*>("file"));
    // xmlParseURI has decoded the path's escapes, so "%20" is compared as the space in the real
    // folder name. The path belongs to parsed, so it must be judged before that is freed.
    bool allowed = local && isInsideConfinedFolder(parsed->path);
    xmlFreeURI(parsed);
    if (!allowed) {
        if (reported) *reported += "refused to read " + std::string(reinterpret_cast<const char*>(uri)) + "\n";
        return nullptr;
    }
    // The caller's other options pass through; only the unsafe bits are cleared, and network
    // access is switched off.
    return libxsltLoader(uri, dict, (options & ~kUnsafeOptions) | XML_PARSE_NONET, ctxt, type);
}

// libxslt may send one message in several calls, so the pieces are appended. A piece longer than
// 1023 characters is cut to fit the buffer.
void collectMessage(void*, const char* format, ...) {
    if (!reported) return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    *reported += buffer;
}

void setUpOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // The default loader must be saved before the hook is set, or confinedLoader would end up
        // calling itself without end.
        libxsltLoader = xsltDocDefaultLoader;
        xsltSetLoaderFunc(confinedLoader);
        xsltSetDefaultSecurityPrefs(confinedPreferences());
        xsltSetGenericErrorFunc(nullptr, collectMessage);
    });
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

void fail(std::string* error, const std::string& text) {
    if (error) *error = trimmed(text);
}

}  // namespace

XsltStylesheet::~XsltStylesheet() {
    if (style_) xsltFreeStylesheet(style_);
}

std::unique_ptr<XsltStylesheet> XsltStylesheet::load(const std::string& path, const std::string& folder,
                                                     std::string* error) {
    setUpOnce();
    std::string confined = canonicalFolder(folder);
    std::string messages;
    // Must come before the check below, which reads confinedFolder. The two strings are declared
    // earlier so that they outlive the scope.
    Confinement scope(confined, messages);
    if (!isInsideConfinedFolder(path.c_str())) {
        fail(error, "the stylesheet " + path + " is not inside " + folder);
        return nullptr;
    }
    std::string unread;
    std::optional<std::string> read = readWholeFile(path, &unread);
    if (!read) {
        fail(error, "cannot read the stylesheet " + path + ": " + unread);
        return nullptr;
    }
    std::string text = std::move(*read);
    // Read from memory under its file address, so that relative imports resolve (and are checked) as
    // addresses even when the folder's name holds "?", "#" or "%".
    std::string address = FileURL::fromPath(path);
    // XML_PARSE_NOCDATA turns CDATA sections into ordinary text nodes. The last two options keep
    // libxml2 from reporting errors itself; the reason is fetched with xmlGetLastError instead.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), address.c_str(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        const xmlError* last = xmlGetLastError();
        fail(error, "the stylesheet " + path + " is not well-formed" +
                        (last && last->message ? std::string(": ") + last->message : std::string()));
        return nullptr;
    }
    xsltStylesheetPtr style = xsltParseStylesheetDoc(doc);
    // A stylesheet can come back with errors counted in it, so a non-null pointer is not enough.
    // Once it exists it owns doc, and freeing both would free doc twice.
    if (!style || style->errors > 0) {
        if (style) {
            xsltFreeStylesheet(style);  // frees doc
        } else {
            xmlFreeDoc(doc);
        }
        fail(error, "the stylesheet " + path + " is not valid: " + messages);
        return nullptr;
    }
    // The pane shows HTML whatever the stylesheet asks for.
    if (!style->method || !xmlStrEqual(style->method, reinterpret_cast<const xmlChar*>("html"))) {
        if (style->method) xmlFree(style->method);
        if (style->methodURI) xmlFree(style->methodURI);
        // This must be a heap copy, because xsltFreeStylesheet later frees the method name. A
        // stylesheet that names no method gets one too, as libxslt would otherwise choose by the
        // result's root element.
        style->method = xmlStrdup(reinterpret_cast<const xmlChar*>("html"));
        style->methodURI = nullptr;
    }
    // Stores the resolved folder, so transform() can confine itself to it without resolving it
    // again, and folder() returns that form.
    return std::unique_ptr<XsltStylesheet>(new XsltStylesheet(style, confined));
}

std::optional<std::string> XsltStylesheet::transform(std::string_view document, std::string* error) const {
    setUpOnce();
    XmlParseResult input = XmlDocument::parse(document);
    if (!input) {
        fail(error, "the document is not well-formed: " + input.error);
        return std::nullopt;
    }
    std::string messages;
    Confinement scope(folder_, messages);
    xsltTransformContextPtr ctxt = xsltNewTransformContext(style_, input.document->raw());
    if (!ctxt) {
        fail(error, "no transform context");
        return std::nullopt;
    }
    xsltSetCtxtSecurityPrefs(confinedPreferences(), ctxt);
    ctxt->parserOptions = (ctxt->parserOptions & ~kUnsafeOptions) | XML_PARSE_NONET;
    xmlDocPtr result = xsltApplyStylesheetUser(style_, input.document->raw(), nullptr, nullptr, nullptr, ctxt);
    // A stopped transform can still leave a partial result, so the state counts as well. It has to
    // be read before the context is freed.
    bool ok = result && ctxt->state == XSLT_STATE_OK;
    xsltFreeTransformContext(ctxt);
    if (!ok) {
        if (result) xmlFreeDoc(result);
        fail(error, "the transform failed: " + messages);
        return std::nullopt;
    }
    xmlChar* bytes = nullptr;
    int length = 0;
    int written = xsltSaveResultToString(&bytes, &length, result, style_);
    xmlFreeDoc(result);
    if (written < 0) {
        if (bytes) xmlFree(bytes);
        fail(error, "the result could not be written");
        return std::nullopt;
    }
    // An empty result may leave bytes null, which gives an empty string and not a failure.
    std::string out = bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)) : "";
    if (bytes) xmlFree(bytes);
    return out;
}

}  // namespace trovex::platform::xml
