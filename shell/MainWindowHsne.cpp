// The hierarchical SNE: a hierarchy with its overview, settings tab and
// exploration page, the finer levels that drilling in creates, and raising
// a level's view from the page.
#include "MainWindow.h"

#include "UI_Interface.h"

#include "analyses/MCV_HsneAnalysis.h"
#include "analyses/MCV_HsneAnalysisHierarchy.h"
#include "analysis_settings/UI_HsneSettingsWidget.h"
#include "data/MCV_DataRegistry.h"
#include "data/MCV_DerivedDataExploration.h"
#include "docks/UI_HierarchyWidget.h"
#include "docks/UI_HsneWidget.h"
#include "framework/UI_DockableContainerWidget.h"
#include "scatterplot/UI_ScatterplotWidget.h"

#include <QDebug>

#include <algorithm>

// Gives the hierarchy's unique name to the hierarchy, its page's title and its exploration set
// alike, because raiseView and removal match docks by title. The panel is listed before the
// overview is shown, because showHsneLevel finds the panel that drives a level's clustering by
// searching m_settingsPanels.
MCV_HsneAnalysisHierarchy* MainWindow::createHsneAnalysis(const QString& name)
{
    if (!hasLoadedData())
        return nullptr;
    const QString unique = makeUniqueAnalysisName(name);
    auto* hierarchy = new MCV_HsneAnalysisHierarchy;
    hierarchy->initialize(m_uiInterface, unique.toStdString());
    // The hierarchy works on the registry's "All Points" set, so it covers every loaded file
    // together.
    hierarchy->setInputData(m_dataRegistry->createAllPointsData());
    m_analyses.push_back(hierarchy);

    auto* panel = new UI_HsneSettingsWidget(this, hierarchy);
    addSettingsPanel(panel, hierarchy);
    // When the panel downsamples, every view hears of it through advertiseNewData, just as it
    // would after a load.
    connect(panel, &UI_HsneSettingsWidget::dataDownsampled, this, &MainWindow::advertiseNewData);

    // The page is docked by hand rather than through addViewDock, which ties a dock to an
    // analysis. It still goes into m_viewDocks under the hierarchy's name, so raiseView can find
    // it.
    auto* page = new UI_HierarchyWidget(this);
    page->setWindowTitle(unique);
    addDockWidget(Qt::RightDockWidgetArea, page);
    page->setVisibility(true);
    m_viewDocks.push_back(page);
    connect(m_uiInterface, &UI_Interface::dataRefreshedSignal, page, &UI_HierarchyWidget::dataRefreshed);
    // Drills and raise requests from the page come back to this window, which owns the levels and
    // their docks.
    connect(page, &UI_HierarchyWidget::drillIntoCluster, this, &MainWindow::newHsneLevelFromCluster);
    connect(page, &UI_HierarchyWidget::raiseView, this, &MainWindow::raiseView);

    hierarchy->setExploration(m_dataRegistry->createExplorationData(unique.toStdString(), true));

    // addLevel comes before showHsneLevel, because showHsneLevel matches the level's owner()
    // against each panel's analysis to wire up the clustering.
    auto* overview = new MCV_HsneAnalysis;
    overview->initialize(m_uiInterface, (unique + " - Overview Level").toStdString());
    hierarchy->addLevel(overview);
    // The overview is shown but not run: run is false, so it gets no setHierarchy and no gradient
    // descent here.
    showHsneLevel(overview, false);
    updateActionStates();
    return hierarchy;
}

void MainWindow::showHsneLevel(MCV_HsneAnalysis* level, bool run)
{
    // The level is listed before its dock is built, so deleteAnalysis and the existence checks in
    // newHsneLevel see it while the dock exists.
    m_analyses.push_back(level);
    auto* dock = new UI_HsneWidget(this, level);
    addViewDock(dock, level);
    connect(m_uiInterface, &UI_Interface::analysisInitializedSignal, dock, &UI_HsneWidget::initComputation);
    connect(m_uiInterface, &UI_Interface::analysisUpdatedSignal, dock, &UI_HsneWidget::computationUpdated);
    connect(m_uiInterface, &UI_Interface::analysisMilestoneSignal, dock,
            &UI_HsneWidget::computationMilestoneReached);
    connect(m_uiInterface, &UI_Interface::analysisFinishedSignal, dock, &UI_HsneWidget::computationFinished);
    connect(m_uiInterface, &UI_Interface::dataRefreshedSignal, dock, &UI_HsneWidget::dataRefreshed);
    connect(m_uiInterface, &UI_Interface::selectionRefreshedSignal, dock, &UI_HsneWidget::selectionRefreshed);
    connect(m_uiInterface, &UI_Interface::highlightRefreshedSignal, dock, &UI_HsneWidget::highlightRefreshed);
    // Both kinds of drill a level view offers, from landmarks and from a cluster, come back to
    // this window.
    connect(dock, &UI_HsneWidget::newHsneLevelTriggered, this, &MainWindow::newHsneLevel);
    connect(dock, &UI_HsneWidget::newHSNELevelTriggeredFromCluster, this, &MainWindow::newHsneLevelFromCluster);
    // The hierarchy's panel drives the mean-shift clustering of all its levels.
    for (UI_SettingsWidget* panel : m_settingsPanels)
        if (auto* hsnePanel = qobject_cast<UI_HsneSettingsWidget*>(panel))
            if (hsnePanel->analysis() == level->owner()) {
                UI_ScatterplotWidget* scatterplot = dock->scatterplot();
                connect(hsnePanel, &UI_HsneSettingsWidget::msGridChanged, scatterplot,
                        &UI_ScatterplotWidget::setMsGrid);
                connect(hsnePanel, &UI_HsneSettingsWidget::computeMSOnceSignal, scatterplot,
                        &UI_ScatterplotWidget::cluster);
                connect(hsnePanel, &UI_HsneSettingsWidget::computeMSotfSignal, scatterplot,
                        &UI_ScatterplotWidget::setOtfClustering);
            }
    if (!run)
        return;
    // The level gets the hierarchy of its owner before gradient descent starts.
    level->setHierarchy(level->owner()->hierarchy());
    level->runGradientDescent();
}

