/*
 * Shows the live picture of a chosen camera and, in a separate panel, a second picture with
 * details of the cameras. Everything turns on selectDevice, which tears down the running capture
 * and builds a new one for the row chosen in the box, or shows a label when there is no camera.
 * buildWindow must come first, as awakeFromNib fills the box and starts the first camera.
 * quitVideoSession ends the capture on a change of camera, on closing and on destruction.
 */
#include "ui/scanners/CBWebcamScannerController.h"

#include <QCamera>
#include <QCameraDevice>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImageCapture>
#include <QLabel>
#include <QLineEdit>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoSink>
#include <QVideoWidget>

#include <algorithm>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/support/CBDebugger.h"
#include "platform/NumberText.h"

namespace trovex::ui {

CBWebcamScannerController::CBWebcamScannerController() = default;

CBWebcamScannerController::~CBWebcamScannerController() {
    // Takes the capture apart in its own order before the members are destroyed in theirs.
    quitVideoSession();
    // The panel has no parent widget that would delete it. The QPointer is null if it is gone
    // already.
    if (advancedPanel_) delete advancedPanel_.data();
}

void CBWebcamScannerController::runModal() {
    CBWindowController::beginModalWindowWithSubClass<CBWebcamScannerController>(
        CBApplication::shared().mainWindowDocument(), std::nullopt);
}

// The names keep the order of videoInputs(), and selectDevice relies on it when it uses the box's
// row as an index into that list.
std::vector<std::string> CBWebcamScannerController::devicesNames() {
    std::vector<std::string> names;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        names.push_back(device.description().toStdString());
    return names;
}

QWidget* CBWebcamScannerController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setWindowTitle(QStringLiteral("Webcam"));
    auto* layout = new QVBoxLayout(w);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Camera:"), w));
    devicesButton_ = new QComboBox(w);
    devicesButton_->setObjectName(QStringLiteral("devicesButton"));
    top->addWidget(devicesButton_, 1);
    layout->addLayout(top);

