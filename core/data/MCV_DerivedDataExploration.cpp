/*
 * Keeps the exploration tree as a flat node list whose entries point to each other by index, with
 * a name-to-index map beside it, and renders it as nested JSON. addNode appends nodes;
 * addClusterChildren builds one child per cluster of a registry clusters set; renameClusterNodes
 * and clusterNode find nodes by cluster revision, not by cluster index. removeSubtrees compacts
 * the list and renumbers every index, so indices held across a removal go stale. Each change sets
 * m_dirty, and refresh rebuilds the JSON texts from node 0 only when it is set.
 */
#include "data/MCV_DerivedDataExploration.h"

#include "data/MCV_DataRegistry.h"
#include "data/MCV_DerivedDataClusters.h"
#include "data/TextEscaping.h"

#include <QByteArray>

#include <lodepng.h>

#include <algorithm>
#include <iostream>

MCV_DerivedDataExploration* MCV_DataRegistry::createExplorationData(const std::string& name, bool reuse)
{
    return createData<MCV_DerivedDataExploration>(MCV_DerivedDataTypeExploration, name, reuse);
}

std::vector<MCV_DerivedDataExploration*> MCV_DataRegistry::explorationDataList() const
{
    return dataOfKind<MCV_DerivedDataExploration>(MCV_DerivedDataTypeExploration);
}

MCV_DerivedDataExploration::MCV_DerivedDataExploration()
{
    // Sets the kind tag that the registry's kind lookups, such as explorationDataList, filter on.
    m_type = MCV_DerivedDataTypeExploration;
}

int MCV_DerivedDataExploration::nodeIndex(const std::string& name) const
{
    const auto found = m_nameToIndex.find(name);
    return found == m_nameToIndex.end() ? -1 : found->second;
}

std::string MCV_DerivedDataExploration::encodeThumbnail(const std::vector<unsigned char>& rgb, int side)
{
    // The expected size is side squared times three channels: 768 gives 1,769,472 bytes and 192
    // gives 110,592.
    const size_t expected = static_cast<size_t>(side) * static_cast<size_t>(side) * 3;
    if (rgb.size() != expected)
    {
        std::cout << "Thumbnail of " << rgb.size() << " bytes left out: a " << side << " x " << side
                  << " RGB image has " << expected << " bytes.\n";
        return std::string();
    }
    std::vector<unsigned char> png;
    // Encodes 8-bit RGB with the rows in buffer order; a nonzero code is a failure, which yields
    // an empty text.
    const unsigned error = lodepng::encode(png, rgb, static_cast<unsigned>(side), static_cast<unsigned>(side), LCT_RGB, 8);
    if (error != 0)
    {
        std::cout << "encoder error " << error << ": " << lodepng_error_text(error) << std::endl;
        return std::string();
    }
    const QByteArray bytes(reinterpret_cast<const char*>(png.data()), static_cast<int>(png.size()));
    return bytes.toBase64().toStdString();
}

int MCV_DerivedDataExploration::addNode(const std::string& name,
                                        const std::vector<const std::vector<unsigned char>*>& images,
                                        const std::string& parentName, bool notify)
{
    // The new node will be appended, so its index is the current count; the parent's child list
    // records this index before the node exists.
    const int index = static_cast<int>(m_nodes.size());
    int parent = -1;
    if (!parentName.empty())
    {
        parent = nodeIndex(parentName);
        if (parent < 0)
        {
            if (m_nodes.empty())
            {
                std::cout << "Exploration " << m_name << ": node " << name << " not added, its parent "
                          << parentName << " is not in the tree." << std::endl;
                return -1;
            }
            parent = 0; // the root adopts nodes of unknown parents
        }
        m_nodes[static_cast<size_t>(parent)].children.push_back(index);
    }
    // A repeated name now maps to the new node; the older node of that name can no longer be found
    // by name.
    m_nameToIndex[name] = index;

    ExplorationNode node;
    node.name = name;
    node.parent = parent;
    // Takes at most three thumbnails; thumbnail i is checked against side 768 >> i, and null or
    // empty buffers are skipped.
    for (size_t i = 0; i < images.size() && i < 3; ++i)
        if (images[i] != nullptr && !images[i]->empty())
            node.images[i] = encodeThumbnail(*images[i], thumbnailSide(static_cast<int>(i)));
    m_nodes.push_back(std::move(node));
    // Marks the JSON stale so the next refresh rebuilds it.
    m_dirty = true;
    if (notify)
        notifyDataRefreshed(nullptr);
    return index;
}

