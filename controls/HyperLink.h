#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QLabel>

// A label that is a link: drawn in link colours, underlined while the pointer is over it,
// with a pointing hand and the target as its tool tip; a click opens the target through
// the desktop (Tools().OpenUrl). Alignment decides which edges FitToText keeps.
//
// The control is bound when it is first shown: a link without a target takes its
// caption as target, a link without a caption shows its target, and it fits its text.
class CHyperLink : public QLabel {
    Q_OBJECT
public:
    explicit CHyperLink(const QString& caption = {}, QWidget* parent = nullptr);

    // Stores the target; once bound, also fits the text and shows the target as tool tip.
    void SetLinkTarget(const QString& target);
    const QString& LinkTarget() const { return linkTarget_; }

    // Resizes the control to its caption (in the underlined font) keeping the edges its
    // alignment names: left, right or both sides equally; the top, or both equally when
    // vertically centred. Only while FitEnabled.
    void FitToText();

    // Opens the target with the desktop's application; the result code of the platform's
    // shell, above 32 on success.
    static int OpenLink(const QString& target);
    // "Unable to open hyperlink:" with the text for a failed open's code.
    void ShowOpenError(int code);

    QColor NormalColor{0, 0, 238};
    QColor VisitedColor{85, 26, 139};
    QColor HoverColor{255, 0, 0};
    bool IsHovering = false;
    bool IsVisited = false;
    bool FitEnabled = true;

    // How often a hovered link looks whether the pointer has left it. Qt numbers its
    // timers itself; this one runs only while hovered and stops with the control.
    static constexpr int HoverCheckMilliseconds = 100;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QFont UnderlinedFont() const;
    void Bind();

    QString linkTarget_;
    QBasicTimer hoverTimer_;
    bool underlined_ = false;
    bool bound_ = false;
};
