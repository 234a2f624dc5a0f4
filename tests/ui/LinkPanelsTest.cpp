/*
 * Runs CBLinkPanel without a document: run() fills the fields from a CBLinkPanelValues, blocks
 * until the panel ends, and answers 1 after OK or 0 after reject(). Because it blocks, a test
 * queues its clicks with QTimer::singleShot before the call, and they are delivered while the
 * panel is open. The outcome is then read from the return code and from the same struct. The
 * refreshList seam and the clipboard belong to the whole process, not to one panel.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/document/CBSubsystemSeams.h"
#include "ui/UiTestSupport.h"
#include "ui/editing/CBLinkPanels.h"

namespace trovex::ui {

// The panels are widgets: the test program's application comes first, whichever test runs alone.
class LinkPanels : public ::testing::Test {
protected:
    void SetUp() override { uitest::application(); }
};

TEST_F(LinkPanels, OKWaitsForBothTextsAndOnlyOKWritesTheValuesBack) {
    QWidget editWindow;
    editWindow.setGeometry(100, 80, 800, 600);
    editWindow.show();
    CBLinkPanel panel(CBLinkPanel::Kind::Local, &editWindow);
    struct Case {
        const char* url;
        const char* description;
        bool enabled;
    };
    // One panel serves all four rows, so each row writes both fields, the empty text too. Without
    // that, the path from the second row would still be there in the third, and "Trailer" would
    // enable OK.
    for (const Case& c : {Case{"", "", false}, Case{"/films/a.mkv", "", false}, Case{"", "Trailer", false},
                          Case{"/films/a.mkv", "Trailer", true}}) {
        panel.urlField()->setText(QString::fromUtf8(c.url));
        panel.descriptionField()->setText(QString::fromUtf8(c.description));
        EXPECT_EQ(panel.okButton()->isEnabled(), c.enabled) << c.url << " / " << c.description;
    }

    CBLinkPanelValues values{"/films/old.mkv", "Old", 2};
    // The fields still hold the last row's texts here, so finding the old path shows that run()
    // loads the struct each time.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(panel.urlField()->text(), QStringLiteral("/films/old.mkv"));
        EXPECT_EQ(panel.typePopup()->currentData().toInt(), 2);
        // Across the top of the edit window.
        EXPECT_EQ(panel.y(), editWindow.frameGeometry().y());
        // Centred on the edit window's frame: with a frame 800 wide at x = 100, a panel 300 wide
        // would stand at 100 + 400 - 150 = 350.
        EXPECT_EQ(panel.x(),
                  editWindow.frameGeometry().x() + editWindow.frameGeometry().width() / 2 - panel.width() / 2);
        // Changed before rejecting, so that the old path found afterwards proves the edit was
        // dropped.
        panel.urlField()->setText(QStringLiteral("/films/new.mkv"));
        panel.reject();
    });
    EXPECT_EQ(panel.run(values), 0);
    EXPECT_EQ(values.linkURL, "/films/old.mkv");

    QTimer::singleShot(0, [&] {
        panel.urlField()->setText(QStringLiteral("/films/new.mkv"));
        // Chosen by the entry's data, the type ID 1, since its row in the popup need not be the
        // same number.
        panel.typePopup()->setCurrentIndex(panel.typePopup()->findData(1));
        uitest::saveScreenshot(&panel, "local-link-panel");
        panel.okButton()->click();
    });
    EXPECT_EQ(panel.run(values), 1);
    EXPECT_EQ(values.linkURL, "/films/new.mkv");
    EXPECT_EQ(values.linkDescription, "Old");
    EXPECT_EQ(values.linkTypeID, 1);
}

TEST_F(LinkPanels, EndingAPanelEitherWayRedrawsTheMainList) {
    int refreshed = 0;
    CBSubsystemSeams::shared().refreshList = [&refreshed] { ++refreshed; };
    CBLinkPanel panel(CBLinkPanel::Kind::Online, nullptr);
    CBLinkPanelValues values{"https://example.org/a", "Page", 0};
    QTimer::singleShot(0, [&] { panel.reject(); });
    EXPECT_EQ(panel.run(values), 0);
    EXPECT_EQ(refreshed, 1);
    QTimer::singleShot(0, [&] { panel.okButton()->click(); });
    EXPECT_EQ(panel.run(values), 1);
    EXPECT_EQ(refreshed, 2);
    // The seam outlives this test and its lambda refers to the local counter, so it is emptied
    // before the counter goes.
    CBSubsystemSeams::shared().refreshList = nullptr;
}

TEST_F(LinkPanels, TheBrowserOpensFirstWhenAskedAndCancellingItKeepsTheFile) {
    CBLinkPanel panel(CBLinkPanel::Kind::Local, nullptr);
    QString answer = QStringLiteral("/films/chosen.mkv");
    // The chooser reads answer by reference, so clearing it later makes the next browse return an
    // empty path, which stands for a cancelled choice.
    panel.setFileChooser([&answer] { return answer; });
    CBLinkPanelValues values{"", "Film", 2};
    QTimer::singleShot(20, [&] {
        EXPECT_EQ(panel.urlField()->text(), QStringLiteral("/films/chosen.mkv"));
        answer.clear();
        panel.browseForLocalLink();
        EXPECT_EQ(panel.urlField()->text(), QStringLiteral("/films/chosen.mkv"));
        // The description came filled in, so the chosen path is what lets OK be enabled; a click
        // on a disabled button would do nothing and run() would not return.
        panel.okButton()->click();
    });
    EXPECT_EQ(panel.run(values, true), 1);
    EXPECT_EQ(values.linkURL, "/films/chosen.mkv");
}

TEST_F(LinkPanels, TheClipboardsURLWinsOverItsText) {
    CBLinkPanel panel(CBLinkPanel::Kind::Online, nullptr);
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto* both = new QMimeData;
    both->setUrls({QUrl(QStringLiteral("https://example.org/trailer?id=7"))});
    both->setText(QStringLiteral("some text"));
    QApplication::clipboard()->setMimeData(both);
    panel.setLinkURLFromPasteboard();
    EXPECT_EQ(panel.urlField()->text(), QStringLiteral("https://example.org/trailer?id=7"));

    QApplication::clipboard()->setText(QStringLiteral("https://example.org/plain"));
    panel.setLinkURLFromPasteboard();
    EXPECT_EQ(panel.urlField()->text(), QStringLiteral("https://example.org/plain"));
    // An empty clipboard leaves the address.
    QApplication::clipboard()->setMimeData(new QMimeData);
    panel.setLinkURLFromPasteboard();
    EXPECT_EQ(panel.urlField()->text(), QStringLiteral("https://example.org/plain"));
    uitest::saveScreenshot(&panel, "online-link-panel");
}

}  // namespace trovex::ui