namespace {

/// The live registry's clusters set of that name; null when there is none.
MCV_DerivedDataClusters* liveClustersSet(const std::string& name)
{
    // Generation 0 is taken to mean there is no live registry, so instance() is not asked.
    return MCV_DataRegistry::currentGeneration() != 0 ? MCV_DataRegistry::instance()->clustersDataNamed(name)
                                                      : nullptr;
}

/// The index of the set's cluster of that revision; -1 when the set no longer holds it.
int clusterOfRevision(const MCV_DerivedDataClusters* set, uint64_t revision)
{
    // Scans every cluster; revisions are never shared, so at most one cluster matches.
    if (set != nullptr)
        for (int c = 0; c < set->clusterCount(); ++c)
            if (set->clusterRevision(c) == revision)
                return c;
    return -1;
}

} // namespace

void MCV_DerivedDataExploration::addClusterChildren(const std::string& clustersSetName,
                                                    const std::string& parentName, bool isLeaf,
                                                    const std::vector<std::string>& kept)
{
    // Returns without announcing when the parent is empty or unknown.
    if (parentName.empty() || nodeIndex(parentName) < 0)
        return;
    const std::vector<char> shown = flags(kept);
    std::vector<int> replaced;
    // Marks for removal the cluster children of any set, not only this one, that have no kept node
    // anywhere in their subtree.
    for (int child : m_nodes[static_cast<size_t>(nodeIndex(parentName))].children)
        if (!m_nodes[static_cast<size_t>(child)].clusterSetName.empty() && !subtreeHolds(child, shown))
            replaced.push_back(child);
    // Removal renumbers the nodes, so the parent index is looked up again below rather than
    // reused.
    removeSubtrees(replaced);

    MCV_DataRegistry* registry = MCV_DataRegistry::instance();
    // Records the generation before creating the set, because the creation's announcement may
    // replace the registry and this set with it.
    const uint64_t generation = registry->generation();
    MCV_DerivedDataClusters* clusters = registry->createClustersData(clustersSetName, true);
    // Creating the set is announced; its slot may have replaced the registry with this set.
    if (clusters == nullptr || MCV_DataRegistry::currentGeneration() != generation)
        return;
    const int count = clusters->clusterCount();
    const int parent = nodeIndex(parentName);
    // The kept nodes that stand for clusters the set still holds follow them.
    std::vector<int> nodeOfCluster(static_cast<size_t>(count), -1);
    for (int child : m_nodes[static_cast<size_t>(parent)].children)
    {
        const ExplorationNode& node = m_nodes[static_cast<size_t>(child)];
        // A child matches only when it comes from a set of the same name and its revision is still
        // held, so children of merged or reclustered clusters match nothing.
        const int cluster =
            node.clusterSetName == clustersSetName ? clusterOfRevision(clusters, node.clusterRevision) : -1;
        if (cluster >= 0)
            nodeOfCluster[static_cast<size_t>(cluster)] = child;
    }
    for (int i = 0; i < count; ++i)
    {
        int index = nodeOfCluster[static_cast<size_t>(i)];
        // A cluster with no surviving node gets a new one; when the name is already taken by any
        // node, the cluster gets no node at all.
        if (index < 0)
        {
            const std::string name = clustersSetName + clusters->clusterName(i);
            if (nodeIndex(name) >= 0)
                continue;
            // Passes notify as false so that the whole call announces once, at the end; the
            // reference is taken after addNode because the append may reallocate the list.
            index = addNode(name, {}, parentName, false);
            ExplorationNode& added = m_nodes[static_cast<size_t>(index)];
            added.isLeaf = isLeaf;
            added.clusterSetName = clustersSetName;
            added.clusterRevision = clusters->clusterRevision(i);
        }
        ExplorationNode& node = m_nodes[static_cast<size_t>(index)];
        node.clusterId = i;
        // Spreads hues evenly over the clusters: with 4 clusters, cluster 1 gets 1 / 4 × 360 = 90
        // degrees.
        node.hue = static_cast<float>(i) / static_cast<float>(count) * 360.0f;
        node.size = static_cast<int>(clusters->clusterSize(i));
        // These calls compute the set's statistics when they are stale.
        node.expression = clusters->clusterMedians(i);
        node.variation = clusters->clusterStdDevs(i);
    }
    // The set's nodes in cluster order, in the places its nodes hold among the children.
    std::vector<int>& children = m_nodes[static_cast<size_t>(parent)].children;
    std::vector<int> places, ofSet;
    for (size_t c = 0; c < children.size(); ++c)
        if (m_nodes[static_cast<size_t>(children[c])].clusterSetName == clustersSetName)
        {
            places.push_back(static_cast<int>(c));
            ofSet.push_back(children[c]);
        }
    std::stable_sort(ofSet.begin(), ofSet.end(), [this](int a, int b) {
        return m_nodes[static_cast<size_t>(a)].clusterId < m_nodes[static_cast<size_t>(b)].clusterId;
    });
    for (size_t k = 0; k < places.size(); ++k)
        children[static_cast<size_t>(places[k])] = ofSet[k];
    m_dirty = true;
    notifyDataRefreshed(nullptr);
}

