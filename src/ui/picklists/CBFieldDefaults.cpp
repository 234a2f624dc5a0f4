/*
 * Builds a modal form over the stored kFieldDefault values and keeps the two in step. The static
 * command hands the document to the window and then loads it; buildWindow makes an outer frame
 * with an empty content area, and awakeFromNib fills that area, so it needs both the area and the
 * document. Text boxes and check boxes write straight to the shared user defaults as they change,
 * whereas the collection status waits in the model until it is stored. Controls are given their
 * stored value before their change handler is connected, so loading the form writes nothing back.
 */
#include "ui/picklists/CBFieldDefaults.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "platform/UserDefaults.h"
#include "ui/CBFieldNames.h"

namespace trovex::ui {

namespace {

using platform::UserDefaults;
using platform::Value;

// The names of an entity's pick-list values, in display order.
QStringList pickListNames(CBDocument& document, const std::string& entity) {
    // Without a managed object context the list comes back empty, and the combo box then offers no
    // choices but can still be typed into.
    QStringList names;
    auto context = document.managedObjectContext();
    if (!context) return names;
    platform::StoreError error;
    auto values = context->executeFetchRequest(
        platform::FetchRequest(entity, std::nullopt, CBFieldDefaultsModel::displayNameSortDescriptors()), &error);
    // Values without a display name are skipped, so the menu gets no blank entry.
    for (const auto& value : values)
        if (std::string name = value->valueForKeyPath("Delegate.DisplayName").stringValue(); !name.empty())
            names << QString::fromStdString(name);
    // The first of several equal names is kept, so the fetched order survives: Comedy, Comedy,
    // Drama becomes Comedy, Drama.
    names.removeDuplicates();
    return names;
}

// A text default: stored as typed, removed when emptied.
void storeText(const std::string& key, const QString& text) {
    // An emptied field leaves no key behind, so a later reader finds the default unset instead of
    // set to an empty text.
    if (text.isEmpty())
        UserDefaults::standard().removeObjectForKey(key);
    else
        UserDefaults::standard().setObject(Value(text.toStdString()), key);
}

}  // namespace

void CBFieldDefaults::fieldDefaults(CBDocument& document) {
    auto window = CBWindowController::modalWindowWithSubClass<CBFieldDefaults>();
    // awakeFromNib dereferences the root document, so it has to be set before the window is
    // loaded.
    window->setRootDocument(&document);
    window->loadWindow();
    window->centerOnMainWindow();
    (void)window->showModal();
}

QWidget* CBFieldDefaults::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("fieldDefaultsWindow"));
    w->setWindowTitle(QStringLiteral("Field Defaults"));
    auto* layout = new QVBoxLayout(w);
    contentView_ = new QWidget(w);
    contentView_->setObjectName(QStringLiteral("contentView"));
    layout->addWidget(contentView_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), w);
    ok->setDefault(true);
    ok->setObjectName(QStringLiteral("commitWindow"));
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // The lambda captures this; Qt drops the connection once the context() object is destroyed.
    QObject::connect(ok, &QPushButton::clicked, context(), [this] { commitWindow(); });
    return w;
}

