/*
 * Shows one check box per channel of the registry's merged header, laid out column by column, plus
 * an optional "Sample" box and three buttons. Marker states live in m_markerStates, seeded from
 * the process defaults and padded to the channel count on each populate. Every box reaches
 * checkBoxClicked through one QSignalMapper, with the marker index or -1 for "Sample", and each
 * change is also passed to the attached analysis. populate rebuilds the whole grid each time,
 * clearing the previous one first. Free functions read and write the default-markers text file of
 * a data directory.
 */
#include "panels/UI_MarkerSelectionWidget.h"

#include "framework/chooseFilesToOpen.h"
#include "framework/settingsDirectory.h"
#include "framework/showSaveFailure.h"
#include "framework/sideFilePath.h"

#include "analyses/MCV_Analysis.h"
#include "data/DefaultStateStore.h"
#include "data/FcsHeader.h"
#include "data/MCV_DataRegistry.h"
#include "data/ReplacingFile.h"
#include "data/WriteFailure.h"

#include <QCheckBox>
#include <QDebug>
#include <QFile>
#include <QGridLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSignalMapper>

#include <algorithm>

namespace {

/// A check-box label showing the name as it is ('&' would make a shortcut).
QString boxLabel(const std::string& name)
{
    return QString::fromStdString(name).replace('&', "&&");
}

} // namespace

// Columns are clamped to at least 1 so the division in populate cannot be by zero.
UI_MarkerSelectionWidget::UI_MarkerSelectionWidget(QWidget* parent, int columns)
    : QWidget(parent)
    , m_markerStates(DefaultStateStore::instance()->markerStates)
    , m_columns(std::max(1, columns))
{
    m_layout = new QGridLayout(this);
    m_layout->setAlignment(Qt::AlignTop);
}

void UI_MarkerSelectionWidget::setData(MCV_Analysis* analysis, bool showSample)
{
    m_analysis = analysis;
    populate(showSample);
}

