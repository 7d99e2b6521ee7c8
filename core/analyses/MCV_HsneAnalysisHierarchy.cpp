/*
 * Builds a hierarchical SNE over the usable input events, using only the active markers, and keeps
 * the levels that show it. Its first level is always the overview. computeHierarchy builds the
 * hierarchy, drops the other levels, resets the exploration tree and rebuilds the overview at the
 * top scale. createLevel and clusterLandmarks turn landmarks or a cluster of a level into a child
 * level on the next finer scale, embedding a renormalized part of that scale's transition matrix.
 * m_computing defers a requested deletion until the build has unwound, and the exploration tree is
 * used only while the registry generation it was taken from is current.
 */
#include "analyses/MCV_HsneAnalysisHierarchy.h"

#include "analyses/MCV_HsneAnalysis.h"
#include "analyses/MCV_UiInterface.h"
#include "data/MCV_DataRegistry.h"
#include "data/MCV_DerivedDataClusters.h"
#include "data/MCV_DerivedDataExploration.h"
#include "data/MCV_DerivedDataHierarchy.h"
#include "data/MCV_DerivedDataPoints.h"

#include "hsne/HierarchicalSne.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

MCV_HsneAnalysisHierarchy::MCV_HsneAnalysisHierarchy() = default;

// Clears each level's owner pointer, so a level destroyed later does not call unlinkLevel on this
// object.
MCV_HsneAnalysisHierarchy::~MCV_HsneAnalysisHierarchy()
{
    for (MCV_HsneAnalysis* level : m_levels)
        level->setOwner(nullptr);
    m_levels.clear();
}

MCV_DerivedDataExploration* MCV_HsneAnalysisHierarchy::exploration() const
{
    // The tree belongs to the registry of its generation; once the files are reopened the stored
    // pointer is never handed out.
    if (m_exploration == nullptr || m_explorationGeneration != MCV_DataRegistry::currentGeneration())
        return nullptr;
    return m_exploration;
}

void MCV_HsneAnalysisHierarchy::setExploration(MCV_DerivedDataExploration* exploration)
{
    m_exploration = exploration;
    m_explorationGeneration = MCV_DataRegistry::currentGeneration();
    // The name is kept so that computeHierarchy can create a tree of the same name in a new
    // registry.
    m_explorationName = exploration != nullptr ? exploration->name() : std::string();
}

void MCV_HsneAnalysisHierarchy::addLevel(MCV_HsneAnalysis* level)
{
    // Null and already linked levels are ignored, so each level appears at most once.
    if (level == nullptr || std::find(m_levels.begin(), m_levels.end(), level) != m_levels.end())
        return;
    level->setOwner(this);
    m_levels.push_back(level);
}

void MCV_HsneAnalysisHierarchy::unlinkLevel(MCV_HsneAnalysis* level)
{
    // Only the pointer is removed; the level itself is not deleted here.
    m_levels.erase(std::remove(m_levels.begin(), m_levels.end(), level), m_levels.end());
}

void MCV_HsneAnalysisHierarchy::requestDeletion()
{
    // The signal goes out at most once, whether from here or from the end of computeHierarchy.
    if (m_deletionAnnounced)
        return;
    m_deletionRequested = true;
    // The overview's loop runs inside computeHierarchy, so it is stopped and the announcement
    // waits for m_computing to drop to 0.
    if (m_computing > 0)
    {
        // The overview's loop runs inside computeHierarchy: it stops first.
        if (!m_levels.empty())
            m_levels.front()->stop();
        return;
    }
    m_deletionAnnounced = true;
    if (m_uiInterface)
        m_uiInterface->readyForDeletionSignal(this); // the owner may delete us here
}

