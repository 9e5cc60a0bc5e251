#pragma once

#include "AudioFileInfo.h"

#include <QDialog>

// A file's properties as the list knows them and the file system tells them: where it
// is, its size and dates, and the audio it holds. Modeless, like a file manager's
// properties window; it deletes itself when closed.
class CPropertiesDlg : public QDialog {
    Q_OBJECT
public:
    CPropertiesDlg(const QString& path, const QString& typeText, const AudioFileInfo& info,
                   QWidget* parent);

    // The value shown for a label ("Size:", "Duration:", ...), for tests.
    QString Value(const QString& label) const;
};