void CBFieldDefaults::awakeFromNib() {
    CBDocument& document = *rootDocument();
    // The delegate may be null. The captions then keep their built-in English titles and the
    // renaming step further down is skipped.
    CBApplicationDelegate* delegate = document.application().delegate();
    auto* form = new QFormLayout(contentView_);
    UserDefaults& defaults = UserDefaults::standard();
    // A caption label that the user's field captions rename.
    auto caption = [&](const std::string& columnKey, const char* fallback) {
        auto* label = new QLabel(QString::fromUtf8(fallback), contentView_);
        if (delegate) {
            CBFieldNameMetadata record = delegate->registries().fieldNameMetadataForColumnKey(columnKey);
            // The tag is the field ID turned into a number ("12" gives 12), left on the label for
            // setFieldNames below. A column without a record leaves its label untagged.
            if (!record.fieldID.empty())
                label->setProperty(CBFieldNames::kTagProperty, QString::fromStdString(record.fieldID).toInt());
        }
        return label;
    };

    collectionStatusPopup_ = new QComboBox(contentView_);
    collectionStatusPopup_->setObjectName(QStringLiteral("collectionStatusPopup"));
    // The entries must come in rank order starting at 0: further down the stored status is used
    // directly as the row index, and a newly chosen index is handed to the model as the rank.
    for (const CBCollectionStatusEntry& entry : CBFieldDefaultsModel::collectionStatusArray())
        collectionStatusPopup_->addItem(QString::fromStdString(entry.description), QVariant::fromValue(entry.rank));
    form->addRow(caption("CollectionStatus", "Collection Status"), collectionStatusPopup_);

    // The key serves as both user default and object name. The column key finds the caption and
    // can differ from the entity fetched for the choices, as with Genres and Genre.
    struct Row {
        const char* key;
        const char* columnKey;
        const char* title;
        const char* entity;  // pick-list values offered; null: typed
    };
    for (const Row& row : {Row{"kFieldDefaultGenre", "Genres", "Genre", "Genre"},
                           Row{"kFieldDefaultFormat", "Formats", "Format", "Format"},
                           Row{"kFieldDefaultCountry", "Country", "Country", "Country"},
                           Row{"kFieldDefaultLanguage", "Language", "Language", "Language"},
                           Row{"kFieldDefaultLocation", "Location", "Location", "Location"},
                           Row{"kFieldDefaultOwner", "Owner", "Owner", "Owner"},
                           Row{"kFieldDefaultRegion", "Regions", "Region", "Region"},
                           Row{"kFieldDefaultStore", "Store", "Store", "Store"},
                           Row{"kFieldDefaultStorageDevice", "StorageDevice", "Storage Device", "StorageDevice"},
                           Row{"kFieldDefaultRating", "MyRating", "Rating", nullptr},
                           Row{"kFieldDefaultColor", "Color", "Color", nullptr},
                           Row{"kFieldDefaultReleaseYear", "ReleaseYear", "Release Year", nullptr},
                           Row{"kFieldDefaultMovieReleaseYear", "MovieReleaseYear", "Movie Release Year", nullptr}}) {
        auto* box = new QComboBox(contentView_);
        box->setObjectName(QString::fromUtf8(row.key));
        box->setEditable(true);
        if (row.entity) box->addItems(pickListNames(document, row.entity));
        // Adding items to an empty combo box makes the first one current. Setting the stored text
        // afterwards replaces that choice, with an empty text when nothing is stored.
        box->setCurrentText(QString::fromStdString(defaults.objectForKey(row.key).stringValue()));
        std::string key = row.key;
        // The handler owns a copy of the key and runs on every text change, so typing DVD stores
        // D, then DV, then DVD.
        QObject::connect(box, &QComboBox::currentTextChanged, context(),
                         [key](const QString& text) { storeText(key, text); });
        form->addRow(caption(row.columnKey, row.title), box);
    }
    for (auto [key, title] : {std::pair{"kFieldDefaultSeenIt", "Seen It"},
                              std::pair{"kFieldDefaultSetPurchaseDate", "Purchase date is today"},
                              std::pair{"kFieldDefaultSetViewingDate", "Viewing date is today"}}) {
        auto* box = new QCheckBox(QString::fromUtf8(title), contentView_);
        box->setObjectName(QString::fromUtf8(key));
        box->setChecked(defaults.boolForKey(key));
        std::string stored = key;
        QObject::connect(box, &QCheckBox::toggled, context(),
                         [stored](bool on) { UserDefaults::standard().setObject(Value(on), stored); });
        form->addRow(box);
    }
    // Runs after the rows are built, because it works on the tagged labels found under the content
    // view.
    if (delegate) CBFieldNames::setFieldNames(contentView_, delegate->registries());

    model_.awakeFromNib();
    // Selected before the handler is connected, so showing the loaded status does not count as a
    // change by the user.
    collectionStatusPopup_->setCurrentIndex(static_cast<int>(model_.localCollectionStatus()));
    QObject::connect(collectionStatusPopup_, &QComboBox::currentIndexChanged, context(),
                     [this](int rank) { model_.setLocalCollectionStatus(rank); });
}

void CBFieldDefaults::commitWindow() {
    // The status is stored before the base class ends the window.
    model_.storeCollectionStatus();
    QtWindowController::commitWindow();
}

void CBFieldDefaults::windowWillClose() {
    QtWindowController::windowWillClose();
    // Covers a window closed without OK: a status chosen in the popup is stored then too, so
    // closing does not discard it.
    model_.storeCollectionStatus();
}

}  // namespace trovex::ui