bool MCV_HsneAnalysisHierarchy::buildHierarchy()
{
    std::cout << "Initialzing HSNE.\n" << std::flush;
    MCV_DerivedDataPoints* input = inputData();
    // Every false return leaves m_hierarchy and m_points as they were, so the levels keep showing
    // the previous hierarchy.
    if (input == nullptr || input->points().empty())
        return false;
    // The marker flags are resized to the current parameter count before the active indices are
    // read.
    resizeMarkerFlags();
    if (m_activeMarkerIndices.empty())
    {
        std::cout << "HSNE: No markers selected for " << m_name << "; nothing is computed." << std::endl;
        return false;
    }
    std::vector<MCV_PointIndex> points;
    // Filters the input points into the events this hierarchy can use and returns false, with its
    // own line, when none remain.
    if (!usableInputEvents(input->points(), "HSNE: ", "hierarchy", points))
        return false;

    vel::HierarchicalSne::Parameters parameters;
    parameters.seed = m_seed;
    parameters.areaOfInfluenceWalks = m_walksPerLandmark;
    parameters.monteCarloSelection = m_monteCarloSelection;
    parameters.walksPerPoint = m_monteCarloWalks;
    parameters.landmarkThreshold = m_landmarkThreshold;
    parameters.walkLength = m_walkLength;
    parameters.areaOfInfluencePruneThreshold = static_cast<float>(m_pruneThreshold);
    parameters.outOfCore = m_outOfCore;
    // Fixed search settings, set here for every build rather than from this analysis' fields.
    parameters.trees = 3;
    parameters.checks = 256;

    const int n = static_cast<int>(points.size());
    const int dimensions = static_cast<int>(m_activeMarkerIndices.size());
    auto hierarchy = std::make_shared<MCV_DerivedDataHierarchy>();
    hierarchy->initialize(m_name, n, dimensions, m_scaleCount, points, parameters);
    MCV_DataRegistry* registry = MCV_DataRegistry::instance();
    const int64_t parameterCount = registry->parameterCount();
    // Row-major, one row of `dimensions` floats per event. Example: with active markers {2, 5},
    // out[0] = row[2] and out[1] = row[5].
    float* data = hierarchy->data().data();
#pragma omp parallel for schedule(static) if (n >= 10000)
    for (int k = 0; k < n; ++k)
    {
        const MCV_PointIndex& p = points[static_cast<size_t>(k)];
        const float* row = registry->sampleData(p.sampleIndex) + static_cast<int64_t>(p.eventIndex) * parameterCount;
        float* out = data + static_cast<int64_t>(k) * dimensions;
        for (int a = 0; a < dimensions; ++a)
            out[a] = row[m_activeMarkerIndices[static_cast<size_t>(a)]];
    }
    std::cout << "Data Prepared for HSNE.\n" << std::flush;
    try
    {
        // The engine refuses some inputs with an exception; the failure is logged and the previous
        // hierarchy stays.
        hierarchy->computeHierarchy();
    }
    catch (const std::exception& refusal)
    {
        std::cout << "HSNE: The hierarchy of " << m_name << " is not built: " << refusal.what() << std::endl;
        return false;
    }
    // Levels keep the old hierarchy for as long as they show it.
    m_hierarchy = std::move(hierarchy);
    m_points = std::move(points);
    m_pointCount = n;
    return true;
}

bool MCV_HsneAnalysisHierarchy::computeHierarchy()
{
    // A counter rather than a flag, so requestDeletion sees a build in progress however deeply it
    // is entered.
    ++m_computing;
    const std::weak_ptr<const bool> alive = lifetime();
    bool built = buildHierarchy();
    if (built)
    {
        // The overview is created only when there are no levels; this analysis then owns it
        // through m_ownOverview.
        if (m_levels.empty())
        {
            m_ownOverview = std::make_unique<MCV_HsneAnalysis>();
            m_ownOverview->initialize(m_uiInterface, m_name + " - Overview Level");
            addLevel(m_ownOverview.get());
        }
        MCV_HsneAnalysis* overview = m_levels.front();
        const std::string overviewName = m_name + " - Overview Level";
        std::vector<std::string> removed;
        for (size_t i = 1; i < m_levels.size(); ++i)
            removed.push_back(m_levels[i]->name());
        // Only the overview remains linked; the removed levels are announced by name and not
        // deleted here.
        m_levels.resize(1);
        // The slot asks the removed levels to go; it cannot delete this analysis,
        // whose deletion waits for the end of this call.
        if (m_uiInterface)
            m_uiInterface->analysesRemovedSignal(&removed);
        // After a reload the old tree is unusable, so a tree of the remembered name is created in
        // the new registry.
        if (!m_explorationName.empty() && exploration() == nullptr)
            if (MCV_DerivedDataExploration* tree = MCV_DataRegistry::instance()->createExplorationData(
                    m_explorationName, true))
                setExploration(tree);
        if (MCV_DerivedDataExploration* tree = exploration())
        {
            // The tree restarts from the overview alone, matching the single remaining level.
            tree->clear();
            tree->addNode(overviewName, {}, "", true);
        }
        std::cout << ".. done!\n" << std::flush;
        // The overview may have been deleted meanwhile (window closing).
        if (!m_levels.empty() && m_levels.front() == overview && !m_deletionRequested)
            overview->rebuild(overviewName, m_hierarchy, m_hierarchy->builtScaleCount() - 1);
    }
    // Slots of this call may have deleted this analysis, and then none of its members may be
    // touched.
    if (alive.expired())
        return built;
    if (--m_computing == 0 && m_deletionRequested && !m_deletionAnnounced)
    {
        m_deletionAnnounced = true;
        if (m_uiInterface)
            m_uiInterface->readyForDeletionSignal(this); // last action: the owner may delete us here
    }
    return built;
}

