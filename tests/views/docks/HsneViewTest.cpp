// The level view of a hierarchical SNE on a real hierarchy: its scatterplot
// fills "Selection" with the events its landmarks stand for in the shown
// files, and its menu offers the zooms only above scale 0, asking for levels
// of the selection or of the cluster under the press.
#include "docks/UI_HsneWidget.h"

#include "render/PointRenderer.h"
#include "scatterplot/UI_ScatterplotWidget.h"

#include "analyses/MCV_HsneAnalysis.h"
#include "analyses/MCV_HsneAnalysisHierarchy.h"
#include "data/MCV_DataRegistry.h"
#include "data/MCV_DerivedDataClusters.h"
#include "data/MCV_DerivedDataExploration.h"
#include "data/MCV_DerivedDataPoints.h"
#include "support/IsolatedSettings.h"
#include "support/RecordingUiInterface.h"
#include "support/RegistryTestData.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>

namespace {

// Runs isolateSettings once during static initialisation, so it has run before any test in this
// file builds a registry or a view.
const bool settingsIsolated = isolateSettings();

/// Two files of three blobs each (the second file shifted), a hierarchy of
/// three scales over them and its overview run for a few iterations.
class LevelOnFiles
{
public:
    // Builds the data in a fixed order: a fresh registry wired to the recording interface, two FCS
    // files loaded into it, the hierarchy fed from the registry's points, and then the overview
    // level added and the hierarchy computed.
    LevelOnFiles()
    {
        registry = RegistryTestData::freshRegistry();
        registry->setUiInterface(&ui);
        // Seeding the generator with 5 makes both files hold the same values on every run, so the
        // cluster positions found later can be reproduced.
        std::mt19937 random(5);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        for (int f = 0; f < 2; ++f) {
            std::vector<float> values;
            for (int e = 0; e < 900; ++e)
                for (int m = 0; m < 3; ++m)
                    values.push_back(noise(random) + 20.0f * ((e % 3) == m) + 3.0f * f);
            // A return of 0 marks a successful load. The files f0.fcs and f1.fcs have 3 parameters
            // and 900 events each, 1800 in total, which the selection test counts.
            EXPECT_EQ(registry->loadFcsFile(RegistryTestData::writeFcs(
                          folder.path().toStdString(), "f" + std::to_string(f) + ".fcs", 3, values)),
                      0);
        }
        hierarchy.initialize(&ui, "H");
        // The hierarchy's input covers the events of both loaded files.
        hierarchy.setInputData(registry->createAllPointsData());
        // A fixed seed keeps the landmarks and their layout the same between runs.
        hierarchy.setSeed(3);
        // This exploration set named "H" is what hierarchy.exploration() returns in the merge
        // check, where the overview level's node is looked up.
        hierarchy.setExploration(registry->createExplorationData("H", true));
        // All three markers take part, so each of the three blobs can separate.
        for (int m = 0; m < 3; ++m)
            hierarchy.setMarkerActive(m, true);
        // The level name "H - Overview Level" returns as the parent name in the cluster zoom
        // signal and as the exploration node name looked up after the merge.
        overview.initialize(&ui, "H - Overview Level");
        // Only 30 iterations are run, which keeps each test short; no check here depends on a
        // converged layout.
        overview.setIterations(30);
        // The level must be added before computeHierarchy runs, so that the computation fills it.
        hierarchy.addLevel(&overview);
        // Standard output is captured and then discarded, so that the computation's printing stays
        // out of the test log.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(hierarchy.computeHierarchy());
        testing::internal::GetCapturedStdout();
    }
    // The destructor body runs before the members are destroyed, so the registry from
    // freshRegistry is dropped while the hierarchy and the overview still exist.
    ~LevelOnFiles() { RegistryTestData::dropRegistry(); }

