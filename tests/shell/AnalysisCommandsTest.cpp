// "New A-tSNE Analysis" and "New Spade Analysis", the further "Scatterplot
// View" and "Spade View" with their analysis chooser, and removing analyses:
// names, channels, docks, tabs and lists.
#include "MainWindow.h"
#include "UI_AnalysisSelectionDialog.h"
#include "UI_Interface.h"

#include "analyses/MCV_SpadeAnalysis.h"
#include "analyses/MCV_TsneAnalysis.h"
#include "analysis_settings/UI_SpadeSettingsWidget.h"
#include "analysis_settings/UI_TsneSettingsWidget.h"
#include "data/FcsHeader.h"
#include "data/MCV_DataRegistry.h"
#include "data/MCV_DerivedDataClusters.h"
#include "data/MCV_DerivedDataPoints.h"
#include "docks/UI_SpadeWidget.h"
#include "docks/UI_TsneWidget.h"
#include "framework/UI_DockableContainerWidget.h"
#include "support/DebugLines.h"
#include "support/IsolatedSettings.h"
#include "support/MainWindowDriver.h"
#include "support/PageUnderTest.h"
#include "support/RegistryTestData.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

namespace {

// Evaluated once during static initialisation, before any test runs; SetUp asserts it so that no
// test runs on settings that were not isolated.
const bool settingsIsolated = isolateSettings();

// Each test starts a fresh session in its own temporary directory, writes one three-channel file
// there and opens it through the file dialog, so every analysis starts from "All Points" of that
// file.
class AnalysisCommandsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settingsIsolated);
        ASSERT_TRUE(dir.isValid());
        startFreshSession(dir.path());
        std::vector<float> values;
        // 60 × 3 values fill 60 events of the 3 channels passed to writeFcs below; i % 11 cycles
        // them through 0..10, so the channels vary.
        for (int i = 0; i < 60 * 3; ++i)
            values.push_back(static_cast<float>(i % 11));
        RegistryTestData::writeFcs(dir.path().toStdString(), "a.fcs", 3, values);
        window.show();
        openFilesThroughDialog(window, "a.fcs");
    }
    // Dropping the registry after each test keeps this test's samples and derived sets out of the
    // next test's session.
    void TearDown() override { RegistryTestData::dropRegistry(); }

    /// "New A-tSNE Analysis" answered with `answer` (null: the proposal);
    /// returns the proposed name.
    QString newTsne(const QString& answer = QString())
    {
        // answerNamePrompt records the proposed name when the prompt opens. trigger() returns only
        // after the prompt is answered, so `proposed` is filled by the time it is returned. A null
        // answer takes the proposal, while the empty answer in the first test cancels.
        QString proposed;
        answerNamePrompt(answer, &proposed);
        window.findChild<QAction*>("actionNewTsneAnalysis")->trigger();
        return proposed;
    }
    /// "New Spade Analysis" through its menu command, with the proposed name;
    /// returns that name.
    QString newSpade()
    {
        QString proposed;
        answerNamePrompt(QString(), &proposed);
        window.findChild<QAction*>("actionNewSpadeAnalysis")->trigger();
        return proposed;
    }
    /// Titles of the window's visible t-SNE views.
    QStringList viewTitles() const
    {
        QStringList titles;
        // findChildren also returns docks of deleted analyses that are hidden but not yet freed.
        // Filtering on isVisible drops them, as the deletion test relies on before the deferred
        // deletes run.
        for (UI_TsneWidget* view : window.findChildren<UI_TsneWidget*>())
            if (view->isVisible())
                titles << view->windowTitle();
        return titles;
    }
    QStringList tabTitles() const
    {
        QStringList titles;
        // The container may have no tab widget yet; the list is then empty. Tab texts come back as
        // stored, so a '&' in a name reads as "&&".
        if (auto* tabs = window.findChild<UI_DockableContainerWidget*>()->findChild<QTabWidget*>())
            for (int t = 0; t < tabs->count(); ++t)
                titles << tabs->tabText(t);
        return titles;
    }
    MCV_Analysis* analysisNamed(const QString& name) const
    {
        // Views detached from a deleted analysis keep their title but return null. They are
        // skipped, so only a live analysis is found; the first match wins, and the result is null
        // when none matches.
        for (UI_TsneWidget* view : window.findChildren<UI_TsneWidget*>())
            if (view->windowTitle() == name && view->analysis())
                return view->analysis();
        return nullptr;
    }
    /// Runs a view command; any dialog it opens is recorded and cancelled.
    int runWithoutChooser(const char* action)
    {
        // The 10 ms timer only fires while trigger() spins a nested event loop for a modal dialog.
        // Each dialog found is counted and rejected, so the trigger cannot block. A result of 0
        // means no dialog opened.
        int choosers = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++choosers;
                dialog->reject();
            }
        });
        poll.start(10);
        window.findChild<QAction*>(action)->trigger();
        return choosers;
    }

    // Members are destroyed in reverse order, so the window goes before the temporary directory
    // holding the opened file is removed.
    QTemporaryDir dir;
    MainWindow window;
};

} // namespace

