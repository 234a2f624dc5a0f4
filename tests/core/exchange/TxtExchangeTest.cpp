#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "ExchangeTestSupport.h"
#include "core/document/CBFailureAlerts.h"
#include "core/exchange/CBTxtExport.h"
#include "core/exchange/CBTxtImport.h"
#include "core/model/CBCollectible.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/FailingReads.h"
#include "support/MainQueueWait.h"
#include "support/SmallDisk.h"
#include "support/StoreQuery.h"
#include "support/StoreWriteLock.h"

namespace trovex::exchangetest {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

TEST(TxtSettings, TablesQualifiersAndSplitting) {
    struct Case {
        int64_t delimiter, qualifier;
        const char* d;
        const char* q;
    };
    for (const Case& c : {Case{0, 0, ";", "\""}, Case{1, 1, ",", "'"}, Case{2, 2, "\t", ""}, Case{3, 0, " ", "\""},
                          Case{7, 0, ",", "\""}}) {
        CBTxtSettings s{c.delimiter, c.qualifier};
        EXPECT_EQ(s.delimiterString(), c.d);
        EXPECT_EQ(s.qualifierString(), c.q);
    }
    EXPECT_EQ(CBTxtSettings::lineBreakReplacementString(0), " ");
    EXPECT_EQ(CBTxtSettings::lineBreakReplacementString(1), "\n");

    CBTxtSettings s;  // ";" and a double quote
    EXPECT_EQ(s.qualified("Say \"Hi\"; ok"), "\"Say \"\"Hi\"\"; ok\"");
    EXPECT_EQ(s.split("\"Say \"\"Hi\"\"; ok\";\"12\";plain"),
              (std::vector<std::string>{"\"Say \"\"Hi\"\"; ok\"", "\"12\"", "plain"}));
    struct Field {
        const char* in;
        const char* out;
    };
    for (const Field& f : {Field{"\"Say \"\"Hi\"\"; ok\"", "Say \"Hi\"; ok"}, Field{"\"\"", ""}, Field{"\"", "\""},
                           Field{"x", "x"}, Field{"\"open", "\"open"}, Field{"plain", "plain"}})
        EXPECT_EQ(s.dequalified(f.in), f.out) << f.in;
    CBTxtSettings none{0, 2};
    EXPECT_EQ(none.dequalified("\"a\""), "\"a\"");
    EXPECT_EQ(none.split("a;b"), (std::vector<std::string>{"a", "b"}));
}

// Only a qualifier at the start of a field opens quoting; one in the middle of a field is text.
TEST(TxtSettings, AQualifierInsideAFieldIsText) {
    struct Case {
        CBTxtSettings settings;
        const char* line;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {{1, 1}, "Ocean's Eleven,666", {"Ocean's Eleven", "666"}},
        {{0, 0}, "12\" Single;222", {"12\" Single", "222"}},
        {{0, 0}, "\"12\"\" Single\";222", {"12\" Single", "222"}},
        {{0, 0}, "\"a;b\";it's \"x\";3", {"a;b", "it's \"x\"", "3"}},
        {{1, 1}, "'Ocean''s Eleven',666", {"Ocean's Eleven", "666"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> fields;
        for (const std::string& field : c.settings.split(c.line)) fields.push_back(c.settings.dequalified(field));
        EXPECT_EQ(fields, c.fields) << c.line;
    }
}

class TxtExchangeTest : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        importFile(browseFixture("collection.xml"), browseFixture(""));
        auto hostile = document().addCollectible();
        hostile->setValueForKey(platform::Value("Say \"Hi\"; it's, a\ttab\r\nand a line"), "Title");
        hostile->setValueForKey(platform::Value("0042"), "UPC");
        ASSERT_TRUE(document().saveDocument());
    }
    // Writes the text export of every movie with these settings, in the main context's order.
    std::string exportText(const CBTxtSettings& settings, const std::string& name) {
        CBTxtExport run(document_, delegate_.registries());
        run.setSettings(settings);
        run.setColumnKeys({"Title", "FolderCount", "NoSuchColumn", "UPC"});
        struct Recorder : CBExportRun::Parent {
            bool ended = false, completed = false;
            void setProgress(const std::string&, double) override {}
            void exportDidEnd(bool ok, const std::string&) override { ended = true, completed = ok; }
        } recorder;
        run.setParent(&recorder);
        std::vector<platform::ManagedObjectID> ids;
        for (const auto& movie : context().objectsOfEntity("Movie")) ids.push_back(movie->objectID());
        const std::string path = folder_.file(name);
        EXPECT_TRUE(run.startExport(path, ids, document_->persistentStoreCoordinator()));
        EXPECT_TRUE(testsupport::waitUntil([&] { return recorder.ended; }));
        EXPECT_TRUE(recorder.completed);
        return path;
    }
    std::vector<std::vector<std::string>> expectedRows(const std::string& lineBreak) {
        std::vector<std::vector<std::string>> rows{{"Title", "Barcode"}};
        for (const auto& movie : context().objectsOfEntity("Movie")) {
            std::string title = movie->valueForKey("Title").stringValue();
            for (std::string from : {"\r\n", "\n", "\r"})
                for (size_t at = title.find(from); at != std::string::npos;
                     at = title.find(from, at + lineBreak.size()))
                    title.replace(at, from.size(), lineBreak);
            rows.push_back({title, movie->valueForKey("UPC").stringValue()});
        }
        return rows;
    }
};

TEST_F(TxtExchangeTest, PythonsCsvModuleReadsEveryExportBack) {
    for (int64_t delimiter : {0, 1, 2, 3})
        for (int64_t qualifier : {0, 1})
            for (int64_t lineBreak : {0, 1}) {
                CBTxtSettings settings{delimiter, qualifier, lineBreak, true};
                std::string name =
                    "export-" + std::to_string(delimiter) + std::to_string(qualifier) + std::to_string(lineBreak);
                std::string path = exportText(settings, name + ".txt");
                std::string expected = folder_.file(name + ".json");
                ASSERT_TRUE(
                    writeFile(expected, nlohmann::json(expectedRows(settings.lineBreakReplacementString())).dump()));
                std::string script = folder_.file("check.py");
                ASSERT_TRUE(writeFile(script,
                                      "import csv, json, sys\n"
                                      "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), "
                                      "delimiter=sys.argv[3], quotechar=sys.argv[4], doublequote=True, strict=True))\n"
                                      "want = json.load(open(sys.argv[2], encoding='utf-8'))\n"
                                      "sys.exit(0 if rows == want else 1)\n"));
                std::string command = "python3 '" + script + "' '" + path + "' '" + expected + "' '" +
                                      settings.delimiterString() + "' \"" +
                                      (qualifier == 0 ? std::string("\\\"") : std::string("'")) + "\"";
                EXPECT_EQ(std::system(command.c_str()), 0) << name;
            }
}

TEST_F(TxtExchangeTest, TitlesAndBarcodesComeBackThroughText) {
    const std::string path = exportText(CBTxtSettings{}, "titles.txt");
    std::vector<std::vector<std::string>> before = expectedRows(" ");
    newDatabase("Fresh.tqbx");
    CBTxtImport import(document());
    CBTxtImport::Result result = import.importFile(path);
    EXPECT_EQ(result.error, "");
    // The header line is an item like any other.
    EXPECT_EQ(result.imported, before.size());
    std::vector<std::vector<std::string>> after;
    for (const auto& movie : context().objectsOfEntity("Movie"))
        after.push_back({movie->valueForKey("Title").stringValue(), movie->valueForKey("UPC").stringValue()});
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    EXPECT_EQ(storedMovieCount(), before.size());
}

TEST_F(TxtExchangeTest, AnImportTheStoreRefusesIsToldWithItsReasonAndKeptForTheNextSave) {
    newDatabase("Locked.tqbx");
    const std::string path = folder_.file("two.txt");
    ASSERT_TRUE(writeFile(path, "\"Alpha\";\"111\"\n\"Beta\";\"222\"\n"));
    CBTxtImport import(document());
    messages_.answerAlert(0);
    {
        testsupport::StoreWriteLock lock(*document().documentStoreURLFromPath(document().fileURL()));
        EXPECT_EQ(import.importFile(path).imported, 2u);
    }
    std::vector<CBAlert> alerts = messages_.alerts();
    ASSERT_EQ(alerts.size(), 1u) << "told once, at the end";
    EXPECT_EQ(alerts[0].message, CBFailureAlerts::kSaveFailedHeadline);
    EXPECT_NE(alerts[0].informativeText.find("database is locked"), std::string::npos) << alerts[0].informativeText;
    EXPECT_EQ(storedMovieCount(), 0u);
    ASSERT_TRUE(document().saveDocument());
    EXPECT_EQ(storedMovieCount(), 2u);
}

TEST_F(TxtExchangeTest, LinesBecomeItemsAndFaultyFilesAreReported) {
    newDatabase("Lines.tqbx");
    const std::string path = folder_.file("lines.txt");
    ASSERT_TRUE(writeFile(path,
                          "\"Title A\";\"123\"\nOnly title\n;\"456\"\n\n\"Cut; here\";\"789\"\n\"\";\"1\"\r\n"
                          "\xff\xfe broken\nafter\n"));
    CBTxtImport import(document());
    EXPECT_EQ(import.dataFormatString(), "\"Title\";\"Barcode\"");
    std::optional<std::vector<std::string>> preview = import.buildDataSource(path, nullptr);
    ASSERT_TRUE(preview);
    // The empty line is no record.
    EXPECT_EQ(preview->size(), 7u);
    EXPECT_EQ(import.previewField((*preview)[0], 1), "123");
    EXPECT_EQ(import.previewField((*preview)[1], 1), std::nullopt);
    // The file is checked whole first: its one line that is not UTF-8 stops the import before anything is made.
    EXPECT_EQ(CBTxtImport::firstLineNotUtf8(path), 7u);
    CBTxtImport::Result result = import.importFile(path);
    EXPECT_EQ(result.imported, 0u);
    EXPECT_TRUE(result.notUtf8);
    EXPECT_NE(result.error.find("Line 7 is not UTF-8"), std::string::npos) << result.error;
    EXPECT_EQ(storedMovieCount(), 0u);
    // Read as Latin-1, every line comes in, the empty one making nothing.
    import.setReadAsLatin1(true);
    result = import.importFile(path);
    EXPECT_EQ(result.imported, 7u);
    EXPECT_EQ(result.saved, 7u);
    EXPECT_EQ(result.error, "");
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& movie : document().managedObjectContextFromMainStore()->objectsOfEntity("Movie"))
        items.emplace_back(movie->valueForKey("Title").stringValue(), movie->valueForKey("UPC").stringValue());
    std::sort(items.begin(), items.end());
    using P = std::pair<std::string, std::string>;
    // A line without a title keeps the new item's default title; a field of two qualifiers sets an empty one.
    EXPECT_EQ(items, (std::vector<P>{P{"", "1"}, P{"Cut; here", "789"}, P{"Only title", ""}, P{"Title A", "123"},
                                     P{"Untitled Movie", "456"}, P{"after", ""}, P{"\u00ff\u00fe broken", ""}}));