    // Declared first, so the folder exists before the constructor writes files into it and is
    // removed only after every other member has been destroyed.
    QTemporaryDir folder;
    // Declared before hierarchy and overview, so it outlives both, and both were initialised with
    // its address.
    RecordingUiInterface ui;
    // Set in the constructor from freshRegistry; it is not owned here and is released through
    // dropRegistry.
    MCV_DataRegistry* registry = nullptr;
    MCV_HsneAnalysisHierarchy hierarchy;
    MCV_HsneAnalysis overview;
};

/// The entries of the next context menu; closes it with `choice` (empty: Escape).
void chooseInMenu(const QString& choice, QStringList* offered)
{
    // Must be armed before the click that opens the menu. After 50 ms it finds the active popup
    // menu, records every entry text in menu order, and picks `choice`.
    QTimer::singleShot(50, [choice, offered] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Being a fatal assertion inside a lambda, on failure it returns from the lambda only, so
        // the menu is left open and the test's later checks report the failure.
        ASSERT_NE(menu, nullptr);
        // Every entry is recorded, matching or not. When `choice` is empty no entry matches, so no
        // action becomes active.
        for (QAction* action : menu->actions()) {
            *offered << action->text();
            if (action->text() == choice)
                menu->setActiveAction(action);
        }
        // Return triggers the active entry that was set above. Escape closes the menu without
        // triggering anything.
        QTest::keyClick(menu, choice.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
    });
}

// Sends a press and a release with the same modifiers at one position through sendEvent, so both
// are handled before the call returns.
void leftClick(QWidget* widget, QPoint position, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent press(QEvent::MouseButtonPress, position, widget->mapToGlobal(position), Qt::LeftButton,
                      Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, position, widget->mapToGlobal(position), Qt::LeftButton,
                        Qt::NoButton, modifiers);
    QApplication::sendEvent(widget, &release);
}

// Sends a right-button press and then a release through sendEvent, so the plot handles them before
// the call returns; a menu the click opens is therefore met by a timer armed earlier.
void rightClick(QWidget* widget, QPoint position)
{
    QMouseEvent press(QEvent::MouseButtonPress, position, widget->mapToGlobal(position), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, position, widget->mapToGlobal(position), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

/// Per density cluster, the first position on a 5-pixel grid over the plot
/// whose pixel, found as the plot finds a click's (y from its own bottom edge,
/// times the pixel ratio), lies in it: the plot is smaller than its dock.
std::map<int, QPoint> clusterPositions(UI_ScatterplotWidget* plot)
{
    // Keyed by cluster index; emplace keeps the first position stored for a cluster, so later grid
    // hits on the same cluster are dropped.
    std::map<int, QPoint> positions;
    // The grid works in widget units and clusterAt works in device pixels. With ratio 2 in a
    // 300-high plot, the point (10, 20) is looked up at (20, 560).
    const float ratio = static_cast<float>(plot->devicePixelRatioF());
    // Rows run from the top, so each cluster keeps its topmost grid point, and within that row its
    // leftmost one.
    for (int y = 5; y < plot->height(); y += 5)
        for (int x = 5; x < plot->width(); x += 5) {
            const int cluster = plot->renderer()->clusterAt(static_cast<int>(x * ratio),
                                                            static_cast<int>((plot->height() - y) * ratio));
            // A negative index means the pixel lies in no cluster, and such points are skipped.
            if (cluster >= 0)
                positions.emplace(cluster, QPoint(x, y));
        }
    // The std::map is ordered by cluster index, so begin() is the lowest cluster found and
    // std::next(begin()) the next one.
    return positions;
}

} // namespace

TEST(HsneViewTest, SelectionsAreTheRepresentedEventsOfTheShownFiles)
{
    LevelOnFiles data;
    // The test counts events that landmarks stand for, so it requires the overview to sit above
    // scale 0.
    ASSERT_GT(data.overview.scale(), 0);
    UI_HsneWidget view(nullptr, &data.overview);
    // The plot is given the vector's address, so setting files[1] later changes what it reads once
    // sampleSelectionUpdated is called.
    std::vector<bool> files{true, true};
    // Six colour bytes, all 40, handed to the plot together with the file flags.
    std::vector<unsigned char> colors(6, 40);
    view.scatterplot()->setSampleSources(&files, &colors);
    view.resize(300, 300);
    view.show();
    // Waits until the window is exposed, so the plot has its final size and takes key input.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The computation is attached only after the view is shown and exposed.
    view.initComputation(&data.overview);
    // The registry's shared selection set; the key presses below write into it.
    MCV_DerivedDataPoints* selection = data.registry->selectionData();

    // Every landmark: every event once.
    QTest::keyClick(view.scatterplot(), Qt::Key_A, Qt::ControlModifier);
    // Gathering (sample, event) pairs in a set exposes duplicates. Both sizes equal 1800 only if
    // each of the 1800 events appears exactly once.
    std::set<std::pair<int, int>> events;
    for (const MCV_PointIndex& p : selection->points())
        events.insert({p.sampleIndex, p.eventIndex});
    // 1800 = 2 files of 900 events each.
    EXPECT_EQ(selection->points().size(), 1800u);
    EXPECT_EQ(events.size(), 1800u);

    // The second file hidden: only the first file's events.
    files[1] = false;
    // The flag change is seen only after this call; without it the plot would still include the
    // second file.
    view.scatterplot()->sampleSelectionUpdated();
    QTest::keyClick(view.scatterplot(), Qt::Key_A, Qt::ControlModifier);
    // 900 is exactly one file, and the check below shows it is file 0.
    EXPECT_EQ(selection->points().size(), 900u);
    EXPECT_TRUE(std::all_of(selection->points().begin(), selection->points().end(),
                            [](const MCV_PointIndex& p) { return p.sampleIndex == 0; }));

    // Nothing selected: the set is emptied and announced; the flags follow the registry.
    data.ui.clear();
    QTest::keyClick(view.scatterplot(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(selection->points().empty());
    // At least one notification must name the selection set; more than one is allowed.
    EXPECT_GE(data.ui.count("dataRefreshedSignal", selection), 1);
    // Writes the set directly to one landmark's event and then hands the refresh to the view, the
    // way a notification would.
    selection->setPoints(std::vector<MCV_PointIndex>{data.overview.landmarkPoints()[0]}, false);
    view.dataRefreshed(selection);
    // Exactly one flag holds 0x7fff, and it is landmark 0's.
    EXPECT_EQ(std::count(view.selectionFlags().begin(), view.selectionFlags().end(), 0x7fff), 1);
    EXPECT_EQ(view.selectionFlags()[0], 0x7fff);
}

TEST(HsneViewTest, TheMenuZoomsAboveTheFirstScaleOnly)
{
    LevelOnFiles data;
    UI_HsneWidget view(nullptr, &data.overview);
    view.resize(300, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.initComputation(&data.overview);
    UI_ScatterplotWidget* plot = view.scatterplot();
    std::vector<std::vector<unsigned>> selectionLevels;
    // Collects each landmark list sent for a selection zoom and checks that the parent level and
    // the hierarchy are the test's own.
    QObject::connect(&view, &UI_HsneWidget::newHsneLevelTriggered,
                     [&](MCV_HsneAnalysis* parent, MCV_HsneAnalysisHierarchy* owner, std::vector<unsigned>* list) {
                         EXPECT_EQ(parent, &data.overview);
                         EXPECT_EQ(owner, &data.hierarchy);
                         selectionLevels.push_back(*list);
                     });
    QStringList clusterLevels;
    // Flattens each cluster zoom request into five strings: the name, the cluster set, the index,
    // the parent level and the marker.
    QObject::connect(&view, &UI_HsneWidget::newHSNELevelTriggeredFromCluster,
                     [&](MCV_DerivedDataExploration*, const QString& name, const QString& set, int index,
                         const QString& parent, int marker) {
                         clusterLevels << name << set << QString::number(index) << parent << QString::number(marker);
                     });

    // Nothing selected, no clusters: no menu.
    rightClick(plot, QPoint(150, 150));
    EXPECT_FALSE(plot->isContextMenuOpen());

    // Ctrl+A selects every landmark, which makes "Zoom into Selection" available.
    QTest::keyClick(plot, Qt::Key_A, Qt::ControlModifier);
    QStringList offered;
    // Armed before the click, as chooseInMenu requires.
    chooseInMenu("Zoom into Selection", &offered);
    rightClick(plot, QPoint(150, 150));
    // Before clustering, the selection zoom is the only entry offered.
    EXPECT_EQ(offered, QStringList{"Zoom into Selection"});
    ASSERT_EQ(selectionLevels.size(), 1u);
    // The list holds every landmark index, 0 to pointCount - 1; for 4 landmarks it is {0, 1, 2,
    // 3}. The emitted list must equal selectionToLandmarks of that full list.
    std::vector<unsigned> all(static_cast<size_t>(data.overview.pointCount()));
    for (size_t k = 0; k < all.size(); ++k)
        all[k] = static_cast<unsigned>(k);
    EXPECT_EQ(selectionLevels[0], data.overview.selectionToLandmarks(all));

    // Clusters: the one under a landmark's pixel can be zoomed into.
    plot->cluster();
    PointRenderer* renderer = plot->renderer();
    // A non-empty cluster set name shows that clustering produced a set, which the registry lookup
    // below needs.
    ASSERT_FALSE(renderer->saveClusters().empty());
    const std::map<int, QPoint> clusterPixels = clusterPositions(plot);
    // At least two clusters must be reachable on the grid, because the merge step needs two
    // distinct positions.
    ASSERT_GE(clusterPixels.size(), 2u);
    // The lowest-indexed cluster that was found; both the zoom and the merge menu are opened here.
    const QPoint onCluster = clusterPixels.begin()->second;
    offered.clear();
    chooseInMenu("Zoom into Cluster", &offered);
    rightClick(plot, onCluster);
    // With clusters present, and a press over one, three entries appear in this order.
    EXPECT_EQ(offered, (QStringList{"Zoom into Selection", "Zoom into Cluster", "Save Clusters"}));
    // Five strings mean exactly one cluster zoom request was sent.
    ASSERT_EQ(clusterLevels.size(), 5);
    const QString set = QString::fromStdString(renderer->saveClusters());
    // The index travels as text, and it must be the cluster whose pixel was pressed.
    const int index = clusterLevels[2].toInt();
    EXPECT_EQ(index, clusterPixels.begin()->first);
    MCV_DerivedDataClusters* clusters = data.registry->createClustersData(set.toStdString(), true);
    // The level name is the set name followed by the cluster's name; the parent is the overview
    // level and the marker is -1.
    EXPECT_EQ(clusterLevels, (QStringList{set + QString::fromStdString(clusters->clusterName(index)), set,
                                          QString::number(index), "H - Overview Level", "-1"}));

    // Two clusters merged: the level's node in the exploration holds the clusters that are left.
    const int before = clusters->clusterCount();
    // A plain click followed by a Shift click leaves both clusters selected, which the count of 2
    // confirms.
    leftClick(plot, clusterPixels.begin()->second);
    leftClick(plot, std::next(clusterPixels.begin())->second, Qt::ShiftModifier);
    ASSERT_EQ(renderer->countSelectedClusters(), 2);
    offered.clear();
    chooseInMenu("Merge Clusters", &offered);
    // The menu is opened over the first of the two selected clusters.
    rightClick(plot, onCluster);
    EXPECT_TRUE(offered.contains("Merge Clusters"));
    // Two clusters merged into one lower the count by exactly one.
    ASSERT_EQ(clusters->clusterCount(), before - 1);
    MCV_DerivedDataExploration* exploration = data.hierarchy.exploration();
    ASSERT_NE(exploration, nullptr);
    // Counts the exploration nodes whose parent is the overview level's node; it must equal the
    // clusters left after the merge.
    const int overviewNode = exploration->nodeIndex("H - Overview Level");
    int children = 0;
    for (const ExplorationNode& node : exploration->nodes())
        children += node.parent == overviewNode;
    EXPECT_EQ(children, before - 1);
}

TEST(HsneViewTest, AtTheFirstScaleTheMenuOffersNoZoom)
{
    LevelOnFiles data;
    // A scale 0 level built on the computed hierarchy, named separately from the overview.
    MCV_HsneAnalysis first;
    first.initialize(&data.ui, "H - Scale 0");
    first.setScale(0);
    first.setHierarchy(data.hierarchy.hierarchy());
    ASSERT_EQ(first.scale(), 0);
    UI_HsneWidget view(nullptr, &first);
    view.resize(300, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.initComputation(&first);
    UI_ScatterplotWidget* plot = view.scatterplot();

    // A selection alone gives no menu; clusters give only "Save Clusters".
    QTest::keyClick(plot, Qt::Key_A, Qt::ControlModifier);
    // At scale 0 a selection alone offers nothing, so no menu opens.
    rightClick(plot, QPoint(150, 150));
    EXPECT_FALSE(plot->isContextMenuOpen());
    // Clustering makes "Save Clusters" the only possible entry.
    plot->cluster();
    ASSERT_FALSE(plot->renderer()->saveClusters().empty());
    QStringList offered;
    // An empty choice closes the menu with Escape, so only the offered entries are recorded and
    // nothing is triggered.
    chooseInMenu(QString(), &offered);
    rightClick(plot, QPoint(150, 150));
    // No zoom entry appears at scale 0, even though clusters exist.
    EXPECT_EQ(offered, QStringList{"Save Clusters"});
}