TEST_F(AnalysisCommandsTest, NewAnalysesGetUniqueNamesTheirChannelsOnceADockAndATab)
{
    QString label;
    whenModal<QInputDialog>(
        [&](QInputDialog* prompt) {
            label = prompt->labelText();
            EXPECT_EQ(prompt->parentWidget(), nullptr);
            EXPECT_EQ(prompt->textEchoMode(), QLineEdit::Normal);
            EXPECT_EQ(prompt->textValue(), "A-tSNE Analysis");
            prompt->accept();
        },
        "Analysis Name");
    {
        DebugLines debug;
        window.findChild<QAction*>("actionNewTsneAnalysis")->trigger();
        EXPECT_EQ(DebugLines::matching("Adding Channel"),
                  "Adding Channel \"VSRNE_TsneX\".|Adding Channel \"VSRNE_TsneY\".");
    }
    EXPECT_EQ(label, "Please name the new A-tSNE Analysis.\n Please use unique names to identify your analysis in the system.");
    const FcsHeader* header = MCV_DataRegistry::instance()->mergedHeader();
    // 3 file channels plus the two t-SNE channels give 5, so the last one is at index 4.
    ASSERT_EQ(header->parameterCount(), 5u);
    EXPECT_EQ(header->parameterName(4), "VSRNE_TsneY");

    // The analysis takes every channel as a marker and "All Points" as input.
    MCV_Analysis* first = analysisNamed("A-tSNE Analysis");
    ASSERT_NE(first, nullptr);
    // The two new t-SNE channels are markers too, so the indices run 0..4.
    EXPECT_EQ(first->activeMarkerIndices(), (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_NE(first->inputData(), nullptr);
    EXPECT_EQ(first->inputData()->name(), "All Points");
    auto* dock = window.findChild<UI_TsneWidget*>();
    EXPECT_EQ(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);

    {
        DebugLines debug;
        EXPECT_EQ(newTsne(), "A-tSNE Analysis 1");
        // The second analysis reuses the first one's channels, so no channel is added and the
        // count stays at 5.
        EXPECT_EQ(DebugLines::matching("Adding Channel"), "");
    }
    EXPECT_EQ(MCV_DataRegistry::instance()->parameterCount(), 5);

    // Answering the taken name "A-tSNE Analysis" still creates the third analysis; viewTitles
    // below shows it under "A-tSNE Analysis 2", the proposal. Because 2 is then taken, the next
    // proposal is 3.
    EXPECT_EQ(newTsne("A-tSNE Analysis"), "A-tSNE Analysis 2") << "the proposal skips taken names";
    // The markup-like answer is kept verbatim as the view title, while the tab shows it with the
    // ampersand doubled.
    EXPECT_EQ(newTsne("x&y </b>\"/"), "A-tSNE Analysis 3");
    EXPECT_EQ(newTsne(""), "A-tSNE Analysis 3") << "cancelled: nothing was made";
    EXPECT_EQ(viewTitles(), QStringList({"A-tSNE Analysis", "A-tSNE Analysis 1", "A-tSNE Analysis 2", "x&y </b>\"/"}));
    EXPECT_EQ(tabTitles(),
              QStringList({"A-tSNE Analysis", "A-tSNE Analysis 1", "A-tSNE Analysis 2", "x&&y </b>\"/"}));
    // One settings panel per created analysis: four, the cancelled one adding none.
    EXPECT_EQ(window.findChildren<UI_TsneSettingsWidget*>().size(), 4);
}

TEST_F(AnalysisCommandsTest, TheWheelScrollsTheSettingsPanelAndChangesOnlyAFocusedValue)
{
    newSpade();
    // A 260 px high window is too short for the SPADE panel, so its scroll area gets a range to
    // scroll.
    window.resize(900, 260);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* panel = window.findChild<UI_SpadeSettingsWidget*>();
    QScrollBar* scrollBar = panel->findChild<QScrollArea*>()->verticalScrollBar();
    QDoubleSpinBox* keep = nullptr;
    // Keeps the last spin box whose tooltip matches, null if none.
    for (QDoubleSpinBox* box : panel->findChildren<QDoubleSpinBox*>())
        keep = box->toolTip().startsWith("Target number of points") ? box : keep;
    // A notch up over "Target Events %" as the window system sends it: to the widget under the cursor.
    auto wheelUp = [&] {
        const QPoint global = keep->mapToGlobal(keep->rect().center());
        QWidget* under = window.childAt(window.mapFromGlobal(global));
        // An angle delta of 120 is one wheel notch up.
        QWheelEvent wheel(under->mapFromGlobal(global), global, QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Marked spontaneous so widgets treat it like input from the window system rather than a
        // synthesised event.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(under, &wheel);
    };
    // Starting at the bottom gives an upward notch room to scroll.
    scrollBar->setValue(scrollBar->maximum());
    wheelUp();
    // Unfocused, the box ignores the wheel: the analysis keeps 10 and the event scrolls the panel
    // instead.
    EXPECT_FLOAT_EQ(static_cast<MCV_SpadeAnalysis*>(panel->analysis())->keepPercentage(), 10.0f);
    EXPECT_LT(scrollBar->value(), scrollBar->maximum()) << "the panel scrolled";
    scrollBar->setValue(scrollBar->maximum());
    // A click focuses the box. The next notch then steps it 10 → 11 and the panel stays at its
    // maximum.
    QTest::mouseClick(keep, Qt::LeftButton, Qt::NoModifier, keep->rect().center());
    wheelUp();
    EXPECT_DOUBLE_EQ(keep->value(), 11.0);
    EXPECT_EQ(scrollBar->value(), scrollBar->maximum());
}

TEST_F(AnalysisCommandsTest, ScatterplotViewChoosesAmongTheTsneAnalysesInListOrder)
{
    auto* spade = new MCV_SpadeAnalysis;
    // Added directly with no name prompt, so the chooser logic must skip non-t-SNE analyses.
    spade->initialize(nullptr, "S");
    window.addAnalysis(spade);
    EXPECT_EQ(runWithoutChooser("actionScatterplotView"), 0);
    EXPECT_TRUE(viewTitles().isEmpty()) << "no A-tSNE analysis: no view";

    newTsne("A");
    EXPECT_EQ(runWithoutChooser("actionScatterplotView"), 0) << "one analysis: no chooser";
    // With one analysis, its existing dock and the new view both carry its title, hence two "A".
    EXPECT_EQ(viewTitles(), QStringList({"A", "A"}));

    newTsne("B");
    QStringList rows;
    whenModal<UI_AnalysisSelectionDialog>([&](UI_AnalysisSelectionDialog* chooser) {
        EXPECT_EQ(chooser->windowTitle(), "Select Analysis");
        EXPECT_EQ(chooser->parentWidget(), &window);
        auto* list = chooser->findChild<QListView*>();
        for (int r = 0; r < list->model()->rowCount(); ++r)
            rows << list->model()->index(r, 0).data().toString();
        // The chooser starts on row 0. Selecting row 1 picks "B", the list being in creation
        // order.
        EXPECT_EQ(chooser->selectedIndexes(), 0);
        list->setCurrentIndex(list->model()->index(1, 0));
        chooser->accept();
    });
    window.findChild<QAction*>("actionScatterplotView")->trigger();
    EXPECT_EQ(rows, QStringList({"A", "B"}));
    EXPECT_EQ(viewTitles(), QStringList({"A", "A", "B", "B"}));

    whenModal<UI_AnalysisSelectionDialog>([](UI_AnalysisSelectionDialog* chooser) { chooser->reject(); });
    window.findChild<QAction*>("actionScatterplotView")->trigger();
    EXPECT_EQ(viewTitles().size(), 4) << "cancelled: no view";
    // Views share their analysis's panel, so there is still one panel per analysis: two.
    EXPECT_EQ(window.findChildren<UI_TsneSettingsWidget*>().size(), 2) << "views add no settings panel";
}

TEST_F(AnalysisCommandsTest, ADeletedAnalysisTakesEveryDockOfItsTitleAndItsTab)
{
    newTsne("A");
    newTsne("B");
    QList<UI_TsneWidget*> docksOfA;
    // Accepting without a change takes row 0, "A", giving A a second dock.
    whenModal<UI_AnalysisSelectionDialog>([](UI_AnalysisSelectionDialog* chooser) { chooser->accept(); });
    window.scatterPlotViewTriggered();
    for (UI_TsneWidget* view : window.findChildren<UI_TsneWidget*>())
        if (view->windowTitle() == "A")
            docksOfA << view;
    ASSERT_EQ(docksOfA.size(), 2);
    UI_TsneSettingsWidget* panelOfA = nullptr;
    for (UI_TsneSettingsWidget* panel : window.findChildren<UI_TsneSettingsWidget*>())
        if (panel->analysis() == docksOfA[0]->analysis())
            panelOfA = panel;
    ASSERT_NE(panelOfA, nullptr);
    // QPointers become null when their widgets are freed, which lets the test tell detachment from
    // deletion.
    QPointer<UI_TsneWidget> first(docksOfA[0]), second(docksOfA[1]);
    QPointer<UI_TsneSettingsWidget> panel(panelOfA);

    // Not running: the analysis goes inside its request.
    first->analysis()->requestDeletion();
    // The name is released during the call itself, before any event is processed.
    EXPECT_EQ(window.makeUniqueAnalysisName("A"), "A");
    // Detached at once, freed when the event loop is back.
    ASSERT_TRUE(first && second && panel);
    EXPECT_EQ(first->analysis(), nullptr);
    EXPECT_EQ(second->analysis(), nullptr);
    EXPECT_EQ(panel->analysis(), nullptr);
    EXPECT_FALSE(first->isVisible() || second->isVisible() || panel->isVisible());
    EXPECT_EQ(viewTitles(), QStringList({"B"}));
    EXPECT_EQ(tabTitles(), QStringList({"B"}));
    // Flushing DeferredDelete events stands in for returning to the event loop, which frees the
    // hidden docks and panel.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first || second || panel);

    // The name is free again and the channels are reused.
    newTsne();
    EXPECT_EQ(tabTitles(), QStringList({"B", "A-tSNE Analysis"}));
}

TEST_F(AnalysisCommandsTest, RemovalAsksTheNamedTsneAnalysesToGoAndLeavesOthers)
{
    newTsne("A");
    newTsne("B");
    newTsne("C");
    auto* spade = new MCV_SpadeAnalysis;
    spade->initialize(nullptr, "S");
    window.addAnalysis(spade);
    auto* notifications = dynamic_cast<UI_Interface*>(analysisNamed("A")->uiInterface());
    ASSERT_NE(notifications, nullptr);

    // A null list and an empty list both remove nothing; all three views stay.
    notifications->analysesRemovedSignal(nullptr);
    std::vector<std::string> none;
    notifications->analysesRemovedSignal(&none);
    EXPECT_EQ(viewTitles().size(), 3);

    // Each of A and C goes inside its own request, changing the list meanwhile.
    std::vector<std::string> names{"C", "S", "A", "unknown"};
    // Of the four names, only the t-SNE analyses C and A go. "S" is a SPADE analysis and "unknown"
    // matches nothing; each is passed over.
    notifications->analysesRemovedSignal(&names);
    EXPECT_EQ(viewTitles(), QStringList({"B"}));
    EXPECT_EQ(tabTitles(), QStringList({"B"}));
    // "S" is still taken, so the proposal gets the suffix " 1".
    EXPECT_EQ(window.makeUniqueAnalysisName("S"), "S 1") << "SPADE is left alone";
    // The caller's list keeps its four entries even though analyses were removed while it was
    // walked.
    EXPECT_EQ(names.size(), 4u);
}

TEST_F(AnalysisCommandsTest, SpadeFromThePostLoadDialogThroughItsPanelToMasterAndSlaveTrees)
{
    // "Start SPADE" after a load: the name prompt, the analysis, its master
    // view on the right and its settings tab.
    PageUnderTest masterPage;
    // A null answer accepts the proposed "Spade Analysis".
    answerNamePrompt(QString());
    openFilesThroughDialog(window, "a.fcs", "Start SPADE");
    ASSERT_TRUE(masterPage.waitForLoad(60000));
    auto* master = window.findChild<UI_SpadeWidget*>();
    ASSERT_NE(master, nullptr);
    EXPECT_FALSE(master->isSlave());
    EXPECT_EQ(master->windowTitle(), "Spade Analysis");
    EXPECT_EQ(window.dockWidgetArea(master), Qt::RightDockWidgetArea);
    EXPECT_EQ(tabTitles(), QStringList({"Spade Analysis"}));
    ASSERT_NE(master->analysis(), nullptr);
    EXPECT_EQ(master->analysis()->inputData()->name(), "All Points");

    // The panel drives the analysis; its button computes the tree the page draws.
    auto* panel = window.findChild<UI_SpadeSettingsWidget*>();
    ASSERT_NE(panel, nullptr);
    // A target of 100 points and 4 nodes keeps the tree computation small.
    for (QDoubleSpinBox* box : panel->findChildren<QDoubleSpinBox*>())
        if (box->toolTip().startsWith("Target number of points"))
            box->setValue(100);
    for (QSpinBox* box : panel->findChildren<QSpinBox*>())
        if (box->toolTip() == "Target number of nodes in the SPADE tree.")
            box->setValue(4);
    QPushButton* compute = panel->findChild<QPushButton*>();
    testing::internal::CaptureStdout();
    QTest::mousePress(compute, Qt::LeftButton);
    testing::internal::GetCapturedStdout();
    QTest::mouseRelease(compute, Qt::LeftButton);
    // The clusters set carries the analysis name. The page is waited on until its graph has that
    // set's cluster count.
    MCV_DerivedDataClusters* tree = MCV_DataRegistry::instance()->createClustersData("Spade Analysis", true);
    ASSERT_GT(tree->clusterCount(), 1);
    ASSERT_TRUE(masterPage.waitFor(QString("graph !== null && graph.nodes.length === %1").arg(tree->clusterCount()), 30000));
    // Fixing the tree before the bubble keeps the node positions that the later layout comparison
    // reads.
    masterPage.evaluate("document.getElementById('fixTreeSwitch').click(); layoutTicked();");

    // A bubble publishes its points set, which the other panels are offered.
    newTsne("T");
    masterPage.evaluate("graph.nodes[0].selected = true; createBubble('B');");
    // Only node 0 is selected, so the bubble holds exactly cluster 0's points.
    EXPECT_EQ(MCV_DataRegistry::instance()->createPointsData("B", true)->points().size(),
              static_cast<std::size_t>(tree->clusterSize(0)));
    ASSERT_NE(analysisNamed("T"), nullptr);
    EXPECT_EQ(analysisNamed("T")->inputData()->name(), "B");

    // "Spade View" on the only SPADE analysis: a slave at the master's
    // positions, which follows the master at a highlight change.
    PageUnderTest slavePage;
    // Only one SPADE analysis exists, so no chooser opens.
    EXPECT_EQ(runWithoutChooser("actionSpadeView"), 0);
    ASSERT_TRUE(slavePage.waitForLoad(60000));
    const QString layout = "JSON.stringify(graph.nodes.map(function (n) { return [n.x, n.y]; }))";
    ASSERT_TRUE(slavePage.waitFor(QString("graph !== null && graph.nodes.length === %1").arg(tree->clusterCount()), 30000));
    EXPECT_EQ(slavePage.evaluate(layout), masterPage.evaluate(layout));
    // Shifting each node by its index changes the master's layout. The highlight below must make
    // the slave match it again.
    masterPage.evaluate("graph.nodes.forEach(function (n) { n.x += n.index; }); layoutTicked();");
    masterPage.evaluate("nodeEntered.call(d3.select('g.node').node(), graph.nodes[0])");
    EXPECT_EQ(tree->highlightedCluster(), 0);
    EXPECT_EQ(slavePage.evaluate(layout), masterPage.evaluate(layout));

    // A second analysis through the menu command; "Spade View" now asks.
    EXPECT_EQ(newSpade(), "Spade Analysis 1");
    QStringList rows;
    whenModal<UI_AnalysisSelectionDialog>([&](UI_AnalysisSelectionDialog* chooser) {
        auto* list = chooser->findChild<QListView*>();
        for (int r = 0; r < list->model()->rowCount(); ++r)
            rows << list->model()->index(r, 0).data().toString();
        // Row 1 picks the second analysis, so each analysis ends with one slave.
        list->setCurrentIndex(list->model()->index(1, 0));
        chooser->accept();
    });
    PageUnderTest secondSlavePage;
    window.findChild<QAction*>("actionSpadeView")->trigger();
    ASSERT_TRUE(secondSlavePage.waitForLoad(60000));
    EXPECT_EQ(rows, QStringList({"Spade Analysis", "Spade Analysis 1"}));
    QStringList slaves;
    for (UI_SpadeWidget* view : window.findChildren<UI_SpadeWidget*>())
        if (view->isSlave())
            slaves << view->windowTitle();
    slaves.sort();
    EXPECT_EQ(slaves, QStringList({"Spade Analysis", "Spade Analysis 1"}));

    // The analysis goes with both its views and its tab; the other stays.
    QPointer<UI_SpadeWidget> masterView(master);
    // Deleting the first analysis takes its master and its slave. The two views left both carry
    // "Spade Analysis 1": its master and its slave.
    master->analysis()->requestDeletion();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(masterView);
    QStringList left;
    for (UI_SpadeWidget* view : window.findChildren<UI_SpadeWidget*>())
        left << view->windowTitle();
    EXPECT_EQ(left, QStringList({"Spade Analysis 1", "Spade Analysis 1"}));
    // T's tab stays ahead of the remaining SPADE tab; the deleted analysis's tab is gone.
    EXPECT_EQ(tabTitles(), QStringList({"T", "Spade Analysis 1"}));
}