void UI_MarkerSelectionWidget::clearGrid()
{
    // Deferred deletion: populate may run inside a click of one of these buttons.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        // Each widget is disconnected first so it can no longer call this panel, and hidden and
        // unparented so it leaves the grid at once, although deletion waits.
        if (QWidget* widget = item->widget()) {
            widget->disconnect(this);
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    m_checkBoxes.clear();
    m_sampleCheckBox = nullptr;
    m_inverseButton = nullptr;
    m_loadButton = nullptr;
    m_setDefaultButton = nullptr;
    m_markerList.clear();
    // The old mapper goes with its mappings; populate makes a new one.
    if (m_mapper) {
        m_mapper->deleteLater();
        m_mapper = nullptr;
    }
}

void UI_MarkerSelectionWidget::populate(bool showSample)
{
    m_showSample = showSample;
    clearGrid();

    const FcsHeader* header = MCV_DataRegistry::instance()->mergedHeader();
    const std::vector<std::string> names = header ? header->nameList(0) : std::vector<std::string>();
    const int count = static_cast<int>(names.size());
    if (m_markerStates.size() < names.size())
        m_markerStates.resize(names.size(), m_markerStates.empty());
    // clearGrid has already run, so without channels the panel shows nothing at all.
    if (count == 0)
        return;

    for (int i = 0; i < count; ++i)
        m_markerList.emplace_back(names[i], i);

    // Column-major places: the first `rest` columns hold one box more.
    const int total = count + (m_showSample ? 1 : 0);
    const int perColumn = total / m_columns;
    const int rest = total % m_columns;
    std::vector<std::pair<int, int>> places; // (row, column)
    for (int column = 0; column < m_columns; ++column)
        for (int row = 0; row < perColumn + (column < rest ? 1 : 0); ++row)
            places.emplace_back(row, column);

    m_mapper = new QSignalMapper(this);
    for (int i = 0; i < count; ++i) {
        auto* box = new QCheckBox(boxLabel(names[i]), this);
        const bool on = m_markerStates[i];
        box->setChecked(on);
        // Every populate pushes the states of all shown markers into the analysis, not just the
        // changed ones.
        if (m_analysis)
            m_analysis->setMarkerActive(i, on);
        m_layout->addWidget(box, places[i].first, places[i].second);
        // Connected after setChecked, so setting the initial state does not call checkBoxClicked.
        connect(box, &QCheckBox::stateChanged, m_mapper, qOverload<>(&QSignalMapper::map));
        m_mapper->setMapping(box, i);
        m_checkBoxes.push_back(box);
    }
    if (m_showSample) {
        // The last slot of the order; with fewer boxes than columns that is
        // row 0 of the last filled column.
        m_sampleCheckBox = new QCheckBox("Sample", this);
        // m_sampleState is not reset by clearGrid, so the Sample choice survives a rebuild.
        m_sampleCheckBox->setChecked(m_sampleState);
        m_layout->addWidget(m_sampleCheckBox, places.back().first, places.back().second);
        connect(m_sampleCheckBox, &QCheckBox::stateChanged, m_mapper, qOverload<>(&QSignalMapper::map));
        m_mapper->setMapping(m_sampleCheckBox, -1);
    }
    connect(m_mapper, &QSignalMapper::mappedInt, this, &UI_MarkerSelectionWidget::checkBoxClicked);

    // rows is the height of the tallest column. The buttons go at rows + 1 and rows + 2, leaving
    // row `rows` empty: 6 boxes in 4 columns give rows 2, Inverse at row 3 and the other two at
    // row 4. With 4 columns, Load spans columns 0–1 and Set Default spans 2–3.
    const int rows = perColumn + (rest > 0 ? 1 : 0);
    const int half = std::max(1, m_columns / 2);
    m_inverseButton = new QPushButton("Inverse Markers", this);
    m_layout->addWidget(m_inverseButton, rows + 1, 0, 1, m_columns);
    connect(m_inverseButton, &QPushButton::clicked, this, &UI_MarkerSelectionWidget::inverseClicked);
    m_loadButton = new QPushButton("Load Selection", this);
    m_layout->addWidget(m_loadButton, rows + 2, 0, 1, half);
    connect(m_loadButton, &QPushButton::clicked, this, &UI_MarkerSelectionWidget::loadClicked);
    m_setDefaultButton = new QPushButton("Set Default", this);
    m_layout->addWidget(m_setDefaultButton, rows + 2, m_columns / 2, 1, half);
    connect(m_setDefaultButton, &QPushButton::clicked, this, &UI_MarkerSelectionWidget::setDefaultClicked);
}

std::vector<bool> UI_MarkerSelectionWidget::markerStates() const
{
    return m_markerStates;
}

std::vector<int> UI_MarkerSelectionWidget::selectedMarkers() const
{
    std::vector<int> selected;
    if (m_showSample && m_sampleState)
        selected.push_back(-1);
    // States past the shown boxes are left out.
    const std::size_t shown = std::min(m_checkBoxes.size(), m_markerStates.size());
    for (std::size_t i = 0; i < shown; ++i)
        if (m_markerStates[i])
            selected.push_back(static_cast<int>(i));
    return selected;
}

void UI_MarkerSelectionWidget::checkBoxClicked(int index)
{
    // An index that is out of range, or -1 while no Sample box exists, changes nothing.
    if (index >= 0 && index < static_cast<int>(m_checkBoxes.size())) {
        const bool on = m_checkBoxes[index]->isChecked();
        m_markerStates[index] = on;
        if (m_analysis)
            m_analysis->setMarkerActive(index, on);
    } else if (index == -1 && m_showSample && m_sampleCheckBox) {
        m_sampleState = m_sampleCheckBox->isChecked();
    }
}

void UI_MarkerSelectionWidget::inverseClicked()
{
    for (std::size_t i = 0; i < m_checkBoxes.size(); ++i) {
        const bool on = !m_checkBoxes[i]->isChecked();
        m_markerStates[i] = on;
        // The blocker keeps setChecked from going through the mapper into checkBoxClicked, since
        // the state and the analysis are updated right here; states past the boxes stay as they
        // were.
        const QSignalBlocker blocker(m_checkBoxes[i]);
        m_checkBoxes[i]->setChecked(on);
        if (m_analysis)
            m_analysis->setMarkerActive(static_cast<int>(i), on);
    }
    if (m_showSample && m_sampleCheckBox) {
        m_sampleState = !m_sampleCheckBox->isChecked();
        const QSignalBlocker blocker(m_sampleCheckBox);
        m_sampleCheckBox->setChecked(m_sampleState);
    }
}

void UI_MarkerSelectionWidget::loadClicked()
{
    const QStringList files = chooseFilesToOpen(this, QFileDialog::ExistingFile,
                                                readDirectoryKey("exportDefaultFilePath"), "Text Files (*.txt)");
    if (files.isEmpty())
        return;
    // On success m_markerStates is replaced by the file's list, even when that list is empty, and
    // made the default. If the file cannot be opened, the states stay unchanged.
    if (readDefaultMarkerStates(files.first(), m_markerStates)) {
        std::vector<bool> copy = m_markerStates;
        DefaultStateStore::instance()->setMarkerStates(copy);
        qDebug().noquote()
            << "\nLoaded default marker states from file. New Analyses will be created with the new default setting.";
    }
    // Runs in every case. It pads the loaded list to the channel count: a file "1 0" with 4
    // channels gives [on, off, off, off], but a file with no integers gives four ons.
    populate(m_showSample);
}

void UI_MarkerSelectionWidget::setDefaultClicked()
{
    std::vector<bool> copy = m_markerStates;
    // The in-memory default changes even when there is no path or the write fails.
    DefaultStateStore::instance()->setMarkerStates(copy);

    const QString path = defaultMarkersFilePath(readDirectoryKey("dataDefaultFilePath"));
    if (path.isEmpty()) {
        qDebug().noquote() << "\nNo data folder is known yet; default states were not written to disk.";
        return;
    }
    WriteFailure failure;
    if (writeDefaultMarkerStates(path, m_markerStates, &failure)) {
        qDebug().noquote() << "\nSaved default marker states to " + path;
        qDebug().noquote() << "\nMarker states will be loaded automatically when loading .fcs files from this directory.";
    } else {
        qDebug().noquote() << "\nCould not write default states to disk.";
        showSaveFailure(this, failure);
    }
}

QString defaultMarkersFilePath(const QString& directory)
{
    return sideFilePath(directory, "VSRNE_DefaultMarkers.txt");
}

bool readDefaultMarkerStates(const QString& path, std::vector<bool>& states)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Bytes are decoded as Latin-1, so any byte decodes; only tokens that are integers count.
    const QString text = QString::fromLatin1(file.readAll());
    static const QRegularExpression whitespace("\\s+");
    static const QRegularExpression integer("^[+-]?[0-9]+$");
    static const QRegularExpression nonzeroDigit("[1-9]");
    states.clear();
    for (const QString& token : text.split(whitespace, Qt::SkipEmptyParts)) {
        // Reading stops at the first token that is not an integer: "1 0 x 1" gives [on, off].
        // "+0007" and "-2" count as on, "000" as off. A file that opens always returns true, even
        // when it holds no integers and the states end up empty.
        if (!integer.match(token).hasMatch())
            break;
        // Nonzero means on, however many digits the number has.
        states.push_back(token.contains(nonzeroDigit));
    }
    return true;
}

bool writeDefaultMarkerStates(const QString& path, const std::vector<bool>& states, WriteFailure* failure)
{
    QByteArray bytes;
    // Each state takes exactly two bytes.
    bytes.reserve(static_cast<int>(states.size() * 2));
    for (bool on : states)
        bytes.append(on ? "1 " : "0 ");
    return ReplacingFile::writeAll(path.toStdString(), bytes.constData(), bytes.size(), failure);
}
