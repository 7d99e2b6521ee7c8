#pragma once

#include <QObject>

class QWidget;

/// Lets the wheel change a spin box, combo box or slider only once the user
/// has given that control the focus (by click or Tab). Over any other such
/// control the wheel goes on to what holds it, so a scrolling panel scrolls
/// instead of changing a value on its way. Covers one widget and every widget
/// placed below it, at once or later.
class WheelFocusFilter : public QObject
{
    Q_OBJECT

public:
    /// Covers `root` and all below it; the filter lives as a child of `root`.
    static void cover(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelFocusFilter(QWidget* root);
    void watchTree(QWidget* widget);
    void watch(QWidget* widget);
    /// Click and Tab still focus the control; the wheel no longer does.
    static void dropWheelFocus(QWidget* widget);
    static bool changesUnderWheel(const QObject* object);
};