    // A file that cannot be opened is named; no file at all is said so.
    const std::string missing = folder_.file("missing.txt");
    const std::pair<std::string, std::string> unopened[] = {
        {missing, "The file \"" + missing + "\" could not be opened."}, {"", "No file was chosen to import."}};
    for (const auto& [file, said] : unopened) {
        EXPECT_EQ(import.importFile(file).error, said);
        std::string error;
        EXPECT_FALSE(import.buildDataSource(file, &error));
        EXPECT_EQ(error, said);
    }
}

// Read as code page 1252, the bytes 0x80-0x9F are its printable characters, not control codes.
TEST_F(TxtExchangeTest, ALatin1FileIsReadAsCodePage1252) {
    newDatabase("CodePage.tqbx");
    const std::string path = folder_.file("cp1252.txt");
    ASSERT_TRUE(writeFile(path,
                          "\x80 5 \x93"
                          "Caf\xe9\x94 \x96 \x85;1\n"));
    CBTxtImport import(document());
    import.setReadAsLatin1(true);
    std::optional<std::vector<std::string>> preview = import.buildDataSource(path, nullptr);
    ASSERT_TRUE(preview && preview->size() == 1u);
    EXPECT_EQ(import.previewField((*preview)[0], 0), std::string("\u20ac 5 \u201cCaf\u00e9\u201d \u2013 \u2026"));
    EXPECT_EQ(import.importFile(path).imported, 1u);
    EXPECT_EQ(testsupport::sqliteRows(*document().fileURL() + "/" + document().storeFileName(),
                                      "SELECT Title FROM Item WHERE UPC = '1'"),
              std::vector<std::string>{"\u20ac 5 \u201cCaf\u00e9\u201d \u2013 \u2026"});
}