std::vector<std::pair<std::string, std::string>> MCV_DerivedDataExploration::renameClusterNodes(
    const std::string& parentName, const std::vector<std::string>& kept)
{
    std::vector<std::pair<std::string, std::string>> renamed;
    // An empty or unknown parent gives an empty list.
    const int parent = parentName.empty() ? -1 : nodeIndex(parentName);
    if (parent < 0)
        return renamed;
    const std::vector<char> shown = flags(kept);
    for (int child : m_nodes[static_cast<size_t>(parent)].children)
    {
        ExplorationNode& node = m_nodes[static_cast<size_t>(child)];
        // Only cluster children that have a kept node in their subtree are renamed; the others are
        // left for addClusterChildren to remove.
        if (node.clusterSetName.empty() || !subtreeHolds(child, shown))
            continue;
        // With no live registry or no set of that name, the set is null and every such node is
        // treated as one whose cluster is gone.
        const MCV_DerivedDataClusters* set = liveClustersSet(node.clusterSetName);
        const int cluster = clusterOfRevision(set, node.clusterRevision);
        std::string name;
        if (cluster >= 0)
        {
            name = node.clusterSetName + set->clusterName(cluster);
            // Skips the node when the wanted name already exists, which includes the case where it
            // already has that name.
            if (nodeIndex(name) >= 0)
                continue; // its own name, or another node's
        }
        else
        {
            // Tries "(earlier)" first, then "(earlier 2)", "(earlier 3)" and so on until it finds
            // a free name.
            name = node.name + " (earlier)";
            for (int k = 2; nodeIndex(name) >= 0; ++k)
                name = node.name + " (earlier " + std::to_string(k) + ")";
            // With the set name cleared, the node is no longer treated as a cluster node:
            // addClusterChildren neither removes nor matches it, and showsClustersOf ignores it.
            node.clusterSetName.clear();
        }
        renamed.emplace_back(node.name, name);
        rename(child, name);
    }
    return renamed;
}

const ExplorationNode* MCV_DerivedDataExploration::clusterNode(const std::string& clustersSetName, int cluster,
                                                               const std::string& parentName) const
{
    // Matches the node by the cluster's current revision, so a node made before a merge or
    // recluster is not returned.
    const int parent = nodeIndex(parentName);
    const MCV_DerivedDataClusters* set = liveClustersSet(clustersSetName);
    if (parent < 0 || set == nullptr || cluster < 0 || cluster >= set->clusterCount())
        return nullptr;
    for (int child : m_nodes[static_cast<size_t>(parent)].children)
    {
        const ExplorationNode& node = m_nodes[static_cast<size_t>(child)];
        if (node.clusterSetName == clustersSetName && node.clusterRevision == set->clusterRevision(cluster))
            return &node;
    }
    return nullptr;
}

void MCV_DerivedDataExploration::rename(int index, const std::string& name)
{
    // Moves the map entry from the old name to the new one and marks the text stale; nothing is
    // announced.
    ExplorationNode& node = m_nodes[static_cast<size_t>(index)];
    m_nameToIndex.erase(node.name);
    m_nameToIndex[name] = index;
    node.name = name;
    m_dirty = true;
}

bool MCV_DerivedDataExploration::showsClustersOf(const std::string& clustersSetName,
                                                 const std::string& parentName) const
{
    const int parent = nodeIndex(parentName);
    if (parent < 0)
        return false;
    const std::vector<int>& children = m_nodes[static_cast<size_t>(parent)].children;
    return std::any_of(children.begin(), children.end(), [&](int child) {
        return m_nodes[static_cast<size_t>(child)].clusterSetName == clustersSetName;
    });
}

void MCV_DerivedDataExploration::clear()
{
    m_nodes.clear();
    m_nameToIndex.clear();
    m_dirty = true;
}

std::vector<char> MCV_DerivedDataExploration::flags(const std::vector<std::string>& names) const
{
    // Names that match no node are ignored.
    std::vector<char> flagged(m_nodes.size(), 0);
    for (const std::string& name : names)
        if (nodeIndex(name) >= 0)
            flagged[static_cast<size_t>(nodeIndex(name))] = 1;
    return flagged;
}

// Walks the subtree depth-first with an explicit stack and stops at the first flagged node; an
// index beyond the flag list counts as unflagged.
bool MCV_DerivedDataExploration::subtreeHolds(int index, const std::vector<char>& flagged) const
{
    std::vector<int> pending{index};
    while (!pending.empty())
    {
        const size_t at = static_cast<size_t>(pending.back());
        pending.pop_back();
        if (at < flagged.size() && flagged[at])
            return true;
        pending.insert(pending.end(), m_nodes[at].children.begin(), m_nodes[at].children.end());
    }
    return false;
}

