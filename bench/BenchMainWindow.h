#pragma once

// The program's main window on a new, empty collection, as a person's run of the program sets it up (offscreen unless
// QT_QPA_PLATFORM says otherwise), for the benchmarks that work through the windows; every alert is answered with its
// first button and printed.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "ui/CBApplicationMain.h"
#include "ui/CBApplicationQt.h"
#include "ui/MainQueueBridge.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"

namespace trovex::bench {

// Answers every alert with its first button, telling what it said.
class NotedMessages : public CBMessageService {
public:
    NotedMessages() { CBMessageService::setShared(this); }
    ~NotedMessages() override { CBMessageService::setShared(nullptr); }
    int runAlert(const CBAlert& alert) override {
        std::printf("  (alert \"%s\": %s)\n", alert.message.c_str(), alert.informativeText.c_str());
        return 0;
    }
    int32_t runURLMessage(const CBURLMessage&) override { return 0; }
    CBCheckboxAnswer runCheckboxMessage(const CBCheckboxMessage&) override { return {}; }
};

// Calls answer once with the next modal window as soon as it shows (looked for every 20 ms): for a menu command
// whose window runs its own modal loop.
inline void answerNextModal(std::function<void(QWidget*)> answer) {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer = std::move(answer)] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start(20);
}

// The defaults kept in folder (made before the application, which reads them).
inline bool benchDefaultsIn(const std::string& folder) {
    return platform::UserDefaults::resetStandardForTesting(folder).ok &&
           CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                       CBResources::defaultsListPath())
               .ok;
}

// The delegate made ready as the program's start makes it (captions kept in folder), its subsystems installed, and
// the main window (1200 × 800) shown as the application's.
inline std::unique_ptr<ui::CBLayoutWindowController> startMainWindow(CBMovieApplicationDelegate& delegate,
                                                                     CBApplication& application,
                                                                     const std::string& folder) {
    delegate.init();
    delegate.registries().setCaptionsFilePath(folder + "/captions.kwo");
    delegate.awakeFromNib();
    ui::installSubsystems(delegate, application);
    auto window = std::make_unique<ui::CBLayoutWindowController>(ui::CBLayoutWindowController::Commands{}, delegate);
    window->resize(1200, 800);
    window->show();
    ui::setApplicationMainWindow(window.get());
    return window;
}

// The application, its delegate and the main window (1200 × 800) on a new collection at package; ok() tells whether
// the collection was made. The window and the collection are let go in the order the program's end does.
class BenchMainWindow {
public:
    BenchMainWindow(int& argc, char** argv, const std::string& folder, const std::string& package)
        : qt_(argc, argv, CBApplication::shared()) {
        window_ = startMainWindow(delegate_, application_, folder);
        if (!delegate_.newDBWithFilePath(package) || application_.documents().empty()) return;
        document_ = application_.documents().front();
        window_->setDocument(document_);
    }
    ~BenchMainWindow() {
        ui::setApplicationMainWindow(nullptr);
        window_->setDocument(nullptr);
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(application_.documents())) d->close();
        window_.reset();
        ui::uninstallSubsystems();
    }
    BenchMainWindow(const BenchMainWindow&) = delete;
    BenchMainWindow& operator=(const BenchMainWindow&) = delete;

    bool ok() const { return document_ != nullptr; }
    ui::CBLayoutWindowController& window() { return *window_; }
    const std::shared_ptr<CBDocument>& document() const { return document_; }

private:
    ui::CBApplicationQt qt_;
    ui::MainQueueBridge bridge_;
    NotedMessages messages_;
    CBApplication application_{"bench"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), application_};
    std::unique_ptr<ui::CBLayoutWindowController> window_;
    std::shared_ptr<CBDocument> document_;
};

}  // namespace trovex::bench