void MCV_HsneAnalysisHierarchy::addClusterToExploration(const std::string& clustersSetName,
                                                        const std::string& parentName, bool isLeaf)
{
    MCV_DerivedDataExploration* tree = exploration();
    if (tree == nullptr)
        return;
    // The names of the current levels, read afresh for each call so that the renames below are
    // included.
    const auto shown = [this] {
        std::vector<std::string> names;
        for (const MCV_HsneAnalysis* level : m_levels)
            names.push_back(level->name());
        return names;
    };
    // Renamed before the tree announces its change, so that the views follow.
    for (const auto& [earlier, renamed] : tree->renameClusterNodes(parentName, shown()))
        for (MCV_HsneAnalysis* level : m_levels)
            if (level->name() == earlier)
                level->rename(renamed);
    tree->addClusterChildren(clustersSetName, parentName, isLeaf, shown());
}

MCV_HsneAnalysis* MCV_HsneAnalysisHierarchy::levelOfCluster(const MCV_HsneAnalysis* parent,
                                                            const std::string& clustersSetName, int cluster) const
{
    const MCV_DerivedDataExploration* tree = exploration();
    // Cluster nodes are found by set, cluster and parent name, so a parent is required as well as
    // a live tree.
    const ExplorationNode* node = tree != nullptr && parent != nullptr
                                      ? tree->clusterNode(clustersSetName, cluster, parent->name())
                                      : nullptr;
    return node != nullptr ? levelOfNode(node->name) : nullptr;
}

MCV_HsneAnalysis* MCV_HsneAnalysisHierarchy::levelOfNode(const std::string& nodeName) const
{
    const MCV_DerivedDataExploration* tree = exploration();
    // Both must hold: the node is in the tree and some linked level carries its name.
    if (tree != nullptr && tree->nodeIndex(nodeName) >= 0)
        for (MCV_HsneAnalysis* level : m_levels)
            if (level->name() == nodeName)
                return level;
    return nullptr;
}

