#include "framework/WheelFocusFilter.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

void WheelFocusFilter::cover(QWidget* root)
{
    new WheelFocusFilter(root);
}

WheelFocusFilter::WheelFocusFilter(QWidget* root)
    : QObject(root)
{
    watchTree(root);
}

void WheelFocusFilter::watchTree(QWidget* widget)
{
    watch(widget);
    for (QWidget* child : widget->findChildren<QWidget*>())
        watch(child);
}

void WheelFocusFilter::watch(QWidget* widget)
{
    widget->installEventFilter(this);
    dropWheelFocus(widget);
}

bool WheelFocusFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        // A child still being constructed is no control yet; its Polish
        // event, before it is first shown, comes when it is one.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            watchTree(static_cast<QWidget*>(child));
        break;
    }
    case QEvent::Polish:
        dropWheelFocus(static_cast<QWidget*>(watched));
        break;
    case QEvent::Wheel:
        if (changesUnderWheel(watched) && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Filtered but not accepted: the application hands the wheel on
            // to the parents, up to the scroll area.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void WheelFocusFilter::dropWheelFocus(QWidget* widget)
{
    if (changesUnderWheel(widget) && widget->focusPolicy() == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
}

bool WheelFocusFilter::changesUnderWheel(const QObject* object)
{
    // Scroll bars are how the panel scrolls; they keep the wheel.
    return qobject_cast<const QAbstractSpinBox*>(object) || qobject_cast<const QComboBox*>(object) ||
           (qobject_cast<const QAbstractSlider*>(object) && !qobject_cast<const QScrollBar*>(object));
}