// A file that starts with a byte-order mark: neither the preview nor the stored first title keeps it, and a
// qualifier inside a title leaves the barcode its own field.
TEST_F(TxtExchangeTest, AByteOrderMarkIsDroppedAndInnerQualifiersStayInTheTitle) {
    newDatabase("Marks.tqbx");
    const std::string path = folder_.file("marks.txt");
    ASSERT_TRUE(writeFile(path,
                          "\xEF\xBB\xBF"
                          "First;111\n12\" Single;222\n"));
    CBTxtImport import(document());
    std::optional<std::vector<std::string>> preview = import.buildDataSource(path, nullptr);
    ASSERT_TRUE(preview);
    EXPECT_EQ(import.previewField((*preview)[0], 0), "First");
    CBTxtImport::Result result = import.importFile(path);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(testsupport::sqliteRows(*document().fileURL() + "/" + document().storeFileName(),
                                      "SELECT Title, UPC FROM Item WHERE UPC IS NOT NULL ORDER BY UPC"),
              (std::vector<std::string>{"First|111", "12\" Single|222"}));
}

// A qualifier inside a field opens nothing, so a value broken over two lines after it stays one record; a line
// that is not UTF-8 is named by its line in the file, not by the records read before it.
TEST_F(TxtExchangeTest, StrayQualifiersKeepRecordBoundariesAndBadLinesAreNamedAsTheFileNumbersThem) {
    newDatabase("Stray.tqbx");
    const std::string path = folder_.file("stray.txt");
    ASSERT_TRUE(writeFile(path,
                          "12\" Single;4006381333931;\"Notes line 1\n"
                          "line 2\"\n"
                          "Quay;4006381333948\n"
                          "\"Title B\";\"111\";\"a\r\n"
                          "b\"\r\n"
                          "\xff bad\n"
                          "After;222\n"));
    CBTxtImport import(document());
    CBTxtImport::Result result = import.importFile(path);
    EXPECT_EQ(result.imported, 0u);
    EXPECT_NE(result.error.find("Line 6 is not UTF-8 text"), std::string::npos) << result.error;
    import.setReadAsLatin1(true);
    result = import.importFile(path);
    EXPECT_EQ(result.imported, 5u);
    EXPECT_EQ(
        testsupport::sqliteRows(*document().fileURL() + "/" + document().storeFileName(),
                                "SELECT Title, UPC FROM Item WHERE UPC IS NOT NULL ORDER BY UPC"),
        (std::vector<std::string>{"Title B|111", "After|222", "12\" Single|4006381333931", "Quay|4006381333948"}));

    CBTxtSettings settings;
    struct Case {
        const char* text;
        bool open;
    } cases[] = {
        {"12\" Single;1;\"Notes", true},  // only the quote at the field's start opens
        {"12\" Single;1", false},
        {"\"a\"\"b", true},     // a doubled qualifier inside stays inside
        {"\"a\"b\";2", false},  // closed, the next one is text
    };
    for (const Case& c : cases) EXPECT_EQ(settings.endsInsideQualifiedField(c.text), c.open) << c.text;
}