void MCV_HsneAnalysisHierarchy::drillSubset(const MCV_DerivedDataHierarchy& hierarchy, int scale,
                                            const std::vector<unsigned>& landmarks, std::vector<unsigned>& subset,
                                            std::vector<vel::MapMemEff>& rows)
{
    subset.clear();
    rows.clear();
    // Null means the scale has no per-event landmark owners, and the subset and rows then stay
    // empty.
    const std::vector<int32_t>* owners = hierarchy.eventLandmarks(scale);
    if (owners == nullptr)
        return;
    const vel::HierarchicalSne::Scale& lower = hierarchy.engine()->scales()[static_cast<size_t>(scale - 1)];
    std::vector<char> chosen(static_cast<size_t>(hierarchy.landmarkCount(scale)), 0);
    for (unsigned landmark : landmarks)
        if (landmark < chosen.size())
            chosen[landmark] = 1;
    std::vector<char> inside(owners->size(), 0);
    // Marks each event owned by a chosen landmark of `scale`; -1 means no owner.
    for (size_t e = 0; e < owners->size(); ++e)
        inside[e] = (*owners)[e] >= 0 && chosen[static_cast<size_t>((*owners)[e])];
    // The points of the finer scale that lie within the marked events become the level's landmark
    // subset.
    subset = hierarchy.pointsWithin(scale - 1, inside);
    // Maps a finer-scale point to its position in the subset, or -1 when it is outside, to
    // renumber the columns.
    std::vector<int64_t> position(lower.transitionMatrix.size(), -1);
    for (size_t j = 0; j < subset.size(); ++j)
        position[subset[j]] = static_cast<int64_t>(j);
    rows.resize(subset.size());
    for (size_t j = 0; j < subset.size(); ++j)
    {
        if (subset[j] >= lower.transitionMatrix.size())
            continue;
        vel::MapMemEff& row = rows[j];
        double sum = 0.0;
        // Keeps only transitions to points inside the subset, renumbered to subset positions.
        for (const vel::MapMemEff::Entry& entry : lower.transitionMatrix[subset[j]])
            if (entry.key < position.size() && position[entry.key] >= 0)
            {
                row.appendLargest(static_cast<uint32_t>(position[entry.key]), entry.value);
                sum += entry.value;
            }
        // A row with no transitions inside the subset is left empty instead of dividing by zero.
        if (!(sum > 0.0))
        {
            row.clear();
            continue;
        }
        // Renormalizes so that each row sums to 1 again. Example: kept values 0.2 and 0.3 become
        // 0.4 and 0.6.
        for (vel::MapMemEff::Entry& entry : row)
            entry.value = static_cast<float>(entry.value / sum);
    }
}

MCV_HsneAnalysis* MCV_HsneAnalysisHierarchy::createLevel(MCV_HsneAnalysis* parent,
                                                         const std::vector<unsigned>& landmarks,
                                                         const std::string& name)
{
    const auto refuse = [this](const std::string& why) -> MCV_HsneAnalysis* {
        std::cout << "HSNE: No level is created in " << m_name << ": " << why << "." << std::endl;
        return nullptr;
    };
    // The parent must be linked and must show the current hierarchy, so its landmark indices refer
    // to m_hierarchy.
    if (parent == nullptr || std::find(m_levels.begin(), m_levels.end(), parent) == m_levels.end()
        || parent->hierarchy() != m_hierarchy || m_hierarchy == nullptr)
        return refuse("the level it comes from is not one of its current levels");
    if (m_hierarchy->registryGeneration() != MCV_DataRegistry::currentGeneration())
        return refuse("the data were reloaded since the hierarchy was built");
    const int scale = parent->scale();
    // Scale 0 has no finer scale to drill into.
    if (scale < 1 || scale >= m_hierarchy->builtScaleCount())
        return refuse("scale " + std::to_string(scale) + " has no finer scale");
    const unsigned count = static_cast<unsigned>(m_hierarchy->landmarkCount(scale));
    for (unsigned landmark : landmarks)
        if (landmark >= count)
            return refuse("landmark " + std::to_string(landmark) + " is not one of the " + std::to_string(count)
                          + " landmarks of scale " + std::to_string(scale));
    if (landmarks.size() < 2)
        return refuse("it needs at least 2 landmarks, got " + std::to_string(landmarks.size()));

    auto subset = std::make_unique<std::vector<unsigned>>();
    auto rows = std::make_unique<std::vector<vel::MapMemEff>>();
    drillSubset(*m_hierarchy, scale, landmarks, *subset, *rows);
    // Chosen landmarks may cover fewer than 2 finer points, too few for an embedding.
    if (subset->size() < 2)
        return refuse("the landmarks represent " + std::to_string(subset->size()) + " points of scale "
                      + std::to_string(scale - 1) + "; at least 2 are needed");

    auto* level = new MCV_HsneAnalysis();
    level->initialize(m_uiInterface, name);
    // The child starts with the same active marker flags as this analysis.
    for (size_t m = 0; m < m_activeMarkers.size(); ++m)
        level->setMarkerActive(static_cast<int>(m), m_activeMarkers[m]);
    // Only staged: the child embeds nothing until setHierarchy or rebuild is called on it.
    level->setScale(scale - 1, std::move(rows), std::move(subset));
    addLevel(level);
    if (MCV_DerivedDataExploration* tree = exploration())
        if (tree->nodeIndex(name) < 0)
            tree->addNode(name, {}, parent->name(), true);
    return level;
}

