#pragma once

#include <QSizeGrip>

// The grip in a resizable window's lower-right corner. Triangular: only the lower-right
// half reacts and paints. Transparent is kept as a flag: Qt widgets paint over their
// parent's background already, so there is nothing to mask out.
class CSizeGripExt : public QSizeGrip {
    Q_OBJECT
public:
    explicit CSizeGripExt(QWidget* parent);

    void SetGripVisible(bool visible) { GripVisible = visible; }
    void SetTriangular(bool triangular);
    void SetTransparent(bool transparent) { GripTransparent = transparent; }
    // Moves the grip into the parent's lower-right corner, below its siblings, and shows
    // or hides it by GripVisible.
    void Reposition();

    bool GripVisible = true;
    bool GripTriangular = false;
    bool GripTransparent = false;

protected:
    void changeEvent(QEvent* event) override;

private:
    void ApplyMetrics();
};
