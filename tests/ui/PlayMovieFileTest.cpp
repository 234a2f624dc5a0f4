// Play on a movie whose file the desktop's opener is asked to open: the opener is a real program found on the PATH
// (a stand-in script here), and whether it found a program to open the file shows only in its exit status, which
// comes after Play has returned. When it found none the person is told which file, else nothing is said.
#include <gtest/gtest.h>

#include <QAction>
#include <QByteArray>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/model/CBItem.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/moviemodel/CBMovie.h"
#include "ui/CBDesktopFileOpener.h"
#include "ui/MediaWindowsFixture.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBItemListModel.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;

class PlayMovieFileTest : public MediaWindowsTest {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        path_ = path ? path : "";
        bin_ = folder_.file("bin");
        fs::create_directories(bin_);
        setenv("PATH", (bin_ + ":" + path_).c_str(), 1);
        CBFileOpener::setShared(std::make_shared<CBDesktopFileOpener>());
    }
    void TearDown() override {
        CBFileOpener::setShared(nullptr);
        setenv("PATH", path_.c_str(), 1);
        MediaWindowsTest::TearDown();
    }
    // The desktop's opener: notes the file it was given, then ends with the status. The note is written beside and
    // renamed, so a test that sees the file "opened" reads it whole (a shell's ">" makes it empty first).
    void installOpener(int status) {
        const std::string script = bin_ + "/xdg-open";
        ASSERT_TRUE(testsupport::writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + bin_ +
                                                       "/opened.part' && mv '" + bin_ + "/opened.part' '" + bin_ +
                                                       "/opened'\nexit " + std::to_string(status) + "\n"));
        fs::permissions(script, fs::perms::owner_all);
        fs::remove(bin_ + "/opened");
    }

    std::string path_;
    std::string bin_;
};

TEST_F(PlayMovieFileTest, AFileNoProgramOpensIsToldAndAnOpenedOneIsNot) {
    ASSERT_NO_FATAL_FAILURE(open("Play.tqbx"));
    const std::string film = folder_.file("Films/Night Harbor.mkv");
    fs::create_directories(fs::path(film).parent_path());
    ASSERT_TRUE(testsupport::writeFile(film, "film"));
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    auto shown = std::dynamic_pointer_cast<CBMovie>(window_->listModel()->objectAt(window_->listModel()->index(0, 0)));
    ASSERT_TRUE(shown);
    auto link = CBItem::newObjectWithEntityName("LocalLink", document_->managedObjectContext().get());
    link->setValueForKey(Value(int64_t{2}), "TypeID");
    link->setValueForKey(Value(film), "URL");
    link->setValueForKey(Value(int64_t{1}), "Rank");
    shown->addRelatedObject(link.get(), "LocalLinks");

    struct Case {
        int status;  // the opener's exit status: 3 when it finds no program for the file
        bool told;
    };
    for (const Case& c : {Case{3, true}, Case{0, false}}) {
        SCOPED_TRACE(c.status);
        ASSERT_NO_FATAL_FAILURE(installOpener(c.status));
        const size_t before = messages_.alerts().size();
        if (c.told) messages_.answerAlert(0);
        command(QStringLiteral("Play"))->trigger();
        EXPECT_TRUE(uitest::pumpUntil([&] { return testsupport::readFile(bin_ + "/opened") == film; }));
        // The opener's end is awaited on the event loop; a short while more shows that nothing else comes.
        uitest::pumpUntil([&] { return messages_.alerts().size() > before; },
                          std::chrono::milliseconds(c.told ? 5000 : 300));
        ASSERT_EQ(messages_.alerts().size(), before + (c.told ? 1 : 0));
        if (!c.told) continue;
        EXPECT_EQ(messages_.alerts().back().message, "The file could not be opened.");
        EXPECT_NE(messages_.alerts().back().informativeText.find("No program on this computer is set up to open \"" +
                                                                 film + "\""),
                  std::string::npos)
            << messages_.alerts().back().informativeText;
    }
}

