/*
 * Lets the user pick where images are kept and then moves them one step at a time on the GUI
 * thread. The radio buttons and the folder chooser write to the preferences at once, while a typed
 * folder is stored only at Start, after it has been checked. startMove shows the progress window
 * and starts a timer; each tick runs nextStep, which does one controller step until none is left,
 * then reports the result and closes the window. Cancel just calls the controller's stop, so the
 * ending still runs through nextStep.
 */
#include "ui/media/CBMoveImagesWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/document/CBSubsystemSeams.h"
#include "core/support/CBMessageService.h"
#include "platform/UserDefaults.h"
#include "ui/QtText.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

namespace {

platform::UserDefaults& imageDefaults() { return platform::UserDefaults::standard(); }

}  // namespace

CBMoveImagesWindow::CBMoveImagesWindow(CBDocument& document, const CBRegistries& registries, QWidget* parent)
    : QDialog(parent), controller_(document, registries) {
    setObjectName(QStringLiteral("moveImagesWindow"));
    setWindowTitle(QStringLiteral("Move Images"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Move every image of this database to where new images are saved:")));
    inPackage_ = new QRadioButton(QStringLiteral("Inside the database"));
    inPackage_->setObjectName(QStringLiteral("inPackageButton"));
    inFolder_ = new QRadioButton(QStringLiteral("In this folder:"));
    inFolder_->setObjectName(QStringLiteral("inFolderButton"));
    layout->addWidget(inPackage_);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(inFolder_);
    folderField_ = new QLineEdit;
    folderField_->setObjectName(QStringLiteral("imageFolderField"));
    folderField_->setPlaceholderText(QStringLiteral("Type a folder or choose one"));
    folderRow->addWidget(folderField_, 1);
    auto* browse = new QPushButton(QStringLiteral("Choose…"));
    browse->setObjectName(QStringLiteral("browseForFolderButton"));
    folderRow->addWidget(browse);
    layout->addLayout(folderRow);
    deleteOriginal_ = new QCheckBox(QStringLiteral("Remove the original files after copying"));
    deleteOriginal_->setObjectName(QStringLiteral("deleteOriginalFileButton"));
    // Set before the toggled handler is connected further down, so showing the controller's
    // current choice does not write it back.
    deleteOriginal_->setChecked(controller_.deleteOriginalFile());
    layout->addWidget(deleteOriginal_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    auto* start = new QPushButton(QStringLiteral("Start"));
    start->setObjectName(QStringLiteral("startMoveButton"));
    start->setDefault(true);
    buttons->addWidget(close);
    buttons->addWidget(start);
    layout->addLayout(buttons);
    resize(620, 200);

    progressWindow_ = new QDialog(this);
    progressWindow_->setObjectName(QStringLiteral("progressWindow"));
    progressWindow_->setWindowTitle(QStringLiteral("Moving Images"));
    // Blocks the window behind it, so the place and the folder cannot be changed there while the
    // move runs.
    progressWindow_->setWindowModality(Qt::WindowModal);
    auto* progressLayout = new QVBoxLayout(progressWindow_);
    progressMessage_ = new QLabel;
    progressMessage_->setTextFormat(Qt::PlainText);
    progressMessage_->setObjectName(QStringLiteral("progressMessage"));
    progressMessage_->setMinimumWidth(380);
    progressIndicator_ = new QProgressBar;
    progressIndicator_->setObjectName(QStringLiteral("progressIndicator"));
    progressIndicator_->setRange(0, 100);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("progressCancelButton"));
    progressLayout->addWidget(progressMessage_);
    progressLayout->addWidget(progressIndicator_);
    progressLayout->addWidget(cancel, 0, Qt::AlignRight);

    steps_ = new QTimer(this);
    // A zero interval fires whenever the event loop has nothing else waiting, so the progress
    // repaints and Cancel is heard between two steps.
    steps_->setInterval(0);
    connect(steps_, &QTimer::timeout, this, [this] { nextStep(); });
    // clicked comes only from the user; toggled would also fire when showPlace sets the buttons
    // and would write the preference again.
    connect(inPackage_, &QRadioButton::clicked, this, [this] {
        (void)imageDefaults().setObject(platform::Value(int64_t{1}), "kPreferencesSaveImageIn");
        showPlace();
    });
    connect(inFolder_, &QRadioButton::clicked, this, [this] {
        (void)imageDefaults().setObject(platform::Value(int64_t{2}), "kPreferencesSaveImageIn");
        showPlace();
    });
    // Typing a folder is choosing to keep the images there, as Choose… is.
    connect(folderField_, &QLineEdit::textEdited, this, [this] {
        // setChecked emits no clicked signal, so the button's own handler does not run and the
        // preference has to be written here too. The folder text itself waits for takeTypedFolder.
        inFolder_->setChecked(true);
        (void)imageDefaults().setObject(platform::Value(int64_t{2}), "kPreferencesSaveImageIn");
    });
    connect(browse, &QPushButton::clicked, this, [this] { browseForFolder(); });
    connect(deleteOriginal_, &QCheckBox::toggled, this, [this](bool on) { controller_.setDeleteOriginalFile(on); });
    connect(start, &QPushButton::clicked, this, [this] { startMove(); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    connect(cancel, &QPushButton::clicked, this, [this] { controller_.stop(); });
    // Escape or the window's close box counts as Cancel. The hide in nextStep does not emit
    // rejected, so a normal ending does not call stop.
    connect(progressWindow_, &QDialog::rejected, this, [this] { controller_.stop(); });
    showPlace();
}

CBMoveImagesWindow::~CBMoveImagesWindow() {
    // Whenever the window closes the main list shows the stored values again.
    if (const auto& reload = CBSubsystemSeams::shared().reloadOutlineView) reload();
}

void CBMoveImagesWindow::showPlace() {
    const bool folder = imageDefaults().integerForKey("kPreferencesSaveImageIn") == 2;
    // Qt ignores unchecking the checked button of an exclusive pair, so going back to the database
    // takes effect when the next line checks the other one. Any preference value but 2 ends there.
    inFolder_->setChecked(folder);
    inPackage_->setChecked(!folder);
    // A folder the person is typing stays until it is taken.
    if (!folderField_->isModified())
        folderField_->setText(qs(imageDefaults().stringForKey("kPreferencesSaveImageFolder").value_or("")));
}

void CBMoveImagesWindow::browseForFolder() {
    QString start = folderField_->text().isEmpty() ? QDir::homePath() : folderField_->text();
    QFileDialog panel(this, QStringLiteral("Choose the Image Folder"), start);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
    (void)imageDefaults().setObject(platform::Value(panel.selectedFiles().front().toStdString()),
                                    "kPreferencesSaveImageFolder");
    // Without this, showPlace would take the field as still being typed in and keep the old text
    // instead of the chosen folder.
    folderField_->setModified(false);
    // Choosing a folder is choosing to keep the images there.
    (void)imageDefaults().setObject(platform::Value(int64_t{2}), "kPreferencesSaveImageIn");
    showPlace();
}

// Spaces around the path are dropped before the check, and the preference is written only when it
// differs, an unset one counting as empty.
bool CBMoveImagesWindow::takeTypedFolder() {
    const std::string folder = folderField_->text().trimmed().toStdString();
    if (std::string refusal = CBMoveFilesController::imageFolderRefusal(folder); !refusal.empty()) {
        CBAlert alert;
        alert.title = "Move Images";
        alert.message = "The images cannot go to that folder.";
        alert.informativeText = refusal;
        alert.style = CBAlertStyle::Warning;
        (void)CBMessageService::shared().runAlert(alert);
        return false;
    }
    if (imageDefaults().stringForKey("kPreferencesSaveImageFolder").value_or("") != folder)
        (void)imageDefaults().setObject(platform::Value(folder), "kPreferencesSaveImageFolder");
    return true;
}

void CBMoveImagesWindow::startMove() {
    if (controller_.isRunning()) return;
    // The typed folder matters only when the folder button is on; a refused one stops here, before
    // the controller has started anything.
    if (inFolder_->isChecked() && !takeTypedFolder()) return;
    controller_.startMove();
    progressMessage_->setText(qs(controller_.progressMessage()));
    progressIndicator_->setValue(0);
    progressWindow_->show();
    steps_->start();
}

// Does one step per timer tick and shows it. Progress is a fraction, so 0.256 gives 25.6 and the
// bar shows 25.
void CBMoveImagesWindow::nextStep() {
    const bool more = controller_.step();
    progressMessage_->setText(qs(controller_.progressMessage()));
    progressIndicator_->setValue(static_cast<int>(controller_.progress() * 100));
    if (more) return;
    // Stopped before the alert: if the alert runs an event loop of its own, a live timer would
    // call nextStep again from inside it.
    steps_->stop();
    progressWindow_->hide();
    CBAlert alert;
    alert.title = "Move Images";
    alert.message = controller_.failures().empty() ? "Images Moved" : "Some Images Were Not Moved";
    alert.informativeText = controller_.resultText();
    alert.style = controller_.failures().empty() ? CBAlertStyle::Informational : CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
    accept();
}

void CBMoveImagesWindow::runModal(CBDocument& document, const CBRegistries& registries) {
    CBMoveImagesWindow window(document, registries, applicationMainWindow());
    // Half the size is taken off the centre: a 620 by 200 window over a centre at 800, 500 goes to
    // 490, 400.
    if (QWidget* main = applicationMainWindow())
        window.move(main->geometry().center() - QPoint(window.width() / 2, window.height() / 2));
    window.exec();
}

}  // namespace trovex::ui
