#pragma once

#include "DialogUnits.h"

#include <QDialog>

// The results of a modal run, numbered as the dialogs of the window tables number them.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// A dialog laid out in dialog units of the dialog font, as the window tables give it:
// every control sits at its table rectangle with its id as objectName, so tests find
// controls by id. OnInitDialog runs once, just before the dialog is first shown, when
// the controls exist at their table positions; OnDestroy runs once as it closes.
class CDialog : public QDialog {
    Q_OBJECT
public:
    // Client size in dialog units; the dialog font is set before anything is laid out.
    CDialog(int widthUnits, int heightUnits, QWidget* parent = nullptr);

    // Runs the dialog modally: IDOK when it was accepted, IDCANCEL otherwise.
    int DoModal();

    // The control with the given id, or null.
    QWidget* Control(int controlId) const;
    const DialogUnits& Units() const { return units_; }

    void setVisible(bool visible) override;
    void done(int result) override;

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnDestroy() {}
    bool Initialised() const { return initialised_; }

    // Places a child at its table rectangle (dialog units, from the origin) under its id;
    // 0 for none.
    template <typename Widget>
    Widget* Place(Widget* control, int controlId, int x, int y, int width, int height)
    {
        PlaceWidget(this, origin_, control, controlId, x, y, width, height);
        return control;
    }
    // The same on a page of the dialog, in dialog units from the page's corner.
    template <typename Widget>
    Widget* PlaceOn(QWidget* page, Widget* control, int controlId, int x, int y, int width, int height)
    {
        PlaceWidget(page, {}, control, controlId, x, y, width, height);
        return control;
    }
    // Where the table's (0, 0) lies in the dialog, in pixels: below a tab bar, say.
    void SetOrigin(QPoint origin) { origin_ = origin; }
    QPoint Origin() const { return origin_; }

private:
    void PlaceWidget(QWidget* parent, QPoint origin, QWidget* control, int controlId, int x, int y, int width,
                     int height);

    DialogUnits units_;
    QPoint origin_;
    bool initialised_ = false;
    bool destroyed_ = false;
};
