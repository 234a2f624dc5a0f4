/*
 * Creates and fills the window in two steps: buildWindow makes the labels without text, and
 * awakeFromNib then sets the name, version and picture. The second step uses the labels unchecked,
 * so it must come after the first. The window owns the widgets; the members are guarded pointers
 * that turn null when it is deleted.
 */
#include "ui/document/CBAboutWindowController.h"

#include <QLabel>
#include <QPixmap>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/support/CBResources.h"

namespace trovex::ui {

std::string CBAboutWindowController::versionFieldText(const CBApplication& application) {
    return "Version " + application.appVersion();
}

QWidget* CBAboutWindowController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setWindowTitle(QStringLiteral("About"));
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(40, 28, 40, 24);
    layout->setSpacing(8);
    imageView_ = new QLabel(w);
    imageView_->setAlignment(Qt::AlignCenter);
    // The fixed size is also what awakeFromNib scales the picture to, so it has to be set before
    // any layout has run.
    imageView_->setFixedSize(160, 160);
    layout->addWidget(imageView_, 0, Qt::AlignHCenter);
    appTitle_ = new QLabel(w);
    QFont titleFont = appTitle_->font();
    // Relative to the label's own font: a 10 point default gives a 16 point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    appTitle_->setFont(titleFont);
    appTitle_->setAlignment(Qt::AlignCenter);
    layout->addWidget(appTitle_);
    appVersion_ = new QLabel(w);
    appVersion_->setAlignment(Qt::AlignCenter);
    appVersion_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(appVersion_);
    aboutWebView_ = new QTextBrowser(w);
    aboutWebView_->setFrameShape(QFrame::NoFrame);
    aboutWebView_->setFixedHeight(24);
    aboutWebView_->viewport()->setAutoFillBackground(false);
    aboutWebView_->setStyleSheet(QStringLiteral("background: transparent"));
    layout->addWidget(aboutWebView_);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), w);
    QObject::connect(escape, &QShortcut::activated, w, &QWidget::close);
    w->setFixedWidth(340);
    return w;
}

void CBAboutWindowController::awakeFromNib() {
    CBApplication& application = CBApplication::shared();
    CBApplicationDelegate* delegate = application.delegate();
    appTitle_->setText(
        QString::fromStdString(delegate ? delegate->applicationLongName() : std::string("Movie Trovex")));
    appVersion_->setText(QString::fromStdString(versionFieldText(application)));
    // A file that is missing or cannot be read gives a null pixmap, and the label then stays blank
    // but keeps its space. The proportions are kept, so a 400 x 200 picture is shown at 160 x 80.
    QPixmap picture(QString::fromStdString(CBResources::resourcePath("about.png")));
    if (!picture.isNull())
        imageView_->setPixmap(picture.scaled(imageView_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    aboutWebView_->setHtml(QString());
}

}  // namespace trovex::ui
