#pragma once

#include <QPointer>
#include <QVideoWidget>  // the views are handed out through QPointer, which needs the whole type

#include <memory>
#include <string>
#include <vector>

#include "ui/document/QtWindowController.h"

class QCamera;
class QComboBox;
class QImageCapture;
class QLabel;
class QLineEdit;
class QMediaCaptureSession;
class QTextEdit;
class QVideoSink;

namespace trovex::ui {

// Told when the webcam window is closed with its close button.
class CBWebcamScannerControllerDelegate {
public:
    virtual ~CBWebcamScannerControllerDelegate() = default;
    virtual void closingWindowController() = 0;
};

// A live preview of a chosen camera, with an advanced panel that shows a second preview and what is known of
// the cameras. It decodes no frame. Without a camera it says so and stays open.
class CBWebcamScannerController : public QtWindowController {
public:
    CBWebcamScannerController();
    ~CBWebcamScannerController() override;

    // Opens the window modally for the main window's document.
    static void runModal();

    std::string windowNibName() const override { return "WebcamScanner"; }
    void awakeFromNib() override;
    void windowWillClose() override;

    // The names of all cameras, in the system's order.
    static std::vector<std::string> devicesNames();
    // Rebuilds the capture for the camera chosen in devicesButton.
    void selectDevice();
    void showAdvancedPanel();
    void showHelp();
    // The information text of the advanced panel.
    std::string infoText() const;

    void setDelegate(CBWebcamScannerControllerDelegate* delegate) { delegate_ = delegate; }
    QComboBox* devicesButton() const { return devicesButton_; }
    QVideoWidget* cameraView() const { return cameraView_; }
    QWidget* advancedPanel() const { return advancedPanel_; }
    QVideoWidget* snapView() const { return snapView_; }
    QTextEdit* infoView() const { return infoView_; }
    QLineEdit* barcodeField() const { return barcodeField_; }
    QLabel* noCameraLabel() const { return noCameraLabel_; }
    bool isCapturing() const;

protected:
    QWidget* buildWindow() override;

private:
    void quitVideoSession();
    void enableAdvancedVideo();
    void updateInfoView();

    CBWebcamScannerControllerDelegate* delegate_ = nullptr;
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QImageCapture> stillImageOutput_;
    QPointer<QComboBox> devicesButton_;
    QPointer<QVideoWidget> cameraView_, snapView_;
    QPointer<QWidget> advancedPanel_;
    QPointer<QTextEdit> infoView_;
    QPointer<QLineEdit> barcodeField_;
    QPointer<QLabel> noCameraLabel_;
};

}  // namespace trovex::ui