// A qualifier opened in the third line and never closed: that line is read with the qualifier as plain text and
// named, and the lines after it stay movies of their own, whether they are qualified or not. A value that goes on
// over a line break still makes one movie. The progress after each movie is the share of the file read up to the
// end of its lines, whatever was read ahead.
TEST_F(TxtExchangeTest, AnUnclosedQualifierSwallowsNothing) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> rows;  // Title|UPC by UPC
        std::vector<uint64_t> plainLines;
        std::vector<int> lines;  // of each movie's record, in the file's order
    } cases[] = {
        {"plain lines after",
         "Red Harbor;111\nGreen Field;222\n\"Blue Thief;333\nGold Coast;444\nSilver Lake;555\n",
         {"Red Harbor|111", "Green Field|222", "\"Blue Thief|333", "Gold Coast|444", "Silver Lake|555"},
         {3},
         {1, 1, 1, 1, 1}},
        {"qualified lines after",
         "\"Red Harbor\";\"111\"\n\"Green Field\";\"222\"\n\"Blue Thief;333\n\"Gold Coast\";\"444\"\n"
         "\"Silver Lake\";\"555\"",
         {"Red Harbor|111", "Green Field|222", "\"Blue Thief|333", "Gold Coast|444", "Silver Lake|555"},
         {3},
         {1, 1, 1, 1, 1}},
        {"a value over two lines",
         "Red Harbor;111\nGreen Field;222\n\"Blue\nThief\";333\nGold Coast;444\n",
         {"Red Harbor|111", "Green Field|222", "Blue Thief|333", "Gold Coast|444"},
         {},
         {1, 1, 2, 1}},
        // Each line's barcode opens a quote that the next line's title closes only to open another: all three
        // fail where the fourth line's title closes it in the middle of a field; a value over two lines after
        // them still makes one movie.
        {"lines that keep each other's quotes open",
         "12\" Single 1;\"40001\n12\" Single 2;\"40002\n12\" Single 3;\"40003\n\"Blue\nThief\";333\nGold;444\n",
         {"12\" Single 1|\"40001", "12\" Single 2|\"40002", "12\" Single 3|\"40003", "Blue Thief|333", "Gold|444"},
         {1, 2, 3},
         {1, 1, 1, 2, 1}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newDatabase("Unclosed" + std::to_string(++round) + ".tqbx");
        const std::string path = folder_.file("unclosed" + std::to_string(round) + ".txt");
        ASSERT_TRUE(writeFile(path, c.text));
        CBTxtImport import(document());
        std::optional<std::vector<std::string>> preview = import.buildDataSource(path, nullptr);
        ASSERT_TRUE(preview);
        ASSERT_EQ(preview->size(), c.rows.size());
        std::vector<std::string> previewed;
        for (const std::string& line : *preview)
            previewed.push_back(import.previewField(line, 0).value_or("") + "|" +
                                import.previewField(line, 1).value_or(""));
        EXPECT_EQ(previewed, c.rows);
        std::vector<double> percents, expected;
        CBTxtImport::Progress progress;
        progress.show = [&percents](const std::string&, double percent) { percents.push_back(percent); };
        CBTxtImport::Result result = import.importFile(path, progress);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.imported, c.rows.size());
        EXPECT_EQ(result.qualifierAsTextLines, c.plainLines);
        const std::string text = c.text;
        size_t read = 0;
        for (int lines : c.lines) {
            for (int line = 0; line < lines; ++line)
                read = text.find('\n', read) == std::string::npos ? text.size() : text.find('\n', read) + 1;
            expected.push_back(static_cast<double>(read) / static_cast<double>(text.size()) * 100.0);
        }
        EXPECT_EQ(percents, expected);
        EXPECT_EQ(testsupport::sqliteRows(*document().fileURL() + "/" + document().storeFileName(),
                                          "SELECT Title, UPC FROM Item WHERE UPC IS NOT NULL ORDER BY UPC"),
                  c.rows);
    }
}

