#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>

class QProgressBar;

// The small window that shows while files are being added: a moving bar, the file being
// read in its caption, and Cancel. It shows only when loading takes longer than half a
// second, so adding a few quick files never flashes it.
class CProcessing : public QDialog {
    Q_OBJECT
public:
    // onCancel runs for Cancel and for the close box: it asks the loader to stop after
    // the file it is adding; the dialog stays up until the loader's end hides it.
    CProcessing(QWidget* owner, std::function<void()> onCancel);

    // Centres the dialog over its owner, clears its caption and starts the half-second
    // timer that shows it.
    void BeginLoading();
    // Kills the timer and hides the dialog.
    void EndLoading();

    static constexpr int ShowDelayMilliseconds = 500;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> onCancel_;
    QTimer showTimer_;
    QProgressBar* bar_;
};