// A file whose name holds "+" or "%" (or what looks like an escape), or a byte that is no UTF-8 (a name from another
// system's character set), opens from its link on the details page, clicked as a person clicks it, and with Play, by
// its own name.
TEST_F(PlayMovieFileTest, AFileWhoseNameHoldsPlusOrPercentOpensFromTheDetailsPageAndWithPlay) {
    ASSERT_NO_FATAL_FAILURE(open("Play.tqbx"));
    ASSERT_NO_FATAL_FAILURE(installOpener(0));
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    auto shown = std::dynamic_pointer_cast<CBMovie>(window_->listModel()->objectAt(window_->listModel()->index(0, 0)));
    ASSERT_TRUE(shown);
    auto link = CBItem::newObjectWithEntityName("LocalLink", document_->managedObjectContext().get());
    link->setValueForKey(Value(int64_t{2}), "TypeID");
    link->setValueForKey(Value(int64_t{1}), "Rank");
    shown->addRelatedObject(link.get(), "LocalLinks");
    CBDetailsBrowser* page = window_->detailView();
    // Where the page shows its link to a local file, once it shows one; scrolled into view.
    auto localLink = [&]() -> std::optional<QPoint> {
        for (QTextBlock block = page->document()->begin(); block.isValid(); block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                QTextCharFormat format = fragment.fragment().charFormat();
                if (!format.isAnchor() || !format.anchorHref().startsWith(QStringLiteral("http://local_"))) continue;
                QTextCursor at(page->document());
                at.setPosition(fragment.fragment().position() + 1);
                page->setTextCursor(at);
                page->ensureCursorVisible();
                return page->cursorRect(at).center();
            }
        return std::nullopt;
    };

    // The path the desktop's opener was given: a path, or a file address whose escaped bytes it decodes.
    auto opened = [&] {
        std::string given = testsupport::readFile(bin_ + "/opened");
        if (given.starts_with("file://"))
            given = QByteArray::fromPercentEncoding(QByteArray::fromStdString(given.substr(7))).toStdString();
        return given;
    };
    for (const char* name : {"Tom+Jerry.mkv", "100% Wolf.mkv", "a%41b.mkv", "Nacht \xe4 Hafen 5%.mkv"}) {
        SCOPED_TRACE(name);
        const std::string film = folder_.file(std::string("Films/") + name);
        fs::create_directories(fs::path(film).parent_path());
        ASSERT_TRUE(testsupport::writeFile(film, "film"));
        link->setValueForKey(Value(film), "URL");
        const size_t alerts = messages_.alerts().size();

        fs::remove(bin_ + "/opened");
        command(QStringLiteral("Play"))->trigger();
        EXPECT_TRUE(uitest::pumpUntil([&] { return opened() == film; })) << opened();

        fs::remove(bin_ + "/opened");
        window_->detailsPane()->refreshTemplate();
        std::optional<QPoint> clicked;
        ASSERT_TRUE(uitest::pumpUntil([&] { return (clicked = localLink()).has_value(); }));
        QTest::mouseClick(page->viewport(), Qt::LeftButton, {}, *clicked);
        EXPECT_TRUE(uitest::pumpUntil([&] { return opened() == film; })) << opened();
        uitest::pumpFor(std::chrono::milliseconds(100));
        EXPECT_EQ(messages_.alerts().size(), alerts);
    }
}

// A film on a drive formatted for another system: every permission set, and a name whose bytes are no valid UTF-8
// (written there by a system of another character set). Play hands the desktop's opener this very file, and it
// opens without a word.
TEST_F(PlayMovieFileTest, AFilmWithEveryPermissionAndANameOfOtherBytesOpensAsItself) {
    ASSERT_NO_FATAL_FAILURE(open("Play.tqbx"));
    const std::string film = folder_.file("Films/Noche de Verano \xe9t\xe9.mkv");
    fs::create_directories(fs::path(film).parent_path());
    ASSERT_TRUE(testsupport::writeFile(film, std::string("\x1a\x45\xdf\xa3 matroska", 13)));
    fs::permissions(film, fs::perms::all);
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    auto shown = std::dynamic_pointer_cast<CBMovie>(window_->listModel()->objectAt(window_->listModel()->index(0, 0)));
    ASSERT_TRUE(shown);
    auto link = CBItem::newObjectWithEntityName("LocalLink", document_->managedObjectContext().get());
    link->setValueForKey(Value(int64_t{2}), "TypeID");
    link->setValueForKey(Value(film), "URL");
    link->setValueForKey(Value(int64_t{1}), "Rank");
    shown->addRelatedObject(link.get(), "LocalLinks");
    ASSERT_NO_FATAL_FAILURE(installOpener(0));

    command(QStringLiteral("Play"))->trigger();
    ASSERT_TRUE(uitest::pumpUntil([&] { return fs::exists(bin_ + "/opened"); }));
    // The desktop's opener takes a path, or a file address whose escaped bytes it decodes.
    std::string given = testsupport::readFile(bin_ + "/opened");
    if (given.starts_with("file://"))
        given = QByteArray::fromPercentEncoding(QByteArray::fromStdString(given.substr(7))).toStdString();
    EXPECT_EQ(given, film);
    uitest::pumpFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(messages_.alerts().empty());
}

}  // namespace
}  // namespace trovex::ui
