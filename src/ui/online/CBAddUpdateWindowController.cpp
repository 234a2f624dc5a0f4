/*
 * Builds and runs a fixed-size dialog of three boxes of combo boxes, one combo box per setting,
 * where a combo's index is the number kept in the user defaults under the setting's key. The map
 * from key to control is filled while the window is built; refreshing the values and enabling the
 * image choices both go through it. A pick by the user is written at once and then the image
 * choices are recomputed, which also happens on window activation and before each opening. OK and
 * Cancel differ just in the flag they leave for the caller.
 */
#include "ui/online/CBAddUpdateWindowController.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <functional>

#include "core/document/CBApplicationDelegate.h"
#include "core/online/CBAddUpdateSettings.h"
#include "core/online/CBOnlineAddresses.h"
#include "platform/UserDefaults.h"
#include "ui/QtText.h"

namespace trovex::ui {

namespace {

// Runs its action each time the watched window becomes the active one.
class ActivationWatcher : public QObject {
public:
    // The window is the watcher's parent, so it is deleted with the window and the bare new in
    // buildWindow needs no owner.
    ActivationWatcher(QWidget* window, std::function<void()> activated)
        : QObject(window), activated_(std::move(activated)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) activated_();
        // The activation is observed, not consumed: the base filter returns false, so the window
        // still handles the event itself.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> activated_;
};

using CBAddUpdateSettings::Choice;
using CBAddUpdateSettings::Setting;

constexpr int kBoxWidth = 300;
constexpr int kBoxHeight = 360;
constexpr int kMargin = 10;

// Column 0 is the add box and 1 the update box; any other number gives the links.
const std::vector<Setting>& settingsOfBox(int column) {
    return column == 0   ? CBAddUpdateSettings::addSettings()
           : column == 1 ? CBAddUpdateSettings::updateSettings()
                         : CBAddUpdateSettings::linkSettings();
}

}  // namespace

// Null for a key that has no combo box, so callers test the result before using it.
QComboBox* CBAddUpdateWindowController::control(const std::string& key) const {
    auto it = controls_.find(key);
    return it == controls_.end() ? nullptr : it->second;
}

QGroupBox* CBAddUpdateWindowController::buildBox(QWidget* window, const char* name, const QString& title, int x,
                                                 int column) {
    auto* box = new QGroupBox(title, window);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(x, kMargin, kBoxWidth, kBoxHeight);
    auto* form = new QFormLayout(box);
    for (const Setting& setting : settingsOfBox(column)) {
        auto* choice = new QComboBox(box);
        choice->setObjectName(qs(setting.key));
        // The order of the items is the storage format: picking "Always" stores 2, "Yes" stores 1.
        // Reordering them would change the meaning of values already stored.
        if (setting.choice == Choice::Update) {
            choice->addItems({QStringLiteral("Never"), QStringLiteral("Only when empty"), QStringLiteral("Always")});
        } else {
            choice->addItems({QStringLiteral("No"), QStringLiteral("Yes")});
        }
        std::string key = setting.key;
        // The lambda holds its own copy of the key because it outlives the loop. The activated
        // signal comes from a user's pick only, so showing a stored value by setCurrentIndex does
        // not write it back.
        QObject::connect(choice, &QComboBox::activated, context(), [this, key](int value) { store(key, value); });
        form->addRow(qs(setting.title) + QStringLiteral(":"), choice);
        controls_[setting.key] = choice;
        // Needs the items in place, since the number of items tells which kind of choice this is.
        showStoredValue(setting.key, choice);
    }
    return box;
}

void CBAddUpdateWindowController::showStoredValue(const std::string& key, QComboBox* control) const {
    // Three items mean a Never / Only when empty / Always choice, two a No / Yes one. A stored 5
    // shows as index 2 in the first kind and as index 1 in the second.
    const bool update = control->count() == 3;
    int64_t stored = platform::UserDefaults::standard().integerForKey(key);
    // A take-over value of 2 (an older "always") reads as on.
    control->setCurrentIndex(update ? static_cast<int>(std::clamp<int64_t>(stored, 0, 2)) : (stored != 0 ? 1 : 0));
}

void CBAddUpdateWindowController::showStoredValues() {
    for (const auto& [key, control] : controls_) showStoredValue(key, control);
    enableImagesDropdowns();
}

bool CBAddUpdateWindowController::prepareItemForBeginEdit() {
    showStoredValues();
    return QtWindowController::prepareItemForBeginEdit();
}

QWidget* CBAddUpdateWindowController::buildWindow() {
    auto* window = new QDialog(nullptr, Qt::Dialog);
    window->setObjectName(QStringLiteral("AddUpdateSettings"));
    window->setWindowTitle(QStringLiteral("Add and Update Settings"));
    addAutoBox_ = buildBox(window, "addAutoBox", QStringLiteral("When adding"), kMargin, 0);
    updateAutoBox_ = buildBox(window, "updateAutoBox", QStringLiteral("When updating"), 2 * kMargin + kBoxWidth, 1);
    linksBox_ = buildBox(window, "linksBox", QStringLiteral("Include links from"), 3 * kMargin + 2 * kBoxWidth, 2);
    // Four margins and three boxes: 4 * 10 + 3 * 300 = 940. The row under the boxes starts at 2 *
    // 10 + 360 = 380.
    int width = 4 * kMargin + 3 * kBoxWidth;
    int y = 2 * kMargin + kBoxHeight;
    checkBoxMsg_ = new QLabel(QStringLiteral("Settings are stored at once."), window);
    checkBoxMsg_->setObjectName(QStringLiteral("checkBoxMsg"));
    checkBoxMsg_->setGeometry(kMargin, y, width - 2 * kMargin, 20);
    auto* help = new QPushButton(QStringLiteral("?"), window);
    help->setObjectName(QStringLiteral("showHelp"));
    help->setGeometry(kMargin, y + 28, 28, 28);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), window);
    cancelButton_->setObjectName(QStringLiteral("cancel"));
    okButton_ = new QPushButton(QStringLiteral("OK"), window);
    okButton_->setObjectName(QStringLiteral("close"));
    okButton_->setDefault(true);
    for (QPushButton* button : {cancelButton_, okButton_}) button->setFixedSize(90, 28);
    // The height comes to 380 + 28 + 28 + 10 = 446. Both the buttons and the window must have
    // their sizes before placeButtons, which computes from them.
    window->setFixedSize(width, y + 28 + 28 + kMargin);
    placeButtons(window);
    QObject::connect(okButton_, &QPushButton::clicked, context(), [this] { close(); });
    QObject::connect(cancelButton_, &QPushButton::clicked, context(), [this] { cancel(); });
    QObject::connect(help, &QPushButton::clicked, context(), [this] { showHelp(); });
    new ActivationWatcher(window, [this] { enableImagesDropdowns(); });
    enableImagesDropdowns();
    return window;
}