// A text file whose disk fails to read it: the preview and the import answer why, and an import that fails
// part-way keeps the movies of the lines before the failure and names the first line it left. A record whose
// qualified value runs on past the failure is not cut short into a movie of its own.
TEST_F(TxtExchangeTest, AFileThatFailsToReadEndsTheImportAtTheFirstRecordItCouldNotRead) {
    std::string fillers;
    for (int i = 1; i <= 200; ++i) fillers += "\"Filler " + std::to_string(i) + "\";\"1\"\n";
    ASSERT_LT(fillers.size(), 6000u) << "the fillers must lie in the first part of the file read at once";
    std::string runsOn = fillers + "\"Open title\n";
    for (int i = 0; i < 2000; ++i) runsOn += "more of the title\n";
    runsOn += "end\";\"9\"\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("Harbor;1\n")) utf16 += std::string{c, '\0'};
    struct Case {
        const char* name;
        std::string text;
        bool failsAtTheFirstMovie;  // otherwise from the start
        uint64_t imported;
        uint64_t firstLineLeft;
        std::string error;  // FILE stands for the file's path
    } cases[] = {
        {"a value that runs on past the failure", runsOn, true, 200, 201,
         "The file could not be read to its end (Input/output error)."},
        {"UTF-16 text", utf16, false, 0, 0, "The file \"FILE\" could not be read (Input/output error)."},
        {"UTF-8 text", fillers, false, 0, 0, "The file \"FILE\" could not be read (Input/output error)."},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newDatabase("Failing" + std::to_string(++round) + ".tqbx");
        const std::string path = folder_.file("failing" + std::to_string(round) + ".txt");
        ASSERT_TRUE(writeFile(path, c.text));
        std::string said = c.error;
        if (const size_t at = said.find("FILE"); at != std::string::npos) said.replace(at, 4, path);
        CBTxtImport import(document());
        std::optional<testsupport::FailingReads> failing;
        if (!c.failsAtTheFirstMovie) {
            failing.emplace(std::vector<std::string>{path});
            std::string error;
            EXPECT_FALSE(import.buildDataSource(path, &error));
            EXPECT_EQ(error, "The file \"" + path + "\" could not be read (Input/output error).");
        }
        CBTxtImport::Progress progress;
        progress.show = [&](const std::string&, double) {
            if (!failing) failing.emplace(std::vector<std::string>{path});
        };
        CBTxtImport::Result result = import.importFile(path, progress);
        ASSERT_TRUE(failing);
        EXPECT_GT(failing->failures(), 0);
        failing.reset();
        EXPECT_EQ(result.error, said);
        EXPECT_EQ(result.readFailed, c.failsAtTheFirstMovie);
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(result.imported, c.imported);
        EXPECT_EQ(result.saved, c.imported);
        EXPECT_EQ(result.firstLineLeft, c.firstLineLeft);
        EXPECT_EQ(result.qualifierAsTextLines, std::vector<uint64_t>{});
        EXPECT_EQ(storedMovieCount(), c.imported);
        EXPECT_EQ(testsupport::readFile(path), c.text);
    }
}

