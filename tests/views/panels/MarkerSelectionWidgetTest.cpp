// The marker selection panel: its grid, its states, its buttons and the
// default-markers file.
#include "framework/UI_Settings.h"
#include "panels/UI_MarkerSelectionWidget.h"
#include "panels/UI_SettingsWidget.h"

#include "analyses/MCV_Analysis.h"
#include "data/DefaultStateStore.h"
#include "data/MCV_DataRegistry.h"
#include "support/FcsTestFile.h"
#include "support/IsolatedSettings.h"
#include "support/ModalDialogDriver.h"
#include "support/RegistryTestData.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs once during static initialisation, before any test; SetUp asserts the result, so a failed
// isolateSettings call stops each test before it writes a setting.
const bool settingsIsolated = isolateSettings();

/// Stand-in analysis: records nothing beyond the base's marker bits.
class MarkerAnalysis : public MCV_Analysis
{
public:
    // Returns null because no test here asks for derived data; the tests read only
    // activeMarkerIndices, which the base class keeps.
    MCV_DerivedData* createDerivedData(const std::vector<std::vector<unsigned>>&, std::string) override
    {
        return nullptr;
    }
    void setPreviewImages(std::vector<unsigned char*>) override {}
};

/// A settings panel with a two-column marker panel, as analysis panels build it.
class MarkerPanelOwner : public UI_SettingsWidget
{
public:
    // Gives the settings widget no parent. The marker panel built here has two columns and stays
    // empty until updateMarkerSelection fills it, as SettingsPanelRebuildsItsMarkersForItsAnalysis
    // checks.
    explicit MarkerPanelOwner(MCV_Analysis* analysis)
        : UI_SettingsWidget(nullptr, analysis)
    {
        // m_markerSelectionWidget belongs to the base class, so assigning it here lets base
        // methods such as updateMarkerSelection reach this panel.
        m_markerSelectionWidget = new UI_MarkerSelectionWidget(this, 2);
    }
    UI_MarkerSelectionWidget* markers() const { return m_markerSelectionWidget; }
};

/// Debug lines printed while an object of this class lives.
class DebugCapture
{
public:
    // Clears the shared list first, so each capture starts empty. The lambda captures nothing
    // because qInstallMessageHandler takes a plain function pointer, so it appends to the static
    // list rather than to a member.
    DebugCapture()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; });
    }
    // Putting back the saved handler ends capturing at the close of the enclosing block; the
    // captured lines stay readable until the next DebugCapture clears them.
    ~DebugCapture() { qInstallMessageHandler(m_previous); }
    // A function-local static gives one list that both the handler and every DebugCapture share.
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

class MarkerSelectionWidgetTest : public testing::Test
{
protected:
    // Each test starts with a dropped registry, an empty default marker list and empty data and
    // export folders, so loaded files, states and folders from one test do not carry into the
    // next.
    void SetUp() override
    {
        ASSERT_TRUE(settingsIsolated);
        ASSERT_TRUE(dir.isValid());
        RegistryTestData::dropRegistry();
        setDefault({});
        setKey("dataDefaultFilePath", QString());
        setKey("exportDefaultFilePath", QString());
    }
    // Dropping the registry again means a file loaded by one test never outlives it.
    void TearDown() override { RegistryTestData::dropRegistry(); }

