// The SPADE view with its real pages from the bundle, on a real SPADE run
// over files with hostile marker names: drawing, real mouse and key input,
// bubbles, saves, master and slave, and files reopened during the layout.
#include "docks/UI_SpadeWidget.h"

#include "analyses/MCV_SpadeAnalysis.h"
#include "analyses/MCV_TemplateAnalysis.h"
#include "data/FcsReader.h"
#include "data/MCV_DataRegistry.h"
#include "data/MCV_DerivedDataClusters.h"
#include "data/MCV_DerivedDataPoints.h"
#include "support/HostileMarkerFiles.h"
#include "support/IsolatedSettings.h"
#include "support/ModalDialogDriver.h"
#include "support/PageUnderTest.h"
#include "support/RegistryTestData.h"
#include "support/SilentUiInterface.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>

namespace {

// Runs isolateSettings at static initialisation; SetUp asserts on its result before any view is
// built.
const bool settingsIsolated = isolateSettings();

// Orders events by sample and then by event. Both sides of each comparison are sorted with it, so
// the tests never rely on the order a set keeps.
bool byEvent(const MCV_PointIndex& a, const MCV_PointIndex& b)
{
    return std::make_pair(a.sampleIndex, a.eventIndex) < std::make_pair(b.sampleIndex, b.eventIndex);
}

/// The notifications the main window routes to SPADE views: every view
/// follows data, selection and highlight; slaves also take positions on a
/// highlight change.
class ViewWiring : public SilentUiInterface
{
public:
    // QPointer entries become null when their view is destroyed, and each() skips them.
    std::vector<QPointer<UI_SpadeWidget>> views;

    void dataRefreshedSignal(void* data) override { each([data](UI_SpadeWidget* v) { v->dataRefreshed(data); }); }
    void selectionRefreshedSignal(void* data) override
    {
        each([data](UI_SpadeWidget* v) { v->selectionRefreshed(data); });
    }
    void highlightRefreshedSignal(void* data) override
    {
        // Every view takes the highlight. Only slaves also take positions, which is how a slave
        // follows the master's layout in the slave test.
        each([data](UI_SpadeWidget* v) {
            v->highlightRefreshed(data);
            if (v->isSlave())
                v->spadePositionsRefreshed(data);
        });
    }

private:
    template <class F>
    void each(F f)
    {
        // Iterates over a copy, so a callback that changes `views` cannot invalidate the loop.
        const auto copy = views;
        for (const QPointer<UI_SpadeWidget>& view : copy)
            if (view)
                f(view);
    }
};

/// Corners [x0, y0, x1, y1] of a rectangle drag that starts on the background
/// and holds the centre of node %1 and no other; empty when none is found.
const char* const kRectangleAround = R"((function (i) {
    var n = graph.nodes[i], cx = screenX(n), cy = screenY(n), r = n.radius + 6;
    var directions = [[1, 1], [-1, 1], [1, -1], [-1, -1]];
    for (var k = 0; k < 4; ++k) {
        var s = [Math.round(cx + directions[k][0] * r), Math.round(cy + directions[k][1] * r)];
        var e = [Math.round(cx - directions[k][0] * 2), Math.round(cy - directions[k][1] * 2)];
        var start = document.elementFromPoint(s[0], s[1]);
        if (!start || start.id !== 'background')
            continue;
        var x0 = Math.min(s[0], e[0]), x1 = Math.max(s[0], e[0]), y0 = Math.min(s[1], e[1]), y1 = Math.max(s[1], e[1]);
        var others = graph.nodes.some(function (m) {
            var x = screenX(m), y = screenY(m);
            return m !== n && x >= x0 && x < x1 && y >= y0 && y < y1;
        });
        if (!others)
            return s.concat(e);
    }
    return [];
})(%1))";

class SpadeViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settingsIsolated);
        // The registry must exist before the analysis is initialised with the same wiring.
        open();
        m_analysis = std::make_unique<MCV_SpadeAnalysis>();
        // The name holds quotes and markup; test 831 expects the save dialog to propose "SPADE
        // _tree_ _b_.svg" from it.
        m_analysis->initialize(&m_wiring, "SPADE \"tree\" <b>");
        // Keeping 100% of events means the clusters' members cover all 150 events.
        m_analysis->setKeepPercentage(100.0f);
        // Six clusters, which is why the tests wait for graph.nodes.length === 6.
        m_analysis->setTargetClusterCount(6);
    }
    void TearDown() override
    {
        // Views are destroyed before the analysis they were built with, and both before the
        // registry is dropped.
        m_views.clear();
        m_analysis.reset();
        RegistryTestData::dropRegistry();
    }

    /// A new registry with two generated files, as opening files makes it.
    void open()
    {
        // Also called mid-test in test 904, where it replaces the registry while the view is still
        // open.
        MCV_DataRegistry* registry = RegistryTestData::freshRegistry();
        registry->setUiInterface(&m_wiring);
        const std::string folder = m_dir.path().toStdString();
        // 90 events here plus 60 in b.fcs make the 150 events that the select-all and "All Points"
        // checks count.
        ASSERT_EQ(registry->loadFcsFile(HostileMarkerFiles::write(folder, "a.fcs", 90, 3, 1)), 0);
        ASSERT_EQ(registry->loadFcsFile(HostileMarkerFiles::write(folder, "b.fcs", 60, 3, 5)), 0);
        // Creates the "All Points" set over both files.
        registry->createAllPointsData();
    }
    void compute()
    {
        // Captures the tree computation's standard output and discards it.
        testing::internal::CaptureStdout();
        m_analysis->computeSpadeTree();
        testing::internal::GetCapturedStdout();
    }
    // Takes the first clusters set in the registry as the shown tree; every test here has at most
    // one.
    MCV_DerivedDataClusters* shown() { return MCV_DataRegistry::instance()->clustersDataList().front(); }

    /// A view of the analysis in a floating dock of 900 by 700, its page loaded.
    UI_SpadeWidget* makeView(bool slave, MCV_Analysis* analysis = nullptr)
    {
        // m_pages and m_views grow together, so page(i) belongs to the i-th view made.
        m_pages.push_back(std::make_unique<PageUnderTest>());
        auto view = std::make_unique<UI_SpadeWidget>(&m_window, analysis ? analysis : m_analysis.get(), slave);
        view->setFloating(true);
        view->resize(900, 700);
        view->show();
        // Waits up to 60 s for the page to load, because the view's page is loaded from the
        // bundle.
        EXPECT_TRUE(m_pages.back()->waitForLoad(60000));
        // Once wired, the view receives data, selection and highlight notifications through
        // m_wiring.
        m_wiring.views.push_back(view.get());
        m_views.push_back(std::move(view));
        return m_views.back().get();
    }
    PageUnderTest& page(int i = 0) { return *m_pages[static_cast<std::size_t>(i)]; }

    /// Turns "Fix Tree" on, so nodes stay put, and reports the positions once.
    void freeze(PageUnderTest& master)
    {
        // The page's graph and simulation must exist before the switch is clicked.
        ASSERT_TRUE(master.waitFor("graph !== null && simulation !== null", 30000));
        // Clicks the page's own switch, so fixTree is set by the page's own handler.
        master.evaluate("document.getElementById('fixTreeSwitch').click()");
        ASSERT_TRUE(master.evaluate("fixTree").toBool());
        // Reports the frozen positions once, so the slave view and the stored node positions have
        // them.
        master.evaluate("layoutTicked()");
    }
    /// A point of the background with room for a menu right of and below it.
    QPoint backgroundPoint(PageUnderTest& p)
    {
        // Scans x from 100 to 590 and y from 150 to 440 in steps of 10 and takes the first point
        // whose element is the background; it returns (0, 0) if none is found.
        const QVariantList xy = p.evaluate("(function () { for (var y = 150; y < 450; y += 10)"
                                           " for (var x = 100; x < 600; x += 10) {"
                                           " var e = document.elementFromPoint(x, y);"
                                           " if (e && e.id === 'background') return [x, y]; } return [0, 0]; })()")
                                    .toList();
        return QPoint(xy[0].toInt(), xy[1].toInt());
    }
    QPoint nodeCentre(PageUnderTest& p, int node)
    {
        const QVariantList xy =
            p.evaluate(QString("[screenX(graph.nodes[%1]), screenY(graph.nodes[%1])]").arg(node)).toList();
        return QPoint(qRound(xy[0].toDouble()), qRound(xy[1].toDouble()));
    }
    /// A right click as the window system delivers it: press, context menu, release.
    void rightClick(PageUnderTest& p, QPoint point)
    {
        // Moving first gives the page the hover state that a real pointer would have at the click.
        p.move(point);
        const QPoint global = p.view()->mapToGlobal(point);
        QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(p.view(), &press);
        // The context menu event comes between the press and the release, as the window system
        // sends it.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, point, global);
        QApplication::sendEvent(p.view(), &menu);
        QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(p.view(), &release);
        // Lets the page handle the queued events before the test looks for the menu.
        QApplication::processEvents();
    }
    /// A point on a glyph of the first bubble label (its box's centre may lie
    /// off the curved text).
    QPoint labelPoint(PageUnderTest& p)
    {
        p.settle();
        // Tries every pixel of the label's box until the element under it belongs to the label,
        // because curved text leaves much of the box empty.
        const QVariantList xy = p.evaluate("(function () { var label = document.querySelector('.bubbleLabel');"
                                           " var box = label.getBoundingClientRect();"
                                           " for (var y = Math.ceil(box.top); y < box.bottom; ++y)"
                                           " for (var x = Math.ceil(box.left); x < box.right; ++x)"
                                           " if (label.contains(document.elementFromPoint(x, y))) return [x, y];"
                                           " return [0, 0]; })()")
                                    .toList();
        return QPoint(xy[0].toInt(), xy[1].toInt());
    }
    /// Clicks the entry of the open context menu with that title.
    void chooseMenuEntry(PageUnderTest& p, const QString& title)
    {
        // Finds the entry's zero-based position among the menu items, or -1 if the title is
        // missing.
        const int index = p.evaluate(QString("Array.prototype.map.call(document.querySelectorAll("
                                             "'.d3-context-menu li'), function (li) { return li.textContent; })"
                                             ".indexOf(%1)")
                                         .arg(PageUnderTest::jsString(title)))
                              .toInt();
        // On failure, the message shows the menu's whole text, so a renamed entry is easy to spot.
        ASSERT_GE(index, 0) << "no entry " << title.toStdString() << " in "
                            << p.evaluate("document.querySelector('.d3-context-menu').textContent")
                                   .toString()
                                   .toStdString();
        // nth-child counts from 1, hence index + 1.
        p.click(QString(".d3-context-menu li:nth-child(%1)").arg(index + 1));
    }
    /// The events of the clusters, sorted.
    std::vector<MCV_PointIndex> eventsOf(const std::vector<int>& clusters)
    {
        std::vector<MCV_PointIndex> events;
        // Concatenates the member events of each listed cluster and sorts them with byEvent, so
        // the result compares equal to a sorted selection.
        for (int c : clusters)
            events.insert(events.end(), shown()->members()[static_cast<std::size_t>(c)].begin(),
                          shown()->members()[static_cast<std::size_t>(c)].end());
        std::sort(events.begin(), events.end(), byEvent);
        return events;
    }
    static std::vector<MCV_PointIndex> sorted(std::vector<MCV_PointIndex> events)
    {
        std::sort(events.begin(), events.end(), byEvent);
        return events;
    }
    std::vector<MCV_PointIndex> selection() { return sorted(MCV_DataRegistry::instance()->selectionData()->points()); }
    /// The events of an FCS file, one row of values each.
    static std::vector<std::vector<float>> readRows(const QString& path)
    {
        // Only the file name is set; the reader fills the event and parameter counts.
        FcsHeader header;
        header.setFileName(path.toStdString());
        float* block = nullptr;
        std::vector<std::vector<float>> rows;
        // A return of 0 means the file was read; the block is allocated by the reader and freed
        // here.
        EXPECT_EQ(FcsReader().read(&block, header), 0) << path.toStdString();
        // The null check keeps a failed read from yielding any rows.
        for (int e = 0; block && e < header.eventCount(); ++e)
            rows.emplace_back(block + e * header.parameterCount(), block + (e + 1) * header.parameterCount());
        // Freed with delete[], matching the array the reader allocated.
        delete[] block;
        return rows;
    }
    /// The loaded files' rows of the events.
    static std::vector<std::vector<float>> sourceRows(const std::vector<MCV_PointIndex>& events)
    {
        MCV_DataRegistry* registry = MCV_DataRegistry::instance();
        std::vector<std::vector<float>> rows;
        for (const MCV_PointIndex& p : events) {
            // The same row layout as a file block: event e of a sample starts at e *
            // parameterCount.
            const float* row = registry->sampleData(p.sampleIndex) + p.eventIndex * registry->parameterCount();
            rows.emplace_back(row, row + registry->parameterCount());
        }
        return rows;
    }
    /// Answers the next save dialog with the path.
    static void saveAs(const QString& path)
    {
        // Must be called before the action that opens the dialog, because it answers the next
        // modal file dialog when it appears.
        whenModal<QFileDialog>([path](QFileDialog* dialog) {
            // Types the path into the dialog's line edit named fileNameEdit and accepts the
            // dialog, as a user would.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
            static_cast<QDialog*>(dialog)->accept();
        });
    }

    // Declared first, so the folder outlives every file written during a test.
    QTemporaryDir m_dir;
    ViewWiring m_wiring;
    QMainWindow m_window;
    std::unique_ptr<MCV_SpadeAnalysis> m_analysis;
    std::vector<std::unique_ptr<PageUnderTest>> m_pages;
    // Destroyed in TearDown before m_analysis is reset.
    std::vector<std::unique_ptr<UI_SpadeWidget>> m_views;
};

} // namespace