bool MCV_HsneAnalysisHierarchy::clusterLandmarks(MCV_HsneAnalysis* parent, const std::string& clustersSetName,
                                                 int cluster, std::vector<unsigned>& landmarks) const
{
    landmarks.clear();
    const auto refuse = [this](const std::string& why) {
        std::cout << "HSNE: No level is created in " << m_name << ": " << why << "." << std::endl;
        return false;
    };
    if (parent == nullptr || std::find(m_levels.begin(), m_levels.end(), parent) == m_levels.end())
        return refuse("the level it comes from is not one of its current levels");
    // Only clusters sets this parent wrote are accepted, so their events come from its selections.
    if (!parent->wroteClustersSet(clustersSetName))
        return refuse("the clusters set " + clustersSetName + " is not one of " + parent->name() + "'s");
    if (m_hierarchy == nullptr || m_hierarchy->registryGeneration() != MCV_DataRegistry::currentGeneration())
        return refuse("the data were reloaded since the hierarchy was built");
    // Scale 0 has no per-landmark event lists and no finer scale.
    if (m_hierarchy->pointsPerLandmark(parent->scale()) == nullptr)
        return refuse("scale " + std::to_string(parent->scale()) + " has no finer scale");
    MCV_DataRegistry* registry = MCV_DataRegistry::instance();
    MCV_DerivedDataClusters* set = registry->clustersDataNamed(clustersSetName);
    if (set == nullptr)
        return refuse("there is no clusters set " + clustersSetName);
    if (cluster < 0 || cluster >= set->clusterCount())
        return refuse("cluster " + std::to_string(cluster) + " is not one of the "
                      + std::to_string(set->clusterCount()) + " clusters of " + clustersSetName);

    // Member events as one bit per loaded event, then per event of the hierarchy.
    std::vector<std::vector<bool>> members(static_cast<size_t>(registry->sampleCount()));
    for (int s = 0; s < registry->sampleCount(); ++s)
        members[static_cast<size_t>(s)].assign(static_cast<size_t>(registry->sampleHeader(s)->eventCount()), false);
    // Rejects a point whose sample or event falls outside the loaded files.
    const auto known = [&members](const MCV_PointIndex& p) {
        return p.sampleIndex >= 0 && static_cast<size_t>(p.sampleIndex) < members.size() && p.eventIndex >= 0
               && static_cast<size_t>(p.eventIndex) < members[static_cast<size_t>(p.sampleIndex)].size();
    };
    // Members outside the loaded files are skipped rather than indexed.
    for (const MCV_PointIndex& p : set->members()[static_cast<size_t>(cluster)])
        if (known(p))
            members[static_cast<size_t>(p.sampleIndex)][static_cast<size_t>(p.eventIndex)] = true;
    const std::vector<MCV_PointIndex>& events = m_hierarchy->points();
    std::vector<char> inside(events.size(), 0);
    for (size_t e = 0; e < events.size(); ++e)
        inside[e] = known(events[e])
                    && members[static_cast<size_t>(events[e].sampleIndex)][static_cast<size_t>(events[e].eventIndex)];

    std::vector<char> standing(static_cast<size_t>(m_hierarchy->landmarkCount(parent->scale())), 0);
    // The landmarks of the parent's scale that lie within the member events.
    for (unsigned landmark : m_hierarchy->pointsWithin(parent->scale(), inside))
        standing[landmark] = 1;
    std::vector<unsigned> shown(static_cast<size_t>(parent->pointCount()));
    for (size_t k = 0; k < shown.size(); ++k)
        shown[k] = static_cast<unsigned>(k);
    // Only landmarks the parent shows are kept, in its display order, so a drilled parent yields
    // no landmark outside its subset.
    for (unsigned landmark : parent->selectionToLandmarks(shown))
        if (landmark < standing.size() && standing[landmark])
            landmarks.push_back(landmark);
    // An empty result is still true; createLevel then refuses fewer than 2 landmarks.
    return true;
}

MCV_DerivedData* MCV_HsneAnalysisHierarchy::createDerivedData(const std::vector<std::vector<unsigned>>&, std::string)
{
    // This analysis makes no derived data itself; its levels do.
    return nullptr;
}

void MCV_HsneAnalysisHierarchy::setPreviewImages(std::vector<unsigned char*> images)
{
    // Clearing the vector frees none of the buffers it points to.
    images.clear();
}