    /// Loads one file with `channels` parameters named P1, P2, ...
    void loadChannels(int channels)
    {
        // The file goes into this test's temporary folder, and a return of 0 from loadFcsFile
        // counts as success. A failing ASSERT here returns only from this helper, not from the
        // calling test.
        FcsTestFile file(4, channels);
        const std::string path = dir.filePath("channels.fcs").toStdString();
        ASSERT_TRUE(file.write(path));
        ASSERT_EQ(MCV_DataRegistry::instance()->loadFcsFile(path), 0);
    }
    // Writes the shared default store directly; StatesStartFromTheDefaultAndGrowWithTheChannels
    // shows a panel takes the default when it is constructed, not when it is populated.
    static void setDefault(std::vector<bool> states) { DefaultStateStore::instance()->setMarkerStates(states); }
    static void setKey(const char* key, const QString& value)
    {
        // Each write is synced at once, so no value is left pending when the panel code runs.
        UI_Settings::instance()->setValue(key, value);
        UI_Settings::instance()->sync();
    }
    static QPoint cell(const UI_MarkerSelectionWidget& panel, QWidget* widget)
    {
        // The point is built as (column, row), so in every expected QPoint x is the grid column
        // and y is the grid row.
        auto* layout = qobject_cast<QGridLayout*>(panel.layout());
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        layout->getItemPosition(layout->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
        return QPoint(column, row);
    }
    // Returns the first check box, at any depth, whose label matches, or null when none does.
    static QCheckBox* box(const UI_MarkerSelectionWidget& panel, const QString& text)
    {
        for (QCheckBox* b : panel.findChildren<QCheckBox*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    /// Clicks a box on its label (a wide column leaves the box's middle
    /// outside the clickable part), once queued shows have run.
    static void click(QCheckBox* box)
    {
        // Pending events run first, so the box has its shown size before height() is read; for a
        // box 20 pixels tall the click lands at (4, 10).
        QCoreApplication::processEvents();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    }
    // Same search as box, for buttons.
    static QPushButton* button(const UI_MarkerSelectionWidget& panel, const QString& text)
    {
        for (QPushButton* b : panel.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    // gtest builds a new fixture for each test, so each test gets its own folder, which is deleted
    // with the fixture.
    QTemporaryDir dir;
};

} // namespace

// Seven markers plus Sample make eight boxes; over four columns that gives ceil(8 / 4) = 2 rows,
// filled down each column before moving right.
TEST_F(MarkerSelectionWidgetTest, GridFillsColumnsInOrderWithSampleInTheLastSlot)
{
    loadChannels(7);
    UI_MarkerSelectionWidget panel(nullptr, 4);
    panel.populate(true);

    // Eight boxes in four columns of two; "Sample" takes the last slot.
    const QPoint expected[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}};
    for (int i = 0; i < 7; ++i) {
        QCheckBox* marker = box(panel, QString("P%1").arg(i + 1));
        ASSERT_NE(marker, nullptr) << i;
        EXPECT_EQ(cell(panel, marker), expected[i]) << i;
    }
    ASSERT_NE(box(panel, "Sample"), nullptr);
    EXPECT_EQ(cell(panel, box(panel, "Sample")), QPoint(3, 1));
    // With two rows of boxes the buttons begin at row 3. Inverse Markers spans all four columns,
    // while Set Default starts at column 2 and spans the other half.
    EXPECT_EQ(cell(panel, button(panel, "Inverse Markers")), QPoint(0, 3));
    EXPECT_EQ(cell(panel, button(panel, "Load Selection")), QPoint(0, 4));
    EXPECT_EQ(cell(panel, button(panel, "Set Default")), QPoint(2, 4));
    auto* layout = qobject_cast<QGridLayout*>(panel.layout());
    int row, column, rowSpan, columnSpan;
    layout->getItemPosition(layout->indexOf(button(panel, "Inverse Markers")), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(columnSpan, 4);
    layout->getItemPosition(layout->indexOf(button(panel, "Set Default")), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(columnSpan, 2);

    // Rebuilt without "Sample": seven boxes, three columns of two and one of one.
    panel.populate(false);
    EXPECT_EQ(panel.findChildren<QCheckBox*>().size(), 7);
    EXPECT_EQ(box(panel, "Sample"), nullptr);
    EXPECT_EQ(cell(panel, box(panel, "P3")), QPoint(1, 0));
    EXPECT_EQ(cell(panel, box(panel, "P4")), QPoint(1, 1));
    EXPECT_EQ(cell(panel, box(panel, "P7")), QPoint(3, 0));
    EXPECT_EQ(cell(panel, button(panel, "Inverse Markers")), QPoint(0, 3));
}

// Two markers plus Sample make three boxes, which fit in ceil(3 / 4) = 1 row, one per column. The
// buttons move up with the boxes: Inverse Markers to row 2 and Load Selection to row 3.
TEST_F(MarkerSelectionWidgetTest, FewerBoxesThanColumnsPutSampleAfterTheLastMarker)
{
    loadChannels(2);
    UI_MarkerSelectionWidget panel(nullptr, 4);
    panel.populate(true);
    EXPECT_EQ(cell(panel, box(panel, "P1")), QPoint(0, 0));
    EXPECT_EQ(cell(panel, box(panel, "P2")), QPoint(1, 0));
    EXPECT_EQ(cell(panel, box(panel, "Sample")), QPoint(2, 0));
    EXPECT_EQ(cell(panel, button(panel, "Inverse Markers")), QPoint(0, 2));
    EXPECT_EQ(cell(panel, button(panel, "Load Selection")), QPoint(0, 3));
}

TEST_F(MarkerSelectionWidgetTest, StatesStartFromTheDefaultAndGrowWithTheChannels)
{
    {
        UI_MarkerSelectionWidget panel(nullptr, 2);
        panel.populate(true);
        // With no data loaded, populate builds no child widgets of any kind and leaves the states
        // empty.
        EXPECT_TRUE(panel.findChildren<QWidget*>().isEmpty()) << "no data: no boxes, no buttons";
        EXPECT_TRUE(panel.markerStates().empty());
    }
    loadChannels(5);
    {
        UI_MarkerSelectionWidget panel(nullptr, 2);
        panel.populate(false);
        // An empty default turns into one true state for each of the five channels.
        EXPECT_EQ(panel.markerStates(), std::vector<bool>(5, true)) << "empty default: all on";
        EXPECT_EQ(panel.selectedMarkers(), (std::vector<int>{0, 1, 2, 3, 4}));
    }
    // The panel copies the three-entry default when it is built. The later setDefault({false}) has
    // no effect on it, and channels 4 and 5 are padded with false.
    setDefault({true, false, true});
    UI_MarkerSelectionWidget panel(nullptr, 2);
    setDefault({false}); // later defaults do not reach an existing panel
    panel.populate(false);
    EXPECT_EQ(panel.markerStates(), (std::vector<bool>{true, false, true, false, false}));
    EXPECT_TRUE(box(panel, "P1")->isChecked());
    EXPECT_FALSE(box(panel, "P2")->isChecked());
    EXPECT_FALSE(box(panel, "P5")->isChecked());

    // A default longer than the channel list is kept but never reported.
    setDefault({true, false, true, false, true, true, true});
    UI_MarkerSelectionWidget longer(nullptr, 2);
    longer.populate(false);
    EXPECT_EQ(longer.markerStates().size(), 7u);
    EXPECT_EQ(longer.findChildren<QCheckBox*>().size(), 5);
    EXPECT_EQ(longer.selectedMarkers(), (std::vector<int>{0, 2, 4}));
}

// Passing true to setData adds the Sample box. selectedMarkers reports a checked Sample as a
// leading -1, while the analysis only ever receives marker indices.
TEST_F(MarkerSelectionWidgetTest, ClicksAndInverseReachTheStatesTheSampleEntryAndTheAnalysis)
{
    loadChannels(6);
    MarkerAnalysis analysis;
    analysis.initialize(nullptr, "markers");
    setDefault({false, false, true, false, false, true});
    UI_MarkerSelectionWidget panel(nullptr, 4);
    panel.setData(&analysis, true);
    panel.show();
    EXPECT_EQ(analysis.activeMarkerIndices(), (std::vector<int>{2, 5})) << "populate tells the analysis";
    EXPECT_EQ(panel.selectedMarkers(), (std::vector<int>{-1, 2, 5}));

    // Checking P1 turns state 0 on and passes the new list to the analysis. Unchecking Sample
    // afterwards drops only the -1.
    click(box(panel, "P1"));
    EXPECT_EQ(panel.selectedMarkers(), (std::vector<int>{-1, 0, 2, 5}));
    EXPECT_EQ(analysis.activeMarkerIndices(), (std::vector<int>{0, 2, 5}));
    click(box(panel, "Sample"));
    EXPECT_EQ(panel.selectedMarkers(), (std::vector<int>{0, 2, 5}));

    // Inverse flips each marker and Sample too: states {T,F,T,F,F,T} become {F,T,F,T,T,F}, which
    // gives indices 1, 3 and 4, and the unchecked Sample becomes checked again.
    QTest::mouseClick(button(panel, "Inverse Markers"), Qt::LeftButton);
    EXPECT_EQ(panel.selectedMarkers(), (std::vector<int>{-1, 1, 3, 4}));
    EXPECT_EQ(analysis.activeMarkerIndices(), (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(box(panel, "Sample")->isChecked());
    EXPECT_FALSE(box(panel, "P3")->isChecked());

    // Detached: the analysis hears nothing more.
    panel.setData(nullptr, false);
    click(box(panel, "P1"));
    EXPECT_EQ(panel.selectedMarkers(), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(analysis.activeMarkerIndices(), (std::vector<int>{1, 3, 4}));
}

TEST_F(MarkerSelectionWidgetTest, SettingsPanelRebuildsItsMarkersForItsAnalysis)
{
    loadChannels(3);
    MarkerAnalysis analysis;
    analysis.initialize(nullptr, "panel");
    setDefault({false, true, false});
    MarkerPanelOwner panel(&analysis);
    // The owner's panel has no boxes until updateMarkerSelection runs. After it, there is one box
    // per channel with no Sample box, and the default {F,T,F} reaches the analysis as {1}.
    EXPECT_TRUE(panel.markers()->findChildren<QCheckBox*>().isEmpty());
    panel.updateMarkerSelection();
    EXPECT_EQ(panel.markers()->findChildren<QCheckBox*>().size(), 3) << "no \"Sample\" entry";
    EXPECT_EQ(analysis.activeMarkerIndices(), (std::vector<int>{1}));
}

TEST_F(MarkerSelectionWidgetTest, SetDefaultWritesTwoBytesPerMarkerIntoTheDataFolder)
{
    loadChannels(5);
    setDefault({true, false, true, false, true});
    UI_MarkerSelectionWidget panel(nullptr, 2);
    panel.populate(false);
    panel.show();
    setKey("dataDefaultFilePath", dir.path());
    {
        DebugCapture capture;
        // Set Default writes each state as a digit and a space, so the five states {T,F,T,F,T}
        // become the ten bytes "1 0 1 0 1 ". The debug line it prints begins with a newline.
        QTest::mouseClick(button(panel, "Set Default"), Qt::LeftButton);
        EXPECT_TRUE(capture.lines().contains("\nSaved default marker states to " + dir.filePath("VSRNE_DefaultMarkers.txt")))
            << capture.lines().join('|').toStdString();
    }
    EXPECT_EQ(FcsTestFile::readBytes(dir.filePath("VSRNE_DefaultMarkers.txt").toStdString()), "1 0 1 0 1 ");

    // Checking P2 and unchecking P1 gives {F,T,T,F,T}; the click both rewrites the file and
    // updates the shared store.
    click(box(panel, "P2"));
    click(box(panel, "P1"));
    QTest::mouseClick(button(panel, "Set Default"), Qt::LeftButton);
    EXPECT_EQ(FcsTestFile::readBytes(dir.filePath("VSRNE_DefaultMarkers.txt").toStdString()), "0 1 1 0 1 ");
    EXPECT_EQ(DefaultStateStore::instance()->markerStates, (std::vector<bool>{false, true, true, false, true}));

    // A folder that is gone: the default is still set, the failure printed and shown.
    click(box(panel, "P5"));
    // Unchecking P5 gives {F,T,T,F,F}. The folder does not exist, so the write fails, yet the
    // store still takes the new states; warned is read after the click to confirm the "Not Saved"
    // box was shown.
    setKey("dataDefaultFilePath", dir.filePath("gone"));
    const QString why = "Could not write " + dir.filePath("gone/VSRNE_DefaultMarkers.txt") + ": No such file or directory.";
    const auto warned = whenModal<QMessageBox>([&](QMessageBox* shown) { EXPECT_EQ(shown->text(), why); shown->accept(); },
                                               "Not Saved");
    {
        DebugCapture capture;
        QTest::mouseClick(button(panel, "Set Default"), Qt::LeftButton);
        EXPECT_EQ(capture.lines().filter("default"), QStringList{"\nCould not write default states to disk."});
    }
    EXPECT_TRUE(*warned);
    EXPECT_EQ(DefaultStateStore::instance()->markerStates, (std::vector<bool>{false, true, true, false, false}));

    // No data folder yet: nothing is written anywhere, a line says so.
    const QString previousCurrent = QDir::currentPath();
    // The current folder becomes the temporary one, so a write to a relative path would land
    // there. The final check that only channels.fcs remains shows that nothing was written, and
    // exactly one debug line was printed.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    setKey("dataDefaultFilePath", QString());
    QFile::remove(dir.filePath("VSRNE_DefaultMarkers.txt"));
    {
        DebugCapture capture;
        QTest::mouseClick(button(panel, "Set Default"), Qt::LeftButton);
        ASSERT_EQ(capture.lines().size(), 1);
        EXPECT_TRUE(capture.lines().first().contains("not written")) << capture.lines().first().toStdString();
    }
    QDir::setCurrent(previousCurrent);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"channels.fcs"}));
}

TEST(DefaultMarkersFileTest, ReadsIntegersUpToTheFirstOtherToken)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The vector is pre-filled with nine true values, so each result shows the contents are
    // replaced, not merged.
    auto read = [&](const std::string& bytes, bool* opened = nullptr) {
        const QString path = dir.filePath("states.txt");
        FcsTestFile::writeBytes(path.toStdString(), bytes);
        std::vector<bool> states = {true, true, true, true, true, true, true, true, true};
        const bool ok = readDefaultMarkerStates(path, states);
        if (opened)
            *opened = ok;
        return states;
    };
    bool opened = false;
    EXPECT_EQ(read("1 0 1 0 1 ", &opened), (std::vector<bool>{true, false, true, false, true}));
    EXPECT_TRUE(opened);
    // Reading stops at the first token that is not a whole integer, so "word", "12abc" and "1.5"
    // each end the list before themselves.
    EXPECT_EQ(read("1 word 1"), (std::vector<bool>{true}));
    EXPECT_EQ(read("", &opened), std::vector<bool>{});
    EXPECT_TRUE(opened) << "an empty file is read: no states";
    // Newlines, spaces, tabs and carriage returns all separate tokens. Signed and zero-padded
    // numbers are accepted and a very long number still counts as true: -3, 007 and the
    // twenty-digit value are true, while 0, +0 and 00 are false.
    EXPECT_EQ(read("\n  2\r\n-3\t0 +0 00 007 99999999999999999999"),
              (std::vector<bool>{true, true, false, false, false, true, true}));
    EXPECT_EQ(read("1 12abc 1"), (std::vector<bool>{true}));
    EXPECT_EQ(read("1.5 1"), std::vector<bool>{});

    // A missing file and a folder path both return false and leave the vector as it was.
    std::vector<bool> untouched = {true, false};
    EXPECT_FALSE(readDefaultMarkerStates(dir.filePath("missing.txt"), untouched));
    EXPECT_FALSE(readDefaultMarkerStates(dir.path(), untouched));
    EXPECT_EQ(untouched, (std::vector<bool>{true, false}));

    // A write followed by a read gives back the same states, and a write into a folder that does
    // not exist returns false.
    const std::vector<bool> written = {false, true, true, false, false, false, true};
    ASSERT_TRUE(writeDefaultMarkerStates(dir.filePath("states.txt"), written));
    std::vector<bool> back;
    ASSERT_TRUE(readDefaultMarkerStates(dir.filePath("states.txt"), back));
    EXPECT_EQ(back, written);
    EXPECT_FALSE(writeDefaultMarkerStates(dir.filePath("no/such/folder/states.txt"), written));
    // An empty folder gives an empty path; otherwise the file name is appended after a slash, and
    // spaces in the folder name are kept.
    EXPECT_EQ(defaultMarkersFilePath(QString()), QString());
    EXPECT_EQ(defaultMarkersFilePath("/data/run 1"), "/data/run 1/VSRNE_DefaultMarkers.txt");
}

TEST_F(MarkerSelectionWidgetTest, LoadSelectionReadsTheChosenFileAndMakesItTheDefault)
{
    loadChannels(4);
    UI_MarkerSelectionWidget panel(nullptr, 2);
    panel.populate(true);
    panel.show();
    QDir(dir.path()).mkdir("exports");
    const QString folder = dir.filePath("exports");
    FcsTestFile::writeBytes(QDir(folder).filePath("picked.txt").toStdString(), "0 1 0 1 1 1");
    FcsTestFile::writeBytes(QDir(folder).filePath("empty.txt").toStdString(), "");
    setKey("exportDefaultFilePath", folder);

    // Cancelled: nothing changes.
    whenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QTest::mouseClick(button(panel, "Load Selection"), Qt::LeftButton);
    EXPECT_EQ(panel.markerStates(), std::vector<bool>(4, true));

    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QStringList filters;
    QString shownFolder;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        mode = dialog->fileMode();
        filters = dialog->nameFilters();
        shownFolder = dialog->directory().absolutePath();
        // A field with this object name exists only in Qt's own dialog, so the ASSERT stops this
        // lambda if a native dialog appears instead.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr) << "not the Qt file dialog";
        QTest::keyClicks(name, "picked.txt");
        QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(button(panel, "Load Selection"), Qt::LeftButton);
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_EQ(filters, QStringList({"Text Files (*.txt)"}));
    EXPECT_EQ(shownFolder, QDir(folder).absolutePath());
    // Six states are read for four channels and all six are kept, and the store takes the same
    // list. Index 5 lies past the channels and is left out, and -1 appears because Sample is
    // checked, giving {-1, 1, 3}.
    EXPECT_EQ(panel.markerStates(), (std::vector<bool>{false, true, false, true, true, true}));
    EXPECT_EQ(DefaultStateStore::instance()->markerStates, panel.markerStates());
    EXPECT_EQ(panel.selectedMarkers(), (std::vector<int>{-1, 1, 3}));
    EXPECT_EQ(panel.findChildren<QCheckBox*>().size(), 5) << "rebuilt, old boxes gone";
    EXPECT_FALSE(box(panel, "P1")->isChecked());
    EXPECT_TRUE(box(panel, "P2")->isChecked());

    // An empty file empties the states: every channel starts checked again.
    whenModal<QFileDialog>([](QFileDialog* dialog) {
        chooseInFileDialog(dialog, "empty.txt");
    });
    QTest::mouseClick(button(panel, "Load Selection"), Qt::LeftButton);
    EXPECT_EQ(panel.markerStates(), std::vector<bool>(4, true));
    EXPECT_TRUE(DefaultStateStore::instance()->markerStates.empty());
}
