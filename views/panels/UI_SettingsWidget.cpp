/*
 * Base panel for an analysis's settings in a dock, holding a pointer to the analysis that
 * detachAnalysis clears. buildScrollingContent puts a scroll area on the panel with an "Active
 * Markers" expander and returns the inner grid for further boxes. buildInputDataBox adds a combo
 * box of the registry's points sets, whose choice becomes the analysis's input data, and a button
 * that floats a separate downsampling dock. The wheel filter installed at construction also covers
 * every widget these builders add later.
 */
#include "panels/UI_SettingsWidget.h"

#include "framework/UI_ExpanderWidget.h"
#include "framework/WheelFocusFilter.h"
#include "panels/UI_MarkerSelectionWidget.h"

#include "analyses/MCV_Analysis.h"
#include "data/MCV_DataRegistry.h"
#include "data/MCV_DerivedDataPoints.h"

#include <QComboBox>
#include <QGridLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>

UI_SettingsWidget::UI_SettingsWidget(QWidget* parent, MCV_Analysis* analysis)
    : QWidget(parent)
    , m_analysis(analysis)
{
    // The panels scroll in their dock: a wheel turned to scroll must not
    // change the value of a control that passes under the cursor.
    WheelFocusFilter::cover(this);
}

UI_SettingsWidget::~UI_SettingsWidget()
{
    // The downsampling widget is created without a parent, so this panel deletes it itself; once
    // docked, the main window becomes its parent.
    delete m_downsamplingWidget.data();
}

void UI_SettingsWidget::refreshInputData()
{
    if (!m_inputDataComboBox)
        return;
    fillWithPointsSets(m_inputDataComboBox);
    // The last set is selected, then applied explicitly, because setCurrentIndex signals only when
    // the index changes.
    m_inputDataComboBox->setCurrentIndex(m_inputDataComboBox->count() - 1);
    inputDataChanged(m_inputDataComboBox->currentIndex());
}

void UI_SettingsWidget::initUI()
{
}

void UI_SettingsWidget::updateMarkerSelection()
{
    if (!m_markerSelectionWidget || !m_analysis)
        return;
    m_markerSelectionWidget->setData(m_analysis, false);
}

void UI_SettingsWidget::detachAnalysis()
{
    // Cleared first, so any later inputDataChanged returns before it reaches the analysis.
    m_analysis = nullptr;
    if (m_markerSelectionWidget)
        m_markerSelectionWidget->setData(nullptr, false);
    if (m_downsamplingWidget)
        m_downsamplingWidget->setAnalysis(nullptr);
}

QGridLayout* UI_SettingsWidget::buildScrollingContent()
{
    m_layout = new QGridLayout(this);
    auto* scrollArea = new QScrollArea(this);
    // The content widget follows the area's size, and the area scrolls when the content is taller.
    scrollArea->setWidgetResizable(true);
    auto* content = new QWidget(scrollArea);
    auto* grid = new QGridLayout(content);
    scrollArea->setWidget(content);
    m_layout->addWidget(scrollArea, 0, 0);

    auto* markers = new UI_ExpanderWidget(content, true, false);
    markers->setTitle("Active Markers");
    // Two columns, and the Sample box is not shown.
    m_markerSelectionWidget = new UI_MarkerSelectionWidget(markers, 2);
    m_markerSelectionWidget->setData(m_analysis, false);
    markers->setBody(m_markerSelectionWidget);
    grid->addWidget(markers, 0, 0);
    return grid;
}

QWidget* UI_SettingsWidget::buildInputDataBox(QWidget* parent)
{
    auto* expander = new UI_ExpanderWidget(parent, true, false);
    expander->setTitle("Input Data");
    auto* body = new QWidget(expander);
    auto* rows = new QGridLayout(body);
    m_inputDataComboBox = new QComboBox(body);
    rows->addWidget(m_inputDataComboBox, 0, 0);
    auto* downsample = new QPushButton("Downsampling ...", body);
    rows->addWidget(downsample, 1, 0);
    expander->setBody(body);
    m_downsamplingWidget = new UI_SelectiveDownsamplingWidget;
    m_downsamplingWidget->setAnalysis(m_analysis);
    connect(downsample, &QPushButton::clicked, this, &UI_SettingsWidget::downsampleButtonClicked);
    connect(m_downsamplingWidget, &UI_SelectiveDownsamplingWidget::dataDownsampled, this,
            &UI_SettingsWidget::downsamplingComplete);
    connect(m_inputDataComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &UI_SettingsWidget::inputDataChanged);
    fillWithPointsSets(m_inputDataComboBox);
    return expander;
}

void UI_SettingsWidget::inputDataChanged(int)
{
    if (!m_analysis)
        return;
    const std::string name = m_inputDataComboBox->currentText().toStdString();
    // An empty name means the list is empty; the analysis keeps its input. A name with no matching
    // set passes null on to both receivers.
    if (name.empty())
        return;
    MCV_DerivedDataPoints* chosen = pointsSetNamed(name);
    m_analysis->setInputData(chosen);
    if (m_downsamplingWidget)
        m_downsamplingWidget->setInputData(chosen);
}

void UI_SettingsWidget::downsampleButtonClicked()
{
    QMainWindow* mainWindow = nullptr;
    // Walks up the parents to the nearest QMainWindow; without one the button does nothing.
    for (QWidget* widget = parentWidget(); widget && !mainWindow; widget = widget->parentWidget())
        mainWindow = qobject_cast<QMainWindow*>(widget);
    if (!mainWindow || !m_downsamplingWidget)
        return;
    mainWindow->addDockWidget(Qt::RightDockWidgetArea, m_downsamplingWidget);
    m_downsamplingWidget->setFloating(true);
    m_downsamplingWidget->setVisibility(true);
}

void UI_SettingsWidget::downsamplingComplete()
{
    emit dataDownsampled();
}

void UI_SettingsWidget::fillWithPointsSets(QComboBox* box)
{
    // The previous text is selected again if a set with that name is still listed; with no
    // registry the list stays empty.
    const QString current = box->currentText();
    box->clear();
    if (MCV_DataRegistry::currentGeneration() != 0)
        for (const MCV_DerivedDataPoints* points : MCV_DataRegistry::instance()->pointsDataList())
            box->addItem(QString::fromStdString(points->name()));
    box->setCurrentText(current);
}

MCV_DerivedDataPoints* UI_SettingsWidget::pointsSetNamed(const std::string& name)
{
    // The loop does not stop at a match, so with two sets named "A" the later one in the list is
    // returned.
    MCV_DerivedDataPoints* found = nullptr;
    if (MCV_DataRegistry::currentGeneration() != 0)
        for (MCV_DerivedDataPoints* points : MCV_DataRegistry::instance()->pointsDataList())
            if (points->name() == name)
                found = points;
    return found;
}
