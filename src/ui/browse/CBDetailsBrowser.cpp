#include "ui/browse/CBDetailsBrowser.h"

#include <QFile>
#include <QImage>
#include <QTextDocument>
#include <QUrl>

namespace trovex::ui {

CBDetailsBrowser::CBDetailsBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (linkHandler_) linkHandler_(url.toString(QUrl::FullyEncoded).toStdString());
    });
}

void CBDetailsBrowser::showDetailsPage(const CBDetailsPage& page) {
    refused_.clear();
    // Relative addresses (the style sheet) are read against the template's folder; resources are read afresh.
    document()->clear();
    document()->setBaseUrl(QUrl::fromLocalFile(QString::fromStdString(page.baseFolder) + QLatin1Char('/')));
    setHtml(QString::fromStdString(page.html));
}

QVariant CBDetailsBrowser::loadResource(int type, const QUrl& name) {
    QUrl resolved = name.isRelative() ? document()->baseUrl().resolved(name) : name;
    std::string address = resolved.toString(QUrl::FullyEncoded).toStdString();
    std::optional<std::string> path = resourceRule_ ? resourceRule_(address) : std::nullopt;
    if (!path) {
        refused_ << QString::fromStdString(address);
        return {};
    }
    QFile file(QString::fromStdString(*path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = file.readAll();
    if (type == QTextDocument::ImageResource) {
        QImage image;
        if (image.loadFromData(bytes)) return image;
        return {};
    }
    if (type == QTextDocument::StyleSheetResource || type == QTextDocument::HtmlResource)
        return QString::fromUtf8(bytes);
    return bytes;
}

}  // namespace trovex::ui