void MCV_DerivedDataExploration::removeSubtrees(const std::vector<int>& roots)
{
    if (roots.empty())
        return;
    // First pass: marks each root and everything below it; out-of-range roots and nodes seen twice
    // are skipped.
    std::vector<bool> removed(m_nodes.size(), false);
    std::vector<int> pending(roots.begin(), roots.end());
    while (!pending.empty())
    {
        const int index = pending.back();
        pending.pop_back();
        if (index < 0 || static_cast<size_t>(index) >= m_nodes.size() || removed[static_cast<size_t>(index)])
            continue;
        removed[static_cast<size_t>(index)] = true;
        const std::vector<int>& children = m_nodes[static_cast<size_t>(index)].children;
        pending.insert(pending.end(), children.begin(), children.end());
    }
    // Gives the surviving nodes compact new indices in their old order: removing nodes 1 and 3 of
    // five maps 0, 2 and 4 to 0, 1 and 2.
    std::vector<int> newIndex(m_nodes.size(), -1);
    int kept = 0;
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (!removed[i])
            newIndex[i] = kept++;
    std::vector<ExplorationNode> nodes;
    nodes.reserve(static_cast<size_t>(kept));
    for (size_t i = 0; i < m_nodes.size(); ++i)
    {
        if (removed[i])
            continue;
        ExplorationNode node = std::move(m_nodes[i]);
        // Renumbers the parent and drops the children that were removed.
        node.parent = node.parent >= 0 ? newIndex[static_cast<size_t>(node.parent)] : -1;
        std::vector<int> children;
        for (int child : node.children)
            if (newIndex[static_cast<size_t>(child)] >= 0)
                children.push_back(newIndex[static_cast<size_t>(child)]);
        node.children = std::move(children);
        nodes.push_back(std::move(node));
    }
    m_nodes = std::move(nodes);
    // Rebuilds the name map because every index after the first removed node has shifted.
    rebuildNameMap();
    m_dirty = true;
}

void MCV_DerivedDataExploration::rebuildNameMap()
{
    // A later node of the same name wins, as when it was added.
    m_nameToIndex.clear();
    for (size_t i = 0; i < m_nodes.size(); ++i)
        m_nameToIndex[m_nodes[i].name] = static_cast<int>(i);
}

namespace {

std::string numberList(const std::vector<float>& values)
{
    // Writes a JSON array of the values, or "[]" when there are none.
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (i > 0)
            text += ", ";
        text += TextEscaping::jsonNumber(values[i]);
    }
    return text + "]";
}

} // namespace

// Writes the node and then its children recursively, depth-first; isLast decides whether a comma
// follows the closing brace, and an out-of-range index writes nothing.
void MCV_DerivedDataExploration::writeNodeJson(int index, bool isLast)
{
    if (index < 0 || static_cast<size_t>(index) >= m_nodes.size())
        return;
    const ExplorationNode& node = m_nodes[static_cast<size_t>(index)];
    std::string& json = m_jsonString;
    json += "{\n";
    json += "\"name\": " + TextEscaping::jsonString(node.name) + ",\n";
    json += "\"image\": [" + TextEscaping::jsonString(node.images[0]) + ", " + TextEscaping::jsonString(node.images[1])
            + ", " + TextEscaping::jsonString(node.images[2]) + "],\n";
    json += "\"size\": " + std::to_string(node.size) + ",\n";
    json += std::string("\"isLeaf\": ") + (node.isLeaf ? "true" : "false") + ",\n";
    // The cluster id is written as a quoted string, not as a number.
    json += "\"cId\": \"" + std::to_string(node.clusterId) + "\",\n";
    json += "\"cName\": " + TextEscaping::jsonString(node.clusterSetName) + ",\n";
    json += "\"hue\": " + TextEscaping::jsonNumber(node.hue) + ",\n";
    json += "\"expression\": " + numberList(node.expression) + ",\n";
    json += "\"variation\": " + numberList(node.variation);
    // A node without children gets no "children" key.
    if (node.children.empty())
    {
        json += "\n";
    }
    else
    {
        json += ",\n\"children\": [\n";
        for (size_t c = 0; c < node.children.size(); ++c)
            writeNodeJson(node.children[c], c + 1 == node.children.size());
        json += "]\n";
    }
    json += isLast ? "}\n" : "},\n";
}

void MCV_DerivedDataExploration::refresh()
{
    if (!m_dirty)
        return;
    m_jsonString.clear();
    // Only node 0 and the nodes reached through its children are written, so a node added later
    // with an empty parent name does not appear.
    if (!m_nodes.empty())
        writeNodeJson(0, true);
    // Keeps the script-literal copy in step with the JSON; both are empty when there are no nodes.
    m_escapedJsonString = TextEscaping::scriptLiteral(m_jsonString);
    m_dirty = false;
}