// The buttons keep to the bottom right corner in both layouts.
void CBAddUpdateWindowController::placeButtons(QWidget* window) {
    // At 940 by 446 OK lands at (840, 408), level with the help button. Cancel is placed from OK's
    // new position, at x = 840 - 8 - 90 = 742, so OK has to move first.
    okButton_->move(window->width() - kMargin - okButton_->width(), window->height() - kMargin - okButton_->height());
    cancelButton_->move(okButton_->x() - 8 - cancelButton_->width(), okButton_->y());
}

void CBAddUpdateWindowController::store(const std::string& key, int value) {
    (void)platform::UserDefaults::standard().setObject(platform::Value(int64_t{value}), key);
    // Comes after the write, so that a change to the cast or crew setting counts at once.
    enableImagesDropdowns();
}

void CBAddUpdateWindowController::enableImagesDropdowns() {
    CBAddUpdateSettings::CastCrewImages enabled = CBAddUpdateSettings::castCrewImagesEnabled();
    addCastCrewImages_ = enabled.add;
    updateCastCrewImages_ = enabled.update;
    if (QComboBox* add = control("kSearchPreferencesDownloadCastCrewImages")) add->setEnabled(addCastCrewImages_);
    if (QComboBox* update = control("kSearchPreferencesUpdateCastCrewImages"))
        update->setEnabled(updateCastCrewImages_);
}

void CBAddUpdateWindowController::setUpdateOnlyLayout(bool updateOnly) {
    QWidget* w = window();
    if (!updateOnly) {
        addAutoBox_->show();
        updateAutoBox_->show();
        return;
    }
    auto rect = [](const QRect& r) {
        return CBRect{double(r.x()), double(r.y()), double(r.width()), double(r.height())};
    };
    auto qrect = [](const CBRect& r) {
        return QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                     static_cast<int>(r.height));
    };
    // The rectangles go in by position: window, update box, links box, message, add box. All have
    // the same type, so the compiler would not notice two of them swapped.
    CBAddUpdateSettings::Layout layout = CBAddUpdateSettings::updateOnlyLayout(
        {rect(w->geometry()), rect(updateAutoBox_->geometry()), rect(linksBox_->geometry()),
         rect(checkBoxMsg_->geometry()), rect(addAutoBox_->geometry())});
    updateAutoBox_->setGeometry(qrect(layout.updateBox));
    linksBox_->setGeometry(qrect(layout.linksBox));
    // Only the width is taken from the layout; the height stays. The buttons follow the right
    // edge, so they are placed again after the resize.
    w->setFixedSize(static_cast<int>(layout.window.width), w->height());
    placeButtons(w);
    addAutoBox_->hide();
    checkBoxMsg_->setGeometry(qrect(layout.message));
    w->setWindowTitle(QStringLiteral("Update Automatically Settings"));
    updateAutoBox_->show();
}

void CBAddUpdateWindowController::close() {
    // Set before commitWindow ends the modal run, so the caller finds the answer when it regains
    // control.
    shouldProceed_ = true;
    commitWindow();
}

void CBAddUpdateWindowController::cancel() {
    shouldProceed_ = false;
    commitWindow();
}

void CBAddUpdateWindowController::showHelp() {
    CBApplicationDelegate::openWebPage(CBOnlineAddresses::addUpdateSettingsURL());
}

}  // namespace trovex::ui