// The collection's disk fills during the import: the save's alert tells why, and the import's result says how
// many of the movies it read are in the store, as the store itself has them.
TEST_F(TxtExchangeTest, AnImportOnAFullDiskSaysHowManyMoviesWereSaved) {
    testsupport::SmallDisk disk(8 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    newDatabaseAt(disk.file("Full.tqbx"));
    const std::string path = folder_.file("many.txt");
    // Saves of two whole chunks and a part of a third are tried on the full disk.
    const uint64_t lines = 2 * CBTxtImport::kChunkSize + CBTxtImport::kChunkSize / 5;
    std::string text;
    for (uint64_t i = 1; i <= lines; ++i)
        text += "\"Line " + std::to_string(i) + " with a title long enough to need some room\";\"" + std::to_string(i) +
                "\"\n";
    ASSERT_TRUE(writeFile(path, text));
    disk.fillLeaving(64'000);
    messages_.acceptAlertsByDefault();
    CBTxtImport import(document());
    CBTxtImport::Result result = import.importFile(path);
    EXPECT_EQ(result.imported, lines);
    EXPECT_LT(result.saved, result.imported);
    const std::string store = *document().fileURL() + "/" + document().storeFileName();
    EXPECT_EQ(testsupport::sqliteRows(store, "SELECT COUNT(*) FROM Item WHERE UPC IS NOT NULL"),
              std::vector<std::string>{std::to_string(result.saved)});
    bool told = false;
    for (const CBAlert& alert : messages_.alerts())
        told = told || alert.message == CBFailureAlerts::kSaveFailedHeadline;
    EXPECT_TRUE(told);
    // With room again the movies kept waiting are saved.
    disk.freeFiller();
    EXPECT_TRUE(CBFailureAlerts::saveDocument(document()));
    EXPECT_EQ(testsupport::sqliteRows(store, "SELECT COUNT(*) FROM Item WHERE UPC IS NOT NULL"),
              std::vector<std::string>{std::to_string(lines)});
    // Closed while its disk is still there.
    document_->close();
    document_.reset();
}

TEST_F(TxtExchangeTest, ALongImportRunsInTurnsSavesEachChunkAndStopsAtACancel) {
    newDatabase("Long.tqbx");
    const std::string path = folder_.file("long.txt");
    // Two chunks and a part of a third; the second chunk's middle is looked at, the cancel comes after it.
    constexpr size_t chunk = CBTxtImport::kChunkSize;
    const size_t lines = 2 * chunk + chunk * 2 / 5, lookAt = chunk * 6 / 5, cancelAt = chunk * 7 / 5;
    std::string text;
    for (size_t i = 1; i <= lines; ++i) text += "\"Line " + std::to_string(i) + "\";\"" + std::to_string(i) + "\"\n";
    ASSERT_TRUE(writeFile(path, text));
    CBTxtImport import(document());
    std::vector<std::string> messages;
    std::vector<double> percents;
    size_t storedInSecondChunk = 0;
    bool cancel = false;
    CBTxtImport::Progress progress;
    progress.show = [&](const std::string& message, double percent) {
        messages.push_back(message);
        percents.push_back(percent);
        if (messages.size() == lookAt) storedInSecondChunk = storedMovieCount();
        if (messages.size() == cancelAt) cancel = true;
    };
    progress.shouldCancel = [&] { return cancel; };
    std::optional<CBTxtImport::Result> end;
    ASSERT_TRUE(import.startImport(path, progress, [&](const CBTxtImport::Result& r) { end = r; }));
    EXPECT_FALSE(import.startImport(path, progress, nullptr));
    // Nothing is read before the main queue turns: the window's loop, and its Cancel, run between the turns.
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return end.has_value(); }, 60));
    EXPECT_FALSE(import.isRunning());
    EXPECT_TRUE(end->cancelled);
    EXPECT_EQ(end->error, "");
    EXPECT_EQ(end->imported, cancelAt);
    ASSERT_EQ(messages.size(), cancelAt);
    EXPECT_EQ(messages[0], "Importing: Line 1");
    EXPECT_EQ(messages.back(), "Importing: Line " + std::to_string(cancelAt));
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_GT(percents.back(), 50.0);
    EXPECT_LT(percents.back(), 65.0);
    // The first chunk was in the store while the second was being read; after the cancel exactly the lines done.
    EXPECT_EQ(storedInSecondChunk, chunk);
    EXPECT_EQ(storedMovieCount(), cancelAt);
}

}  // namespace
}  // namespace trovex::exchangetest
