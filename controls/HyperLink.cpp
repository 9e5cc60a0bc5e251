/*
 * The link label's behaviour. The first show binds the target and caption and fits the size. A
 * mouse move lights the link and starts a polling timer, which turns the light off once the
 * pointer is outside. A left release inside opens the target, then either marks the link visited
 * or beeps and says why the open failed. paintEvent draws the text itself, in the colour chosen by
 * IsHovering and IsVisited, underlined while underlined_ is set.
 */
#include "HyperLink.h"

#include "DialogUnits.h"
#include "PlatformTools.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QUrl>

namespace {

// The platform shell's results: above 32 is success, 31 is "no application associated".
constexpr int OpenSucceeded = 33;
constexpr int NoAssociation = 31;

} // namespace

CHyperLink::CHyperLink(const QString& caption, QWidget* parent) : QLabel(caption, parent)
{
    // Plain text, so a caption or address holding markup characters shows as typed rather than as
    // rich text.
    setTextFormat(Qt::PlainText);
    // Without tracking, mouseMoveEvent would arrive only while a button is held, and hovering
    // would never light the link.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

void CHyperLink::showEvent(QShowEvent* event)
{
    // Binding waits for the first show, so that a caption and a SetLinkTarget given after
    // construction are both known; later shows skip it.
    if (!bound_)
        Bind();
    QLabel::showEvent(event);
}

void CHyperLink::Bind()
{
    bound_ = true;
    if (linkTarget_.isEmpty())
        linkTarget_ = text();
    // A link made without a caption shows its target; when both are empty, it stays empty.
    if (text().isEmpty())
        setText(linkTarget_);
    FitToText();
    setToolTip(linkTarget_);
}

void CHyperLink::SetLinkTarget(const QString& target)
{
    linkTarget_ = target;
    // Before binding, only the target is stored; Bind fits the text and sets the tool tip later.
    if (!bound_)
        return;
    FitToText();
    setToolTip(linkTarget_);
}

QFont CHyperLink::UnderlinedFont() const
{
    QFont underlined = font();
    underlined.setUnderline(true);
    return underlined;
}

void CHyperLink::FitToText()
{
    if (!FitEnabled)
        return;
    // The text is measured in the underlined font, the way it is drawn while hovered, so one size
    // serves both states.
    const QFontMetrics metrics(UnderlinedFont());
    // What the label's frame and margins take beyond the contents; it is added back to the text
    // size.
    const QSize frame = size() - contentsRect().size();
    const int wantedWidth = TextWidth(UnderlinedFont(), text()) + frame.width();
    const int wantedHeight = metrics.height() + frame.height();

    const QRect now = geometry();
    int left = now.x(), right = now.x() + now.width();
    int top = now.y(), bottom = now.y() + now.height();
    if (alignment() & Qt::AlignVCenter) {
        // Centred: both edges move by half the difference. A height of 30 wanting 20 gives an
        // inset of 5. A want taller than the control gives a negative inset, and both edges grow.
        const int inset = (now.height() - wantedHeight) / 2;
        top += inset;
        bottom -= inset;
    } else {
        bottom = top + wantedHeight;
    }
    if (alignment() & Qt::AlignHCenter) {
        const int inset = (now.width() - wantedWidth) / 2;
        left += inset;
        right -= inset;
    } else if (alignment() & Qt::AlignRight) {
        // Right-aligned keeps the right edge: a right edge at 200 wanting 80 puts the left edge at
        // 120.
        left = right - wantedWidth;
    } else {
        right = left + wantedWidth;
    }
    setGeometry(left, top, right - left, bottom - top);
}

void CHyperLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The whole control is filled with the window colour first, because the text is drawn here
    // rather than by QLabel.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setFont(underlined_ ? UnderlinedFont() : font());
    // Hover outranks visited, and visited outranks normal.
    painter.setPen(IsHovering ? HoverColor : IsVisited ? VisitedColor : NormalColor);
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event)
{
    if (!IsHovering) {
        IsHovering = true;
        underlined_ = true;
        update();
        // IsHovering guards this block, so the timer starts once per hover; timerEvent stops it.
        hoverTimer_.start(HoverCheckMilliseconds, this);
    }
    QLabel::mouseMoveEvent(event);
}

// Qt reports a leave only while the window has the pointer; a pointer that leaves into
// a pop-up or another program would leave the link lit, so the link looks itself.
void CHyperLink::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != hoverTimer_.timerId()) {
        QLabel::timerEvent(event);
        return;
    }
    // The pointer is still over the link, so polling goes on.
    if (rect().contains(mapFromGlobal(QCursor::pos())))
        return;
    IsHovering = false;
    underlined_ = false;
    hoverTimer_.stop();
    update();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Only a left release still over the control opens the link, so pressing and dragging off does
    // nothing.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    IsHovering = false;
    const int code = OpenLink(linkTarget_);
    // Codes above 32 count as success. OpenLink returns only 33 or 31, so a failure here shows the
    // no-application text.
    IsVisited = code > 32;
    if (!IsVisited) {
        Tools().Beep();
        ShowOpenError(code);
    }
    update();
}

int CHyperLink::OpenLink(const QString& target)
{
    // The desktop picks the application, a browser for web addresses included; Qt only
    // says whether one took the address, so a refusal reads as "no application".
    return Tools().OpenUrl(QUrl::fromUserInput(target)) ? OpenSucceeded : NoAssociation;
}

void CHyperLink::ShowOpenError(int code)
{
    // Each known failure code has its own text; any other code, including one above 32, is shown
    // as unknown with its number.
    QString reason;
    switch (code) {
    case 0: reason = QStringLiteral("The operating system is out\nof memory or resources."); break;
    case 2: reason = QStringLiteral("The specified file was not found."); break;
    case 3: reason = QStringLiteral("The specified path was not found."); break;
    case 5: reason = QStringLiteral("The operating system denied\naccess to the specified file."); break;
    case 8: reason = QStringLiteral("There was not enough memory to complete the operation."); break;
    case 11: reason = QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."); break;
    case 26: reason = QStringLiteral("A sharing violation occurred. "); break;
    case 27: reason = QStringLiteral("The filename association is\nincomplete or invalid."); break;
    case 28: reason = QStringLiteral("The DDE transaction could not\nbe completed because the request timed out."); break;
    case 29: reason = QStringLiteral("The DDE transaction failed."); break;
    case 30:
        reason = QStringLiteral("The DDE transaction could not\nbe completed because other DDE transactions\n"
                                "were being processed.");
        break;
    case 31: reason = QStringLiteral("There is no application associated\nwith the given filename extension."); break;
    case 32: reason = QStringLiteral("The specified dynamic-link library was not found."); break;
    default: reason = QStringLiteral("Unknown Error (%1) occurred.").arg(code); break;
    }
    Tools().ShowMessage(this, QStringLiteral("Unable to open hyperlink:\n\n") + reason, MessageTitle(),
                        MessageButtons::Ok, MessageIcon::Warning);
}
