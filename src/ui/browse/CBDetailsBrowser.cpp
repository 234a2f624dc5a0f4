/*
 * Shows a details page in a text browser and leaves each decision about the outside to callbacks
 * set by its owner. Showing a page first collects the links that name a target, then sets the
 * HTML, whose resources are fetched through loadResource and the resource rule. A click is routed
 * by looking its address up in the collected set. Drops pass a check on the first address before
 * the drop handler sees them all.
 */
#include "ui/browse/CBDetailsBrowser.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

#include <optional>
#include <string>

#include "ui/WholeFileImage.h"

namespace trovex::ui {

CBDetailsBrowser::CBDetailsBrowser(QWidget* parent) : QTextBrowser(parent) {
    // With link opening off, a click still emits anchorClicked but the browser does not navigate
    // by itself.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // The lookup compares text, so the address must be encoded exactly as linksWithTarget
        // encodes it.
        QString address = url.toString(QUrl::FullyEncoded);
        const LinkHandler& handler = newWindowLinks_.contains(address) ? newWindowHandler_ : linkHandler_;
        if (handler) handler(address.toStdString());
    });
}

void CBDetailsBrowser::showDetailsPage(const CBDetailsPage& page) {
    refused_.clear();
    // Relative addresses (the style sheet) are read against the template's folder; resources are read afresh.
    document()->clear();
    // The closing slash makes the last part count as a folder: "style.css" against "/t/page/"
    // gives "/t/page/style.css", but against "/t/page" it would give "/t/style.css". The base must
    // be set before setHtml, which starts resolving addresses.
    document()->setBaseUrl(QUrl::fromLocalFile(QString::fromStdString(page.baseFolder) + QLatin1Char('/')));
    QString html = QString::fromStdString(page.html);
    newWindowLinks_ = linksWithTarget(html);
    setHtml(html);
}

// Works on the raw HTML, one opening anchor tag at a time. The attribute patterns need white space
// in front, so "data-target=" does not count as a target, and a tag without a quoted href is
// passed over.
QSet<QString> CBDetailsBrowser::linksWithTarget(const QString& html) {
    static const QRegularExpression anchor(QStringLiteral("<a\\s[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression target(QStringLiteral("\\starget\\s*="), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression href(QStringLiteral("\\shref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
                                         QRegularExpression::CaseInsensitiveOption);
    QSet<QString> links;
    for (const QRegularExpressionMatch& tag : anchor.globalMatch(html)) {
        QString text = tag.captured(0);
        if (!target.match(text).hasMatch()) continue;
        QRegularExpressionMatch address = href.match(text);
        if (!address.hasMatch()) continue;
        QString value = address.captured(1).isNull() ? address.captured(2) : address.captured(1);
        // A click reports the address with its entities decoded, so "p?a=1&amp;b=2" has to be
        // stored as "p?a=1&b=2" to match.
        value.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        links.insert(QUrl(value).toString(QUrl::FullyEncoded));
    }
    return links;
}

QVariant CBDetailsBrowser::loadResource(int type, const QUrl& name) {
    QUrl resolved = name.isRelative() ? document()->baseUrl().resolved(name) : name;
    std::string address = resolved.toString(QUrl::FullyEncoded).toStdString();
    // Without a rule every resource is refused. A refused address is recorded, while a permitted
    // file that cannot be read gives an empty answer and no record.
    std::optional<std::string> path = resourceRule_ ? resourceRule_(address) : std::nullopt;
    if (!path) {
        refused_ << QString::fromStdString(address);
        return {};
    }
    // A file whose disk fails part-way is one that cannot be read, never shown cut short.
    const std::optional<QByteArray> read = readWholeFileData(*path);
    if (!read) return {};
    const QByteArray& bytes = *read;
    if (type == QTextDocument::ImageResource) {
        QImage image;
        if (image.loadFromData(bytes)) return image;
        return {};
    }
    if (type == QTextDocument::StyleSheetResource || type == QTextDocument::HtmlResource)
        return QString::fromUtf8(bytes);
    return bytes;
}

bool CBDetailsBrowser::acceptsDrag(const QMimeData* data) const {
    // With no check installed, or no address in the data, every drag is refused.
    return data && data->hasUrls() && !data->urls().isEmpty() && dropCheck_ && dropCheck_(data->urls().front());
}

// The page is read-only: only images to become the cover may drop, and they link (nothing moves).
void CBDetailsBrowser::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void CBDetailsBrowser::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void CBDetailsBrowser::dropEvent(QDropEvent* event) {
    // The order matters: the handler acts on the drop, so it runs after the check has passed, and
    // its answer decides whether the drop counts as accepted.
    if (!acceptsDrag(event->mimeData()) || !dropHandler_ || !dropHandler_(event->mimeData()->urls())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

}  // namespace trovex::ui