void MainWindow::newHsneLevel(MCV_HsneAnalysis* parent, MCV_HsneAnalysisHierarchy* hierarchy,
                              std::vector<unsigned>* landmarks)
{
    // Does nothing unless parent and hierarchy are still in m_analyses, so a signal naming an
    // analysis that was already removed is ignored.
    if (parent == nullptr || hierarchy == nullptr || landmarks == nullptr
        || std::find(m_analyses.begin(), m_analyses.end(), parent) == m_analyses.end()
        || std::find(m_analyses.begin(), m_analyses.end(), hierarchy) == m_analyses.end())
        return;
    // The scale is one below the parent's: for "H" with a parent at scale 3 this gives "H - Scale
    // 2", or "H - Scale 2 1" when that name is taken.
    const QString name = makeUniqueAnalysisName(
        QString("%1 - Scale %2").arg(QString::fromStdString(hierarchy->name())).arg(parent->scale() - 1));
    // When createLevel returns null, no level is shown.
    if (MCV_HsneAnalysis* level = hierarchy->createLevel(parent, *landmarks, name.toStdString()))
        showHsneLevel(level, true);
}

void MainWindow::newHsneLevelFromCluster(MCV_DerivedDataExploration* exploration, const QString& name,
                                         const QString& clustersName, int clusterIndex, const QString& parentName,
                                         int)
{
    // Looks for an HSNE analysis named parentName. The loop does not stop at a match, so the last
    // one listed wins. The marker argument is not used.
    MCV_HsneAnalysis* parent = nullptr;
    for (MCV_Analysis* analysis : m_analyses)
        if (analysis->analysisType() == MCV_AnalysisTypeHsne && QString::fromStdString(analysis->name()) == parentName)
            parent = dynamic_cast<MCV_HsneAnalysis*>(analysis);
    MCV_HsneAnalysisHierarchy* hierarchy = parent ? parent->owner() : nullptr;
    // The parent's hierarchy must own this very exploration, so a drill can only reach a hierarchy
    // through the page that shows it.
    if (hierarchy == nullptr || exploration == nullptr || hierarchy->exploration() != exploration) {
        qDebug().noquote() << "HSNE: no level of" << parentName << "shows the exploration asked to drill into.";
        return;
    }
    const std::string set = clustersName.toStdString();
    // A node that names no cluster of the parent's (an earlier cluster's, or
    // a level drilled from a selection) shows its level again, closed or not.
    if (!parent->wroteClustersSet(set))
        if (MCV_HsneAnalysis* shown = hierarchy->levelOfNode(name.toStdString())) {
            raiseView(QString::fromStdString(shown->name()), -1);
            return;
        }
    // Once the page shows a level's clusters, it follows every change of them.
    if (parent->wroteClustersSet(set) && !exploration->showsClustersOf(set, parent->name()))
        parent->drillIntoCluster(set);
    // The level made from this very cluster, not one of an earlier cluster of that name.
    if (MCV_HsneAnalysis* made = hierarchy->levelOfCluster(parent, set, clusterIndex)) {
        raiseView(QString::fromStdString(made->name()), -1);
        return;
    }
    std::vector<unsigned> landmarks;
    // A cluster whose landmarks cannot be collected gets no level and no message.
    if (!hierarchy->clusterLandmarks(parent, set, clusterIndex, landmarks))
        return;
    // The level takes the name of the cluster's node. A cluster without one
    // (its name is another node's) gets a name no level or node has.
    const ExplorationNode* node = exploration->clusterNode(set, clusterIndex, parent->name());
    QString levelName = node != nullptr ? QString::fromStdString(node->name) : QString();
    // Tries name, then "name 1", "name 2" and so on, until one is neither an analysis name nor a
    // node of the exploration. For example, if "C" is taken, the level becomes "C 1".
    for (int k = 0; levelName.isEmpty(); ++k) {
        const QString candidate = k == 0 ? name : QString("%1 %2").arg(name).arg(k);
        if (makeUniqueAnalysisName(candidate) == candidate && exploration->nodeIndex(candidate.toStdString()) < 0)
            levelName = candidate;
    }
    if (MCV_HsneAnalysis* level = hierarchy->createLevel(parent, landmarks, levelName.toStdString()))
        showHsneLevel(level, true);
}

// Only the first dock with a matching title is raised. When no dock matches, nothing happens.
void MainWindow::raiseView(const QString& name, int marker)
{
    for (QDockWidget* dock : m_viewDocks) {
        if (dock->windowTitle() != name)
            continue;
        // setVisibility comes before raise, so a closed dock is shown again.
        if (auto* view = qobject_cast<UI_DockableWidget*>(dock))
            view->setVisibility(true);
        dock->raise();
        // Only level views take a marker, and only a marker of 0 or more is applied; -1 just
        // raises the view.
        if (auto* level = qobject_cast<UI_HsneWidget*>(dock))
            if (marker >= 0 && level->scatterplot() != nullptr)
                level->scatterplot()->setMarker(marker);
        return;
    }
}
