/*
 * Lays out a resizable dialog's controls by anchors. AddAnchor records each control's rectangle
 * and packs one mode per edge into a flags word. resizeEvent works out which window edge moved,
 * and Reposition turns that into one mode per axis through ApplyMode. OnInitDialog must run first:
 * it stores the starting size that scale and fraction modes measure from, and the previous
 * geometry each pass measures its change from. moveEvent and resizeEvent keep that previous
 * geometry current, ApplyTrackLimits sets the size limits, and OnDestroy saves the placement under
 * PlacementKey.
 */
#include "ResizeDlg.h"

#include "PlatformTools.h"
#include "SizeGripExt.h"

#include <QMoveEvent>
#include <QResizeEvent>

namespace {

// Each edge's mode is a 4-bit field; shifts 0, 4, 8 and 12 give left, right, top and bottom, as
// AddAnchor packs them.
std::uint32_t Mode(std::uint32_t flags, int shift) { return (flags >> shift) & 0xFu; }

// One axis of a control: where its near and far edges go for the mode in effect.
struct AxisResult {
    int Near;
    int Far;
    bool UpdatesRecord;
};

// change is the size change since the last pass and totalChange since the start. UpdatesRecord
// says whether the result becomes the anchor's stored rectangle for the next pass.
AxisResult ApplyMode(std::uint32_t mode, int recordNear, int recordFar, int change, int totalChange,
                     int client, int initialClient, double fraction, double growFraction)
{
    const int size = recordFar - recordNear;
    switch (mode) {
    // The far edge follows the size change: stored 10 to 110 with change +20 gives 10 to 130.
    case AnchorStretch:
        return {recordNear, recordFar + change, true};
    case AnchorMove:
        return {recordNear + change, recordFar + change, true};
    // The control's middle sits at fraction of the client size: fraction 0.5, client 400 and size
    // 100 give 150 to 250.
    case AnchorCenter: {
        const int near = static_cast<int>(client * fraction - size * 0.5);
        return {near, near + size, true};
    }
    // Both edges scale from the stored rectangle: 100 to 200 with initial 400 and client 600 gives
    // 150 to 300. The guard avoids dividing by zero, and the record is not updated so every pass
    // scales from the same start.
    case AnchorScale:
        if (initialClient <= 0)
            return {recordNear, recordFar, false};
        return {static_cast<int>(static_cast<double>(recordNear) * client / initialClient),
                static_cast<int>(static_cast<double>(recordFar) * client / initialClient), false};
    // The near edge moves by fraction of the total change and the far edge by fraction plus
    // growFraction. With 0.5 and 0.5 and a total change of 40, the near edge moves 20 and the far
    // edge 40.
    case AnchorFraction:
        return {recordNear + static_cast<int>(fraction * totalChange),
                static_cast<int>(recordNear + size + (fraction + growFraction) * totalChange), false};
    default: // AnchorFixed, and values above the table leave the axis alone
        return {recordNear, recordFar, true};
    }
}

} // namespace

CResizeDlg::CResizeDlg(int widthUnits, int heightUnits, QWidget* parent)
    : CDialog(widthUnits, heightUnits, parent)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
}

CResizeDlg::~CResizeDlg() = default;

bool CResizeDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The full geometry is kept so ReadSizingEdge can tell which side moved; only the size counts
    // as the starting point.
    previousClient_ = geometry();
    initialClient_ = size();
    maximizedAtLastPass_ = isMaximized();
    grip_ = new CSizeGripExt(this);
    grip_->SetTriangular(true);
    grip_->SetTransparent(false);
    // The grip is hidden while maximised, here and after each resize.
    grip_->SetGripVisible(!isMaximized());
    grip_->Reposition();
    return true;
}

void CResizeDlg::OnDestroy()
{
    // Without a key nothing is saved; a failed save is reported in a message box.
    if (PlacementKey.isEmpty())
        return;
    if (!Placement.Save(this, PlacementKey, QStringLiteral("Position")))
        Tools().ShowMessage(this, QStringLiteral("Fail to Save!"), MessageTitle(), MessageButtons::Ok,
                            MessageIcon::None);
}

void CResizeDlg::AddAnchor(int controlId, std::uint32_t leftMode, std::uint32_t rightMode,
                           std::uint32_t topMode, std::uint32_t bottomMode, std::uint32_t options,
                           double fractionA, double fractionB, double fractionC, double fractionD)
{
    // An id with no control is ignored.
    if (QWidget* control = Control(controlId))
        AddAnchor(control, leftMode, rightMode, topMode, bottomMode, options, fractionA, fractionB,
                  fractionC, fractionD);
}

