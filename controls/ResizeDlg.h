#pragma once

#include "Dialog.h"
#include "WindowPlacementStore.h"

#include <QPointer>

#include <cstdint>
#include <vector>

class CSizeGripExt;

// How a control follows the window's client size on one axis.
enum AnchorMode : std::uint32_t {
    AnchorFixed = 0,    // stays (but see the rule for windows mixing in modes 4 and 5)
    AnchorStretch = 1,  // far edge moves with the size change
    AnchorMove = 2,     // both edges move with the size change
    AnchorCenter = 3,   // centre stays at the fraction of the width it had when registered
    AnchorScale = 4,    // every edge scales with the client size
    AnchorFraction = 5, // moves and grows by fractions of the change since the start
};

// AddAnchor options. Both are kept for the windows that ask for them, but Qt paints every
// window into a back buffer: there is no background erase for a control to be excluded
// from, and a moved control never leaves its old image behind.
enum AnchorOption : std::uint32_t {
    ExcludeFromErase = 1,
    RepaintOnMove = 2,
};

struct AnchorInfo {
    int ControlId = 0; // objectName of the control, as a number; 0 for unnamed controls
    QPointer<QWidget> Control;
    // Bits 0-3 horizontal mode for a left-edge drag, 4-7 for a right-edge drag (and
    // maximise/restore), 8-11 vertical for the top edge, 12-15 for the bottom edge,
    // bit 16 ExcludeFromErase, bit 17 RepaintOnMove.
    std::uint32_t Flags = 0;
    int Left = 0, Top = 0, Right = 0, Bottom = 0; // right and bottom exclusive
    double FractionA = 0, FractionB = 0, FractionC = 0, FractionD = 0;
};

// A dialog whose controls follow its size by the mode registered for each (AddAnchor),
// with a size grip, a minimum tracking size and a stored placement. Controls are laid
// out in dialog units by CDialog.
//
// Which edge the user drags decides which of a control's modes applies. Qt does not say
// which edge is dragged: it is read off which sides of the window's geometry moved.
// Maximising and restoring count as the right and bottom edges.
class CResizeDlg : public CDialog {
    Q_OBJECT
public:
    // The sizing edge codes, as the windowing systems report them.
    enum Edge : std::int32_t {
        NoEdge = 0, EdgeLeft = 1, EdgeRight = 2, EdgeTop = 3, EdgeTopLeft = 4,
        EdgeTopRight = 5, EdgeBottom = 6, EdgeBottomLeft = 7, EdgeBottomRight = 8,
    };

    // Client size in dialog units; the dialog font is set before anything is laid out.
    CResizeDlg(int widthUnits, int heightUnits, QWidget* parent = nullptr);
    ~CResizeDlg() override;

    // Registers a control (by id, or directly for controls without one); a second call
    // for the same control replaces the first. Call after OnInitDialog of this class.
    void AddAnchor(int controlId, std::uint32_t leftMode, std::uint32_t rightMode,
                   std::uint32_t topMode, std::uint32_t bottomMode, std::uint32_t options = 0,
                   double fractionA = 0, double fractionB = 0, double fractionC = 0,
                   double fractionD = 0);
    void AddAnchor(QWidget* control, std::uint32_t leftMode, std::uint32_t rightMode,
                   std::uint32_t topMode, std::uint32_t bottomMode, std::uint32_t options = 0,
                   double fractionA = 0, double fractionB = 0, double fractionC = 0,
                   double fractionD = 0);
    const std::vector<AnchorInfo>& Anchors() const { return anchors_; }

    // Hides the grip until the next size change.
    void HideSizeGrip();
    CSizeGripExt* SizeGrip() const { return grip_; }

    void SetMinTrackSize(QSize size);
    void SetAllowWidthChange(bool allow);
    void SetAllowHeightChange(bool allow);
    QSize MinTrackSize() const { return minTrackSize_; }

    // When set, the placement is saved under this entry of "Position" as the dialog
    // closes, and "Fail to Save!" is shown if that fails.
    QString PlacementKey;
    WindowPlacementStore Placement;

    // The edge the last size change was read as; 0 between size changes.
    std::int32_t SizingEdge = NoEdge;

protected:
    // Derived dialogs call the base first, then register anchors.
    bool OnInitDialog() override;
    // Runs while the dialog's geometry can still be read.
    void OnDestroy() override;

    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void ApplyTrackLimits();
    std::int32_t ReadSizingEdge(const QRect& now) const;
    void Reposition(AnchorInfo& anchor, bool left, bool right, bool top, bool bottom, QSize now);

    std::vector<AnchorInfo> anchors_;
    QRect previousClient_;
    QSize initialClient_;
    bool maximizedAtLastPass_ = false;
    QSize minTrackSize_{0, 0};
    bool allowWidthChange_ = true;
    bool allowHeightChange_ = true;
    CSizeGripExt* grip_ = nullptr;
};
