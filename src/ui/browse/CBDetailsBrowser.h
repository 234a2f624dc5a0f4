#pragma once

#include <QList>
#include <QSet>
#include <QTextBrowser>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/browse/CBDetailsView.h"

class QMimeData;

namespace trovex::ui {

// The details pane's view: Qt's rich-text browser (no web engine, no script, no network). It loads a
// resource only when the pane's rule names a local file for it, never follows a link itself, and hands every
// clicked address to the pane, or to the new-window handler when the link names a target.
class CBDetailsBrowser : public QTextBrowser, public CBDetailsView {
public:
    using ResourceRule = std::function<std::optional<std::string>(std::string_view address)>;
    using LinkHandler = std::function<void(const std::string& address)>;

    explicit CBDetailsBrowser(QWidget* parent = nullptr);

    void setResourceRule(ResourceRule rule) { resourceRule_ = std::move(rule); }
    void setLinkHandler(LinkHandler handler) { linkHandler_ = std::move(handler); }
    // A clicked link that asks for a window of its own (a target) goes here instead of to the link handler.
    void setNewWindowHandler(LinkHandler handler) { newWindowHandler_ = std::move(handler); }
    // Dragged addresses: whether the first may drop (refused drags show no drop cursor), and the drop itself,
    // which answers whether it was taken.
    using DropCheck = std::function<bool(const QUrl& first)>;
    using DropHandler = std::function<bool(const QList<QUrl>& urls)>;
    void setDropHandlers(DropCheck check, DropHandler drop) {
        dropCheck_ = std::move(check);
        dropHandler_ = std::move(drop);
    }

    void showDetailsPage(const CBDetailsPage& page) override;
    QVariant loadResource(int type, const QUrl& name) override;

    // The addresses of the resources the last page asked for and was refused (for the tests).
    const QStringList& refusedResources() const { return refused_; }
    // The addresses of a page's links that name a target, as a click reports them.
    static QSet<QString> linksWithTarget(const QString& html);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool acceptsDrag(const QMimeData* data) const;

    ResourceRule resourceRule_;
    DropCheck dropCheck_;
    DropHandler dropHandler_;
    LinkHandler linkHandler_;
    LinkHandler newWindowHandler_;
    // The addresses of the shown page's links that name a target (Qt's rich text drops the attribute).
    QSet<QString> newWindowLinks_;
    QStringList refused_;
};

}  // namespace trovex::ui