    auto* pictureHolder = new QWidget(w);
    // Shows either the picture or the label, never both. selectDevice finds this layout through
    // the parent of cameraView_, so the view has to stay a direct child of pictureHolder.
    auto* stack = new QStackedLayout(pictureHolder);
    cameraView_ = new QVideoWidget(pictureHolder);
    cameraView_->setObjectName(QStringLiteral("cameraView"));
    noCameraLabel_ = new QLabel(QStringLiteral("No camera found"), pictureHolder);
    noCameraLabel_->setObjectName(QStringLiteral("noCameraLabel"));
    noCameraLabel_->setAlignment(Qt::AlignCenter);
    noCameraLabel_->setStyleSheet(QStringLiteral("background: black; color: white;"));
    stack->addWidget(cameraView_);
    stack->addWidget(noCameraLabel_);
    pictureHolder->setMinimumSize(480, 360);
    layout->addWidget(pictureHolder, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Barcode:"), w));
    barcodeField_ = new QLineEdit(w);
    barcodeField_->setObjectName(QStringLiteral("barcodeField"));
    bottom->addWidget(barcodeField_, 1);
    auto* advanced = new QPushButton(QStringLiteral("Advanced…"), w);
    advanced->setObjectName(QStringLiteral("showAdvancedPanel:"));
    auto* help = new QPushButton(QStringLiteral("Help"), w);
    help->setObjectName(QStringLiteral("showHelp:"));
    auto* close = new QPushButton(QStringLiteral("Close"), w);
    close->setObjectName(QStringLiteral("close:"));
    bottom->addWidget(advanced);
    bottom->addWidget(help);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // The panel floats beside the window and, like it, works while a modal window runs.
    advancedPanel_ = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    advancedPanel_->setObjectName(QStringLiteral("advancedPanel"));
    advancedPanel_->setWindowTitle(QStringLiteral("Webcam Information"));
    auto* panelLayout = new QVBoxLayout(advancedPanel_);
    snapView_ = new QVideoWidget(advancedPanel_);
    snapView_->setObjectName(QStringLiteral("snapView"));
    // The picture fills the small view and loses what sticks out at the edges.
    snapView_->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
    snapView_->setMinimumSize(240, 180);
    infoView_ = new QTextEdit(advancedPanel_);
    infoView_->setObjectName(QStringLiteral("infoView"));
    infoView_->setReadOnly(true);
    panelLayout->addWidget(snapView_);
    panelLayout->addWidget(infoView_);

    // activated is sent for a user's choice only, so filling the box starts no camera. It is also
    // sent when the same row is chosen again, which restarts that camera.
    QObject::connect(devicesButton_, &QComboBox::activated, context(), [this] { selectDevice(); });
    QObject::connect(advanced, &QPushButton::clicked, context(), [this] { showAdvancedPanel(); });
    QObject::connect(help, &QPushButton::clicked, context(), [this] { showHelp(); });
    QObject::connect(close, &QPushButton::clicked, w, &QWidget::close);
    // Set before the window is first shown, because changing the flags of a visible widget hides
    // it.
    w->setWindowFlag(Qt::WindowStaysOnTopHint);
    return w;
}

void CBWebcamScannerController::awakeFromNib() {
    barcodeField_->setText(QStringLiteral("1234567"));
    // The first item added becomes the current one, so the call below starts camera 0. Without
    // cameras the index stays -1 and the label appears.
    for (const std::string& name : devicesNames()) devicesButton_->addItem(QString::fromStdString(name));
    selectDevice();
}

// False without a camera, and also when one is set up but didn't start.
bool CBWebcamScannerController::isCapturing() const { return camera_ && camera_->isActive(); }

void CBWebcamScannerController::selectDevice() {
    // Done before anything is checked, so that the old camera doesn't run on behind the label if
    // the new choice fails.
    quitVideoSession();
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    auto* stack = qobject_cast<QStackedLayout*>(cameraView_->parentWidget()->layout());
    int index = devicesButton_->currentIndex();
    // The box was filled once, but the list is read anew and may have shrunk. With two rows, row 1
    // chosen and one camera left, 1 >= 1 leads to the label instead of a read past the end. An
    // empty box gives -1.
    if (devices.isEmpty() || index < 0 || index >= devices.size()) {
        if (stack) stack->setCurrentWidget(noCameraLabel_);
        // The panel's text would still name the former camera. A hidden panel can wait, as
        // showAdvancedPanel refreshes it on opening.
        if (advancedPanel_ && advancedPanel_->isVisible()) enableAdvancedVideo();
        return;
    }
    if (stack) stack->setCurrentWidget(cameraView_);
    const QCameraDevice& device = devices[index];
    camera_ = std::make_unique<QCamera>(device);
    // The last format the camera offers, as its own order puts the richest last.
    const QList<QCameraFormat> formats = device.videoFormats();
    // A camera that lists no formats keeps the one QCamera picks itself.
    if (!formats.isEmpty()) camera_->setCameraFormat(formats.last());
    // Errors are only logged; the window stays open and another camera can be chosen.
    QObject::connect(camera_.get(), &QCamera::errorOccurred, context(),
                     [](QCamera::Error, const QString& text) { CB_DEBUG("Webcam: " + text.toStdString()); });
    // The session links camera, image output and view but owns none of them, so the camera and the
    // output are kept as members for as long as it uses them.
    session_ = std::make_unique<QMediaCaptureSession>();
    session_->setCamera(camera_.get());
    stillImageOutput_ = std::make_unique<QImageCapture>();
    stillImageOutput_->setFileFormat(QImageCapture::JPEG);
    session_->setImageCapture(stillImageOutput_.get());
    session_->setVideoOutput(cameraView_);
    // Started last, when the view is already attached to receive the first frames.
    camera_->start();
    if (advancedPanel_ && advancedPanel_->isVisible()) enableAdvancedVideo();
}

// May be called at any time and repeatedly: after one call the pointers are null and the next
// finds nothing to do. Closing the window and then destroying the controller depends on that.
void CBWebcamScannerController::quitVideoSession() {
    if (camera_) camera_->stop();
    if (session_) {
        // The session lets go of its parts before they are destroyed, so it never holds a pointer
        // to a dead object.
        session_->setVideoOutput(nullptr);
        session_->setImageCapture(nullptr);
        session_->setCamera(nullptr);
    }
    stillImageOutput_.reset();
    session_.reset();
    camera_.reset();
}

void CBWebcamScannerController::showAdvancedPanel() {
    // Shown before the refresh; from now on selectDevice sees the panel as visible and keeps it up
    // to date.
    advancedPanel_->show();
    advancedPanel_->raise();
    enableAdvancedVideo();
}

void CBWebcamScannerController::enableAdvancedVideo() {
    // The second picture follows the same camera through the first preview's frames.
    if (session_ && cameraView_ && snapView_) {
        // This runs on every opening of the panel and on each camera change while it is visible.
        // Without UniqueConnection the connections would pile up and each frame would be delivered
        // several times. Qt can detect the duplicate only because both ends are member functions;
        // a lambda here would defeat it.
        QObject::connect(cameraView_->videoSink(), &QVideoSink::videoFrameChanged, snapView_->videoSink(),
                         &QVideoSink::setVideoFrame, Qt::UniqueConnection);
    }
    updateInfoView();
}

std::string CBWebcamScannerController::infoText() const {
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    std::string names;
    for (const QCameraDevice& device : devices) {
        // The comma goes before each name but the first: cameras A and B give "A,B".
        if (!names.empty()) names += ",";
        names += device.description().toStdString();
    }
    // These stay empty without a camera, so the text keeps its captions with nothing after them.
    // With one, a 1280 by 720 format gives the size "1280 x 720".
    std::string selected, size, fps;
    if (camera_) {
        selected = camera_->cameraDevice().description().toStdString();
        QCameraFormat format = camera_->cameraFormat();
        size = std::to_string(format.resolution().width()) + " x " + std::to_string(format.resolution().height());
        fps = platform::fixedText(format.maxFrameRate(), 6);
    }
    return "Webcams: \n " + names + " \n Selected Webcam: " + selected + " \n\n Video size: " + size +
           " \n FPS: " + fps +
           " \n\n Scanned Barcode: Scanned Barcode\n Attempts: Attempts \n Scan Beam draw: Scan Bean draw \n"
           " Avg scantime: Avg scantime \n\n Callback: Callback \n Reader initialized:Reader initialized \n";
}

void CBWebcamScannerController::updateInfoView() {
    // Set as plain text, so a camera's name is never read as markup.
    if (infoView_) infoView_->setPlainText(QString::fromStdString(infoText()));
}

void CBWebcamScannerController::showHelp() {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    // The fallback name serves when no application delegate exists.
    std::string name = delegate ? delegate->applicationName() : std::string("Movie Trovex");
    // The unsigned char matters: std::tolower is undefined for negative values, which bytes beyond
    // ASCII have where char is signed.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    CBApplicationDelegate::openWebPage(
        CBMovieApplicationDelegate::serviceHost(CBMovieApplicationDelegate::Service::MakerSite) + "/" + name +
        "/manual/macos/topic/webcam");
}

void CBWebcamScannerController::windowWillClose() {
    quitVideoSession();
    // The panel is a window of its own and would otherwise stay on screen after this one.
    if (advancedPanel_) advancedPanel_->hide();
    // Copied to a local, so that the last line reads no member: this object may be gone once the
    // base class has handled the close. The delegate is told last, when the capture has ended and
    // the base class is done.
    CBWebcamScannerControllerDelegate* delegate = delegate_;
    QtWindowController::windowWillClose();
    if (delegate) delegate->closingWindowController();
}

}  // namespace trovex::ui