TEST_F(SpadeViewTest, DrawsTheTreeWithCoreColoursAndNamesAsText)
{
    // A master view, not a slave.
    makeView(false);
    // The master page shows a tree once an announcement of its set arrives.
    EXPECT_EQ(page().evaluate("document.querySelectorAll('g.node').length").toInt(), 0);
    // Before compute the page has no nodes; the tree appears only once the analysis announces its
    // set.
    compute();
    ASSERT_TRUE(page().waitFor("graph !== null && graph.nodes.length === 6", 30000));
    freeze(page());
    MCV_DerivedDataClusters* clusters = shown();
    // Each drawn node group matches one cluster of the shown set.
    EXPECT_EQ(page().evaluate("document.querySelectorAll('g.node').length").toInt(), clusters->clusterCount());
    ASSERT_EQ(page().evaluate("document.querySelectorAll('line.link').length").toInt(),
              static_cast<int>(clusters->links().size()));

    // One line per link, ending at its nodes' centres.
    for (std::size_t l = 0; l < clusters->links().size(); ++l) {
        // Reads the four end coordinates of the l-th line in document order, matching the l-th
        // link.
        const QVariantList ends =
            page().evaluate(QString("(function () { var line = document.querySelectorAll('line.link')[%1];"
                                    " return ['x1', 'y1', 'x2', 'y2'].map(function (a) {"
                                    " return Number(line.getAttribute(a)); }); })()")
                                .arg(l))
                .toList();
        const QPoint source = nodeCentre(page(), clusters->links()[l].source);
        const QPoint target = nodeCentre(page(), clusters->links()[l].target);
        // A tolerance of 0.6 px allows for rounding between the line's coordinates and the rounded
        // node centres.
        EXPECT_NEAR(ends[0].toDouble(), source.x(), 0.6);
        EXPECT_NEAR(ends[1].toDouble(), source.y(), 0.6);
        EXPECT_NEAR(ends[2].toDouble(), target.x(), 0.6);
        EXPECT_NEAR(ends[3].toDouble(), target.y(), 0.6);
    }

    // Left half: marker 0, right half: marker 3, each Viridis over the
    // marker's range of medians; the drawn pixels agree.
    page().evaluate("var select = document.getElementById('rightMarkerSelect'); select.value = '3';"
                    " select.dispatchEvent(new Event('change'));");
    // The image is grabbed after the right marker is switched to 3, so both halves show their
    // final colours.
    const QImage image = page().view()->grab().toImage();
    for (int half = 0; half < 2; ++half) {
        const int marker = half == 0 ? 0 : 3;
        // Finds the lowest and highest median of the marker over all clusters.
        float low = 1e30f, high = -1e30f;
        for (int c = 0; c < clusters->clusterCount(); ++c) {
            low = std::min(low, clusters->clusterMedians(c)[marker]);
            high = std::max(high, clusters->clusterMedians(c)[marker]);
        }
        for (int c = 0; c < clusters->clusterCount(); ++c) {
            // Maps a median onto 0 to 1 across that range; medians 2, 5 and 8 give t = 0, 0.5 and
            // 1.
            const double t = (clusters->clusterMedians(c)[marker] - low) / (high - low);
            // Seventeen significant digits pass the double to the page without rounding, so the
            // page's own interpolation yields the exact expected string.
            const QString expected = page().evaluate(QString("d3.interpolateViridis(%1)").arg(t, 0, 'g', 17)).toString();
            const QString fill = page().evaluate(QString("d3.selectAll('g.node').filter(function (n) {"
                                                         " return n.index === %1; }).select('path.%2').attr('fill')")
                                                     .arg(c)
                                                     .arg(half == 0 ? "left" : "right"))
                                     .toString();
            EXPECT_EQ(fill, expected) << c << " " << half;
            const double radius = page().evaluate(QString("graph.nodes[%1].radius").arg(c)).toDouble();
            // Samples half a radius left of the centre for the left half and half a radius right
            // of it for the right half.
            const QPoint pixel = nodeCentre(page(), c) + QPoint(qRound((half == 0 ? -0.5 : 0.5) * radius), 0);
            const QColor drawn = image.pixelColor(pixel);
            // The drawn pixel may differ from the fill by at most 12 in summed channel difference.
            const QColor wanted(expected);
            // Another node may lie on top; most must show their own colour.
            EXPECT_LE(std::abs(drawn.red() - wanted.red()) + std::abs(drawn.green() - wanted.green())
                          + std::abs(drawn.blue() - wanted.blue()),
                      12)
                << c << " " << half << " " << drawn.name().toStdString() << " " << expected.toStdString();
        }
    }

    // Marker names arrive as text, none as markup.
    const QStringList options = page().evaluate("Array.prototype.map.call(document.querySelectorAll("
                                                "'#leftMarkerSelect option'), function (o) { return o.textContent; })")
                                    .toStringList();
    QStringList names;
    for (const std::string& name : HostileMarkerFiles::markerNames())
        names << QString::fromStdString(name);
    // The option texts equal the raw marker names, which shows the names were set as text.
    EXPECT_EQ(options, names);
    // No img element exists, so no name was parsed as markup.
    EXPECT_EQ(page().evaluate("document.querySelectorAll('img').length").toInt(), 0);
    EXPECT_FALSE(page().evaluate("window.injected === 1").toBool());
    // The page logged that it received its data set.
    EXPECT_TRUE(page().messages().contains("js_debug: Data set."));
}

