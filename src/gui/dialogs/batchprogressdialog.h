#pragma once

#include "files/batchprogress.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// How far Encrypt All or Decrypt All has come: files done of all, bytes
// done of all, the rate, the time left and the file in hand, read from the
// run's progress a few times a second. Cancel (also Esc and the window's
// close box) asks the run to stop after the file in hand; the window stays
// until its owner closes it at the end of the run. Modeless, so the other
// windows stay usable.
class BatchProgressDialog : public QDialog {
    Q_OBJECT
public:
    BatchProgressDialog(const BatchProgress& progress, bool encrypt, QWidget* parent);

    // Shows the progress as it is now (the timer calls it).
    void refresh();
    const BatchProgress& progress() const { return m_progress; }

signals:
    void cancelRequested();

public slots:
    // Cancel: said once; the button then waits for the end.
    void reject() override;

private:
    const BatchProgress& m_progress;
    QLabel* m_files = nullptr;
    QLabel* m_bytes = nullptr;
    QLabel* m_rate = nullptr;
    QLabel* m_timeLeft = nullptr;
    QLabel* m_current = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_timer = nullptr;
};