void CResizeDlg::AddAnchor(QWidget* control, std::uint32_t leftMode, std::uint32_t rightMode,
                           std::uint32_t topMode, std::uint32_t bottomMode, std::uint32_t options,
                           double fractionA, double fractionB, double fractionC, double fractionD)
{
    if (!control)
        return;
    AnchorInfo anchor;
    bool isNumber = false;
    // A name that is not a number gives 0.
    anchor.ControlId = control->objectName().toInt(&isNumber);
    anchor.Control = control;
    // Modes are masked to 4 bits each and the options to 2 bits at bit 16, matching Mode and the
    // RepaintOnMove test in Reposition.
    anchor.Flags = (leftMode & 0xF) | (rightMode & 0xF) << 4 | (topMode & 0xF) << 8
                 | (bottomMode & 0xF) << 12 | (options & 0x3) << 16;
    // The rectangle is in dialog coordinates, with right and bottom one past the last pixel.
    const QRect rect(control->mapTo(this, QPoint(0, 0)), control->size());
    anchor.Left = rect.x();
    anchor.Top = rect.y();
    anchor.Right = rect.x() + rect.width();
    anchor.Bottom = rect.y() + rect.height();
    anchor.FractionA = fractionA;
    anchor.FractionB = fractionB;
    anchor.FractionC = fractionC;
    anchor.FractionD = fractionD;
    // For centre and scale modes the passed FractionA or FractionC is replaced by the control's
    // middle as a share of the dialog: a control from 150 to 250 in a 400 wide dialog gives 0.5.
    const auto centred = [](std::uint32_t mode) { return mode == AnchorCenter || mode == AnchorScale; };
    if ((centred(leftMode) || centred(rightMode)) && width() > 0)
        anchor.FractionA = (anchor.Left + anchor.Right) * 0.5 / width();
    if ((centred(topMode) || centred(bottomMode)) && height() > 0)
        anchor.FractionC = (anchor.Top + anchor.Bottom) * 0.5 / height();

    // Anchoring a control again replaces its earlier anchor.
    for (AnchorInfo& existing : anchors_) {
        if (existing.Control == control) {
            existing = anchor;
            return;
        }
    }
    anchors_.push_back(anchor);
}

void CResizeDlg::HideSizeGrip()
{
    // Before OnInitDialog there is no grip to hide.
    if (!grip_)
        return;
    grip_->SetGripVisible(false);
    grip_->Reposition();
}

void CResizeDlg::SetMinTrackSize(QSize size)
{
    minTrackSize_ = size;
    ApplyTrackLimits();
}

void CResizeDlg::SetAllowWidthChange(bool allow)
{
    allowWidthChange_ = allow;
    ApplyTrackLimits();
}

void CResizeDlg::SetAllowHeightChange(bool allow)
{
    allowHeightChange_ = allow;
    ApplyTrackLimits();
}

void CResizeDlg::ApplyTrackLimits()
{
    setMinimumSize(minTrackSize_);
    // When a direction may not change, its maximum is pinned to the minimum track size, so the
    // dialog cannot be resized that way.
    setMaximumWidth(allowWidthChange_ ? QWIDGETSIZE_MAX : minTrackSize_.width());
    setMaximumHeight(allowHeightChange_ ? QWIDGETSIZE_MAX : minTrackSize_.height());
}

std::int32_t CResizeDlg::ReadSizingEdge(const QRect& now) const
{
    const QRect& before = previousClient_;
    // A side that stayed put while the size changed is the one not being dragged.
    int horizontal = 0; // 0 none, 1 left, 2 right
    // If both sides moved, or only the right, the right edge counts as dragged.
    if (now.width() != before.width())
        horizontal = now.left() != before.left() && now.right() == before.right() ? 1 : 2;
    int vertical = 0; // 0 none, 1 top, 2 bottom
    if (now.height() != before.height())
        vertical = now.top() != before.top() && now.bottom() == before.bottom() ? 1 : 2;

    // Indexed by the horizontal code, then the vertical one.
    static constexpr std::int32_t Codes[3][3] = {
        {NoEdge, EdgeTop, EdgeBottom},
        {EdgeLeft, EdgeTopLeft, EdgeBottomLeft},
        {EdgeRight, EdgeTopRight, EdgeBottomRight},
    };
    return Codes[horizontal][vertical];
}

void CResizeDlg::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // A move alone keeps the layout; it only shifts where the next drag starts from. A
    // drag of the left or top edge moves and resizes at once and is left to resizeEvent.
    if (Initialised() && size() == previousClient_.size())
        previousClient_ = geometry();
}

void CResizeDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (!Initialised() || isMinimized())
        return; // minimising leaves every control where it was

    const QRect now = geometry();
    if (!anchors_.empty()) {
        bool left = false, right = false, top = false, bottom = false;
        // Maximising or restoring counts as dragging the right and bottom edges, so controls
        // anchored to them follow the jump.
        if (isMaximized() || maximizedAtLastPass_) {
            right = bottom = true;
        } else {
            SizingEdge = ReadSizingEdge(now);
            left = SizingEdge == EdgeLeft || SizingEdge == EdgeTopLeft || SizingEdge == EdgeBottomLeft;
            right = SizingEdge == EdgeRight || SizingEdge == EdgeTopRight || SizingEdge == EdgeBottomRight;
            top = SizingEdge == EdgeTop || SizingEdge == EdgeTopLeft || SizingEdge == EdgeTopRight;
            bottom = SizingEdge == EdgeBottom || SizingEdge == EdgeBottomLeft || SizingEdge == EdgeBottomRight;
        }
        // If no edge is found to have moved, no control is touched.
        if (left || right || top || bottom) {
            for (AnchorInfo& anchor : anchors_)
                Reposition(anchor, left, right, top, bottom, now.size());
        }
    }
    // Updated after every pass, with or without anchors, so the next change is measured from here.
    previousClient_ = now;
    maximizedAtLastPass_ = isMaximized();
    SizingEdge = NoEdge;
    if (grip_) {
        grip_->SetGripVisible(!isMaximized());
        grip_->Reposition();
    }
}

void CResizeDlg::Reposition(AnchorInfo& anchor, bool left, bool right, bool top, bool bottom, QSize now)
{
    QWidget* control = anchor.Control;
    if (!control)
        return;
    const int change = now.width() - previousClient_.width();
    const int changeY = now.height() - previousClient_.height();
    const int totalChange = now.width() - initialClient_.width();
    const int totalChangeY = now.height() - initialClient_.height();
    const QRect actual = control->geometry();

    const std::uint32_t leftMode = Mode(anchor.Flags, 0), rightMode = Mode(anchor.Flags, 4);
    const std::uint32_t topMode = Mode(anchor.Flags, 8), bottomMode = Mode(anchor.Flags, 12);
    const auto fromStart = [](std::uint32_t mode) { return mode == AnchorScale || mode == AnchorFraction; };

    // The dragged edge's mode applies, the left or top one first; an edge whose mode is 0 gives
    // way to the other.
    const std::uint32_t horizontalMode = left && leftMode ? leftMode : right && rightMode ? rightMode : AnchorFixed;
    AxisResult x;
    // With neither dragged edge applying, a control laid out from its starting rectangle keeps its
    // current geometry, because scale and fraction never update the stored rectangle.
    if (horizontalMode == AnchorFixed && (fromStart(leftMode) || fromStart(rightMode)))
        x = {actual.x(), actual.x() + actual.width(), false}; // the last position stays
    else
        x = ApplyMode(horizontalMode, anchor.Left, anchor.Right, change, totalChange, now.width(),
                      initialClient_.width(), anchor.FractionA, anchor.FractionB);

    // The same rule on the vertical axis: a control laid out from its starting rectangle
    // on either edge keeps its last position while the other edge is dragged.
    const std::uint32_t verticalMode = top && topMode ? topMode : bottom && bottomMode ? bottomMode : AnchorFixed;
    AxisResult y;
    if (verticalMode == AnchorFixed && (fromStart(topMode) || fromStart(bottomMode)))
        y = {actual.y(), actual.y() + actual.height(), false};
    else
        y = ApplyMode(verticalMode, anchor.Top, anchor.Bottom, changeY, totalChangeY, now.height(),
                      initialClient_.height(), anchor.FractionC, anchor.FractionD);

    // The new edges are compared with the stored rectangle where it tracks the control, and with
    // the control's actual geometry where it does not.
    const int oldLeft = x.UpdatesRecord ? anchor.Left : actual.x();
    const int oldRight = x.UpdatesRecord ? anchor.Right : actual.x() + actual.width();
    const int oldTop = y.UpdatesRecord ? anchor.Top : actual.y();
    const int oldBottom = y.UpdatesRecord ? anchor.Bottom : actual.y() + actual.height();
    if (x.Near != oldLeft || x.Far != oldRight || y.Near != oldTop || y.Far != oldBottom) {
        // Qt paints top-level windows double-buffered, so a moved control never leaves a
        // stale image behind; RepaintOnMove only asks for the repaint it would have forced.
        const bool repaint = anchor.Flags & (RepaintOnMove << 16);
        control->setGeometry(x.Near, y.Near, x.Far - x.Near, y.Far - y.Near);
        // The control and the area it left are both repainted.
        if (repaint) {
            control->update();
            update(QRect(QPoint(oldLeft, oldTop), QPoint(oldRight - 1, oldBottom - 1)));
        }
    }
    // Only modes that work from the last position write back, so the next pass adds its change to
    // this one.
    if (x.UpdatesRecord) {
        anchor.Left = x.Near;
        anchor.Right = x.Far;
    }
    if (y.UpdatesRecord) {
        anchor.Top = y.Near;
        anchor.Bottom = y.Far;
    }
}