TEST_F(SpadeViewTest, EmptyOneNodeAndMergedTreesDrawCleanly)
{
    UI_SpadeWidget* view = makeView(false);
    compute();
    ASSERT_TRUE(page().waitFor("graph !== null && graph.nodes.length === 6", 30000));

    // Merged clusters keep their remapped links; every line joins two nodes.
    shown()->mergeClusters({1, 4});
    ASSERT_TRUE(page().waitFor("graph.nodes.length === 5", 30000));
    // After the merge, the number of drawn lines still equals the number of links.
    EXPECT_EQ(page().evaluate("document.querySelectorAll('line.link').length").toInt(),
              static_cast<int>(shown()->links().size()));

    // A tree with no nodes draws no node groups.
    emit view->qt_setData("{\"nodes\":[\n]}");
    EXPECT_EQ(page().evaluate("document.querySelectorAll('g.node').length").toInt(), 0);
    // One node and a link to node 3, which does not exist; the test expects that node alone and no
    // line.
    emit view->qt_setData("{\"nodes\":[{\"name\":\"1\", \"size\":0, \"expression\":[1], \"stddev\":[0]}],"
                          "\"links\":[{\"source\":0, \"target\":3, \"value\":1}], \"names\":[\"m\"]}");
    EXPECT_EQ(page().evaluate("document.querySelectorAll('g.node').length").toInt(), 1);
    EXPECT_EQ(page().evaluate("document.querySelectorAll('line.link').length").toInt(), 0);
    // Runs the page's select, bubble dialog and ring functions on the one-node tree.
    page().evaluate("selectAll(true); openBubbleDialog(); drawRings(); toggleRing(graph.nodes[0]);");
    page().settle();
    // A dock smaller than the margins: the page lays the tree out in a square of side 0.
    view->resize(120, 90);
    // In a dock this small the page's geometry side becomes 0.
    ASSERT_TRUE(page().waitFor("geometry.side === 0", 30000));
    page().settle();
}

TEST_F(SpadeViewTest, MouseAndKeysSelectHighlightAndDrag)
{
    UI_SpadeWidget* view = makeView(false);
    compute();
    freeze(page());
    const QPoint node0 = nodeCentre(page(), 0);
    const QPoint node2 = nodeCentre(page(), 2);

    // Hovering a node makes it the set's highlighted cluster; moving onto empty space at (5, 300)
    // clears it to -1.
    page().move(node0);
    EXPECT_EQ(shown()->highlightedCluster(), 0);
    page().move(QPoint(5, 300));
    EXPECT_EQ(shown()->highlightedCluster(), -1);

    // A plain click selects exactly the events of node 0.
    page().press(node0);
    page().release(node0);
    EXPECT_EQ(selection(), eventsOf({0}));
    // Shift adds node 2 to the selection instead of replacing it.
    page().press(node2, Qt::ShiftModifier);
    page().release(node2, Qt::ShiftModifier);
    EXPECT_EQ(selection(), eventsOf({0, 2}));

    // Rectangles from the background: around node 2 alone, then with Shift
    // around node 0 (added) and node 2 again (inverted).
    for (const auto& [node, shift, expected] : {std::make_tuple(2, false, std::vector<int>{2}),
                                               std::make_tuple(0, true, std::vector<int>{0, 2}),
                                               std::make_tuple(2, true, std::vector<int>{0})}) {
        // Corners of a drag that starts on the background and encloses this node's centre only; an
        // empty list fails the size check.
        const QVariantList corners = page().evaluate(QString(kRectangleAround).arg(node)).toList();
        ASSERT_EQ(corners.size(), 4) << node;
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
        const QPoint from(corners[0].toInt(), corners[1].toInt());
        const QPoint to(corners[2].toInt(), corners[3].toInt());
        // Move, press, a midway move, a final move and a release, all with the same modifiers,
        // make a drag rather than a click.
        page().move(from, modifiers);
        page().press(from, modifiers);
        page().move((from + to) / 2, modifiers);
        page().move(to, modifiers);
        page().release(to, modifiers);
        EXPECT_EQ(selection(), eventsOf(expected)) << node;
    }
    // The selection rectangle is hidden again after the drag.
    EXPECT_EQ(page().evaluate("document.getElementById('selectionRect').style.display").toString(), "none");

    // Focus is needed so the key clicks reach the web view.
    view->webView()->setFocus();
    QTest::keyClick(view->webView(), Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selects all 150 events of both files.
    EXPECT_EQ(selection().size(), 150u);
    QTest::keyClick(view->webView(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(selection().empty());
    // An empty report with nothing selected before changes nothing.
    MCV_DataRegistry::instance()->selectionData()->setPoints({{0, 1}}, false);
    QTest::keyClick(view->webView(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(selection().size(), 1u);

    // With the tree free again, dragging node 0 (selected by the press)
    // moves and pins it alone.
    page().evaluate("document.getElementById('fixTreeSwitch').click()");
    // The tree is free again, so dragging can move nodes.
    ASSERT_FALSE(page().evaluate("fixTree").toBool());
    // The layout has come to rest, so the press lands on the node and the
    // pin's move is the pointer's, give or take the little motion the drag
    // itself restarts.
    page().evaluate("for (var i = 0; i < 700; ++i) simulation.tick(); simulation.stop(); layoutTicked();");
    // Records node 0's layout position and the layout distances that 40 and 24 pixels stand for.
    const QVariantList before = page().evaluate("[graph.nodes[0].x, graph.nodes[0].y,"
                                                " layoutDelta(xScale, 40), layoutDelta(yScale, 24)]")
                                    .toList();
    const QPoint start = nodeCentre(page(), 0);
    page().move(start);
    page().press(start);
    // Four moves of (10, 6) bring the pointer to the release point at (40, 24).
    for (int step = 1; step <= 4; ++step)
        page().move(start + QPoint(10, 6) * step);
    page().release(start + QPoint(40, 24));
    EXPECT_EQ(selection(), eventsOf({0}));
    // Only node 0 is pinned, with an fx set; every other node stays unpinned.
    EXPECT_TRUE(page().evaluate("graph.nodes.every(function (n) { return n.index === 0"
                                " ? n.fixed && n.fx !== null : !n.fixed && n.fx === null; })")
                    .toBool());
    // The pinned move must be within 30% of the layout distance of the pointer's move.
    EXPECT_NEAR(page().evaluate("graph.nodes[0].fx").toDouble() - before[0].toDouble(), before[2].toDouble(),
                0.3 * before[2].toDouble());
    EXPECT_NEAR(page().evaluate("graph.nodes[0].fy").toDouble() - before[1].toDouble(), before[3].toDouble(),
                0.3 * before[3].toDouble());
    EXPECT_EQ(page().evaluate("d3.selectAll('g.node.fixed').size()").toInt(), 1);
}

TEST_F(SpadeViewTest, BubblesThroughMenuAndDialogHoldTheirEventsAndFollowChanges)
{
    UI_SpadeWidget* view = makeView(false);
    compute();
    freeze(page());
    // The name mixes markup, quotes, a non-ASCII letter, a no-break space and a dash. The checks
    // below expect it unchanged as text, with no img element and window.injected never set to 2.
    const QString hostile = QString::fromUtf8("</b><img src=x onerror=window.injected=2> \"é\" \u00a0–");
    // Clicks node 1, then Shift-clicks node 3; the comma joins press and release into one loop
    // statement.
    for (int node : {1, 3})
        page().press(nodeCentre(page(), node), node == 3 ? Qt::ShiftModifier : Qt::NoModifier),
            page().release(nodeCentre(page(), node), node == 3 ? Qt::ShiftModifier : Qt::NoModifier);
    rightClick(page(), nodeCentre(page(), 3));
    chooseMenuEntry(page(), "Create Bubble ...");
    ASSERT_TRUE(page().waitFor("bubbleDialogIsOpen()", 30000));
    // The save button stays disabled until a name has been typed.
    EXPECT_TRUE(page().evaluate("document.getElementById('saveBubble').disabled").toBool());
    page().type("#bubbleName", hostile);
    // After typing, the dialog must be closed.
    ASSERT_FALSE(page().evaluate("bubbleDialogIsOpen()").toBool());
    // The view reports the exact name as the bubble's set name, unchanged.
    ASSERT_EQ(view->bubbleSetName(hostile), hostile);
    MCV_DerivedDataPoints* bubble = MCV_DataRegistry::instance()->createPointsData(hostile.toStdString(), true);
    // The new set holds the events of nodes 1 and 3.
    EXPECT_EQ(sorted(bubble->points()), eventsOf({1, 3}));
    // The selection was cleared and reported.
    EXPECT_TRUE(selection().empty());
    // The label shows the name as text.
    EXPECT_EQ(page().evaluate("d3.select('.bubbleLabel textPath').text()").toString(), hostile);
    EXPECT_EQ(page().evaluate("document.querySelectorAll('img').length").toInt(), 0);

    // Nothing selected: node 0 joins through its menu; the set follows.
    rightClick(page(), nodeCentre(page(), 0));
    // With nothing selected, the third menu entry offers to add the pressed node to the bubble.
    EXPECT_EQ(page().evaluate("document.querySelector('.d3-context-menu li:nth-child(3)').textContent").toString(),
              "Add Node to " + hostile);
    chooseMenuEntry(page(), "Add Node to " + hostile);
    // The set gains node 0's events, and removing node 1 below takes its events out again.
    EXPECT_EQ(sorted(bubble->points()), eventsOf({0, 1, 3}));
    rightClick(page(), nodeCentre(page(), 1));
    chooseMenuEntry(page(), "Remove Node from " + hostile);
    EXPECT_EQ(sorted(bubble->points()), eventsOf({0, 3}));
    EXPECT_FALSE(page().evaluate("window.injected === 2").toBool());

    // A bubble called "All Points" leaves that set whole.
    page().evaluate("graph.nodes[5].selected = true; openBubbleDialog();"
                    " document.getElementById('bubbleName').value = 'All Points'; saveBubble();");
    // "All Points" keeps all 150 events; the bubble's set gets the suffixed name "All Points-1"
    // instead.
    EXPECT_EQ(MCV_DataRegistry::instance()->createPointsData("All Points", true)->points().size(), 150u);
    EXPECT_EQ(view->bubbleSetName("All Points"), "All Points-1");
    EXPECT_EQ(sorted(MCV_DataRegistry::instance()->createPointsData("All Points-1", true)->points()), eventsOf({5}));

    // "Save Bubble ..." through the label's menu and the real dialog.
    const QString folder = m_dir.filePath("out");
    // Creates the output folder, because the save dialog is given paths inside it.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int separate = 0; separate < 2; ++separate) {
        // The answer is armed before the menu entry that opens the file dialog.
        saveAs(folder + "/saved" + QString::number(separate));
        rightClick(page(), labelPoint(page()));
        chooseMenuEntry(page(), separate ? "Save Bubble to Separate Files ..." : "Save Bubble ...");
        // With separate files, each file's events go to the chosen name plus a suffix; the wait
        // checks "-b", and both "-a" and "-b" are read below.
        const QString written = folder + (separate ? "/saved1-b.fcs" : "/saved0.fcs");
        // Waits up to 30 s for the file to appear.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(written); }, 30000)) << written.toStdString();
    }
    const std::vector<MCV_PointIndex> members = bubble->points();
    // The single file holds the bubble's rows in the set's member order.
    EXPECT_EQ(readRows(folder + "/saved0.fcs"), sourceRows(members));
    // Each separate file holds only the rows of its own sample, in member order.
    for (int sample = 0; sample < 2; ++sample) {
        std::vector<MCV_PointIndex> ofSample;
        for (const MCV_PointIndex& p : members)
            if (p.sampleIndex == sample)
                ofSample.push_back(p);
        EXPECT_EQ(readRows(folder + "/saved1-" + (sample == 0 ? "a" : "b") + ".fcs"), sourceRows(ofSample));
    }
}

TEST_F(SpadeViewTest, SlaveFollowsTheMasterAndIgnoresPositionsOfAnotherLength)
{
    makeView(false);
    compute();
    freeze(page());
    // The slave is created after the master has frozen and reported its positions.
    UI_SpadeWidget* slave = makeView(true);
    ASSERT_TRUE(page(1).waitFor("graph !== null && graph.nodes.length === 6", 30000));
    // Positions reported before the slave existed arrived with its data.
    auto positions = [this](int p) {
        return page(p).evaluate("graph.nodes.map(function (n) { return [screenX(n), screenY(n)]; })").toList();
    };
    // Both pages place every node at the same screen point.
    EXPECT_EQ(positions(1), positions(0));

    // The master moves on; a report and a highlight change bring the slave along.
    page().evaluate("graph.nodes.forEach(function (n) { n.x += 3 * n.index; n.y -= n.index; }); layoutTicked();");
    // Hovering node 4 changes the highlight; ViewWiring then sends the slave the new positions.
    page().move(nodeCentre(page(), 4));
    EXPECT_EQ(shown()->highlightedCluster(), 4);
    EXPECT_EQ(positions(1), positions(0));
    // The slave's graph is visible.
    EXPECT_EQ(page(1).evaluate("d3.select('#graph').style('visibility')").toString(), "visible");

    const QVariantList before = positions(1);
    // A list of the wrong length and text that is not JSON both leave the slave's positions
    // unchanged.
    emit slave->qt_setPositions("[{\"px\":1,\"py\":2}]");
    emit slave->qt_setPositions("not json");
    EXPECT_EQ(positions(1), before);

    // A bubble on the slave reports no selection, a label click does.
    page(1).evaluate("graph.nodes[2].selected = true; createBubble('S');");
    // A bubble made on the slave still gets its set name.
    EXPECT_EQ(slave->bubbleSetName("S"), "S");
    // Clicking the bubble's label selects its events, here node 2's.
    page(1).click(".bubbleLabel");
    EXPECT_EQ(selection(), eventsOf({2}));
}

TEST_F(SpadeViewTest, SavedSvgIsAStandAloneDocumentWithTheNodeColours)
{
    makeView(false);
    compute();
    freeze(page());
    // A bubble's label links to its hull.
    page().evaluate("graph.nodes[2].selected = true; createBubble('B');");
    // The path typed into the save dialog below.
    const QString path = m_dir.filePath("tree.svg");
    QString proposed;
    // Records the proposed name before replacing it with the path.
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        proposed = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    // The menu is opened on the background, where "Save Image ..." is offered.
    rightClick(page(), backgroundPoint(page()));
    chooseMenuEntry(page(), "Save Image ...");
    // Each quote and angle bracket of the analysis name becomes an underscore and spaces stay:
    // "SPADE \"tree\" <b>" gives "SPADE _tree_ _b_", plus ".svg".
    EXPECT_EQ(proposed, "SPADE _tree_ _b_.svg");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the saved file as XML and counts namespace declarations, style elements and node
    // groups.
    QXmlStreamReader reader(&file);
    int nodes = 0, namespaces = 0, styles = 0;
    QStringList sizes, labelLinks;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        // Exactly two namespace declarations across all elements, and a single style element.
        namespaces += reader.namespaceDeclarations().size();
        styles += reader.name() == QLatin1String("style");
        if (reader.name() == QLatin1String("textPath"))
            labelLinks << reader.attributes().value("http://www.w3.org/1999/xlink", "href").toString();
        if (reader.attributes().value("class") == QLatin1String("node"))
            ++nodes;
        if (reader.attributes().value("class") == QLatin1String("nodeSize"))
            sizes << reader.readElementText();
    }
    // The whole file must parse as XML.
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(namespaces, 2);
    EXPECT_EQ(styles, 1);
    EXPECT_EQ(nodes, shown()->clusterCount());
    EXPECT_EQ(labelLinks, QStringList{"#" + page().evaluate("d3.select('path.bubbleHull').attr('id')").toString()});
    // Qt's SVG renderer also accepts the file.
    EXPECT_TRUE(QSvgRenderer(path).isValid());
    QStringList expectedSizes;
    for (int c = 0; c < shown()->clusterCount(); ++c)
        expectedSizes << QString::number(shown()->clusterSize(c));
    // Both lists are sorted, since the order of node elements in the file is not relied on.
    sizes.sort();
    expectedSizes.sort();
    EXPECT_EQ(sizes, expectedSizes);

    // rsvg-convert draws it with the nodes' colours.
    const QString png = m_dir.filePath("tree.png");
    // rsvg-convert must exit with 0 and write the PNG.
    ASSERT_EQ(QProcess::execute("rsvg-convert", {"-o", png, path}), 0);
    const QImage image(png);
    const QPoint centre = nodeCentre(page(), 0);
    const double radius = page().evaluate("graph.nodes[0].radius").toDouble();
    const QColor wanted(page().evaluate("d3.select('g.node path.left').attr('fill')").toString());
    // Half a radius left of node 0's centre, where its left fill should be drawn.
    const QColor drawn = image.pixelColor(centre - QPoint(qRound(radius / 2), 0));
    EXPECT_LE(std::abs(drawn.red() - wanted.red()) + std::abs(drawn.green() - wanted.green())
                  + std::abs(drawn.blue() - wanted.blue()),
              12)
        << drawn.name().toStdString() << " " << wanted.name().toStdString();
}

TEST_F(SpadeViewTest, TheImageIsNotWrittenUnderAnotherImageTypesSuffix)
{
    UI_SpadeWidget* view = makeView(false);
    // The save dialog will be answered with a name ending in .png.
    saveAs(m_dir.filePath("tree.png"));
    // Accepts a message box titled "Not Saved" if one appears; *warned tells whether it did.
    const auto warned = whenModal<QMessageBox>([](QMessageBox* box) { box->accept(); }, "Not Saved");
    // Calls the save slot directly with a minimal SVG.
    view->js_saveSVG("<svg></svg>");
    EXPECT_TRUE(*warned);
    // No file was written under that name.
    EXPECT_FALSE(QFile::exists(m_dir.filePath("tree.png")));
}

TEST_F(SpadeViewTest, FilesReopenedDuringTheLayoutReachOnlyTheNewSet)
{
    UI_SpadeWidget* view = makeView(false);
    compute();
    ASSERT_TRUE(page().waitFor("graph !== null && graph.nodes.length === 6", 30000));
    // Reopens the files, which replaces the registry while the view still shows the old tree.
    open();
    // The next report finds the reopened files' set of that name (empty
    // until the analysis runs again) and sends its tree to the page.
    ASSERT_TRUE(page().waitFor("graph.nodes.length === 0", 30000));
    // Running the analysis again fills the new set, and the page returns to 6 nodes.
    compute();
    ASSERT_TRUE(page().waitFor("graph.nodes.length === 6", 30000));
    MCV_DerivedDataClusters* fresh = shown();
    // The view now shows the new set, not the one from before the reopen.
    EXPECT_EQ(view->shownData(), fresh);
    // Waits up to 5 s until the new set has node positions.
    ASSERT_TRUE(QTest::qWaitFor([fresh] { return !fresh->nodePositions().empty(); }, 5000));
    page().press(nodeCentre(page(), 1));
    page().release(nodeCentre(page(), 1));
    // A click on node 1 selects its events in the new registry.
    EXPECT_EQ(selection(), eventsOf({1}));
}

TEST_F(SpadeViewTest, ABubbleOnATemplateTreeMakesNoSet)
{
    MCV_TemplateAnalysis templates;
    testing::internal::CaptureStdout();
    // Three template rows of five values each; classify must succeed before a view is made.
    templates.initialize(&m_wiring, "Templates", {{0, 0, 0, 0, 0}, {10, 10, 10, 10, 10}, {20, 0, 10, 20, 0}});
    ASSERT_TRUE(templates.classify());
    testing::internal::GetCapturedStdout();
    // A slave view of the template analysis.
    UI_SpadeWidget* view = makeView(true, &templates);
    // The template tree shows 4 nodes.
    ASSERT_TRUE(page().waitFor("graph !== null && graph.nodes.length === 4", 30000));
    // The number of point sets before the bubble is made, to show none is added.
    const size_t sets = MCV_DataRegistry::instance()->pointsDataList().size();
    page().evaluate("graph.nodes[1].selected = true; createBubble('T');");
    EXPECT_EQ(MCV_DataRegistry::instance()->pointsDataList().size(), sets);
    // The view reports an empty set name for the bubble.
    EXPECT_EQ(view->bubbleSetName("T"), "");
    // The views are destroyed here, while the local template analysis they were built with still
    // exists.
    m_wiring.views.clear();
    m_views.clear();
}

TEST_F(SpadeViewTest, EveryBubbleShowsItsWholeLabelAndSavesThroughIt)
{
    // Nine clusters, so that at least eight nodes exist, the smallest plus seven others.
    m_analysis->setTargetClusterCount(9);
    makeView(false);
    compute();
    freeze(page());
    ASSERT_GE(page().evaluate("graph.nodes.length").toInt(), 8);
    // The smallest node alone, and seven nodes of the others.
    const QVariantList bySize = page().evaluate("graph.nodes.slice().sort(function (a, b) { return a.radius - b.radius; })"
                                                ".map(function (node) { return node.index; })")
                                    .toList();
    std::vector<int> seven;
    // Positions 1 to 7 of the nodes sorted by radius, ascending; position 0 is the smallest node.
    for (int i = 1; i <= 7; ++i)
        seven.push_back(bySize[i].toInt());
    const std::vector<std::pair<QString, std::vector<int>>> bubbles = {{"Small bubble", {bySize[0].toInt()}},
                                                                       {"Seven nodes", seven}};
    for (const auto& [name, nodes] : bubbles) {
        for (int node : nodes)
            page().evaluate(QString("graph.nodes[%1].selected = true;").arg(node));
        page().evaluate(QString("createBubble(%1)").arg(PageUnderTest::jsString(name)));
    }
    // Settles the page, so the label layout is final before characters are hit-tested.
    page().settle();

    for (const auto& [name, nodes] : bubbles) {
        // Every character lies where the pointer finds it.
        const QVariantList shown =
            page().evaluate(QString("(function (name) { var label = d3.selectAll('.bubbleLabel')"
                                    ".filter(function (bubble) { return bubble === name; }).node();"
                                    " var shown = 0, first = [0, 0];"
                                    " for (var i = 0; i < label.getNumberOfChars(); ++i) {"
                                    " var box = label.getExtentOfChar(i);"
                                    " var x = Math.round(box.x + box.width / 2), y = Math.round(box.y + box.height / 2);"
                                    " if (label.contains(document.elementFromPoint(x, y))) {"
                                    " if (shown++ === 0) first = [x, y]; } }"
                                    " return [shown, first[0], first[1]]; })(%1)")
                                .arg(PageUnderTest::jsString(name)))
                .toList();
        // Every character of the name must be found under the pointer at its centre.
        ASSERT_EQ(shown[0].toInt(), name.size()) << name.toStdString();

        const QString path = m_dir.filePath(name + ".fcs");
        // The answer is armed before the right click that leads to the file dialog.
        saveAs(path);
        // The menu is opened on the first character found, which lies on the label's text.
        rightClick(page(), QPoint(shown[1].toInt(), shown[2].toInt()));
        chooseMenuEntry(page(), "Save Bubble ...");
        const std::vector<MCV_PointIndex> members =
            MCV_DataRegistry::instance()->createPointsData(name.toStdString(), true)->points();
        // The bubble's set holds the events of the nodes it was made from.
        EXPECT_EQ(sorted(members), eventsOf(nodes));
        // The saved file holds the set's rows in member order.
        EXPECT_EQ(readRows(path), sourceRows(members)) << name.toStdString();
    }
}

TEST_F(SpadeViewTest, AClickInsideASizeLegendCircleSwitchesTheLabels)
{
    makeView(false);
    compute();
    ASSERT_TRUE(page().waitFor("graph !== null && graph.nodes.length === 6", 30000));
    // The text of the fifth entry in the size legend.
    const QString last = "d3.select('#sizeLegend g.sizeEntry:nth-child(5) text').text()";
    // At first the legend shows a percentage.
    EXPECT_EQ(page().evaluate(last).toString(), "> 20%");
    page().click("#sizeLegend g.sizeEntry:nth-child(5) circle");
    // After a click inside the legend circle, the same entry shows a count.
    EXPECT_EQ(page().evaluate(last).toString(), "> 30");
}
