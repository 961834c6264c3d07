/*
 * Shows the live state of an encryption or decryption run in a non-modal window. A timer calls
 * refresh every kRefreshMs, and refresh copies one progress snapshot into the bar and five labels.
 * The dialog only reads progress. Cancelling does not close it: it emits cancelRequested once, and
 * nothing in this code closes the window.
 */
#include "dialogs/batchprogressdialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A few times a second: often enough to look alive, rarely enough to cost
// nothing against the files.
constexpr int kRefreshMs = 250;

QLabel* makeValue(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

BatchProgressDialog::BatchProgressDialog(const BatchProgress& progress, bool encrypt,
                                         QWidget* parent)
    // Not kept on top: the failure messages and questions of the run it shows
    // must come above it.
    : QDialog(parent, Qt::Dialog), m_progress(progress) {
    setObjectName(QStringLiteral("FormBatchProgress"));
    setWindowTitle(encrypt ? QStringLiteral("Encrypting files")
                           : QStringLiteral("Decrypting files"));
    setModal(false);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar"));
    // Per-mille range, so the bar is set with values from 0 to 1000 computed in refresh.
    m_bar->setRange(0, 1000);
    m_files = makeValue(this, "LabelFiles");
    m_bytes = makeValue(this, "LabelBytes");
    m_rate = makeValue(this, "LabelRate");
    m_timeLeft = makeValue(this, "LabelTimeLeft");
    m_current = makeValue(this, "LabelCurrentFile");
    // The minimum width gives the elided path some room; refresh elides to whatever width the
    // label has at that moment.
    m_current->setMinimumWidth(360);
    m_current->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("ButtonCancel"));
    // Not auto-default, so pressing Enter does not trigger Cancel.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &BatchProgressDialog::reject);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Files:"), m_files);
    fields->addRow(QStringLiteral("Bytes:"), m_bytes);
    fields->addRow(QStringLiteral("Rate:"), m_rate);
    fields->addRow(QStringLiteral("Time left:"), m_timeLeft);
    fields->addRow(QStringLiteral("File:"), m_current);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_bar);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &BatchProgressDialog::refresh);
    m_timer->start();
    // Fills the fields at once instead of leaving them blank for the first interval.
    refresh();
}

void BatchProgressDialog::refresh() {
    // One snapshot per refresh, so all fields show the same moment of the run.
    const BatchProgress::Snapshot now = m_progress.snapshot();
    m_files->setText(QStringLiteral("%1 of %2").arg(now.filesDone).arg(now.filesTotal));
    m_bytes->setText(QStringLiteral("%1 of %2")
                         .arg(formatByteCount(now.bytesDone), formatByteCount(now.bytesTotal)));
    const double rate = now.bytesPerSecond();
    // Until any bytes have been counted (rate zero or less) the field shows "--".
    m_rate->setText(rate > 0 ? formatByteCount(qint64(rate)) + QStringLiteral("/s")
                             : QStringLiteral("--"));
    m_timeLeft->setText(formatDuration(now.secondsLeft()));
    // The label shows the path shortened in the middle to its width; the tooltip below keeps the
    // full path.
    const QString current =
        m_current->fontMetrics().elidedText(now.current, Qt::ElideMiddle, m_current->width());
    m_current->setText(current);
    // For the bar below: 3,000,000 of 12,000,000 bytes gives 250; qMin holds it at 1000 if done
    // exceeds total; with no bytes, 2 of 8 files gives 250; with both totals 0 the bar keeps its
    // value.
    m_current->setToolTip(now.current);
    // By bytes when there are any, so one large file moves the bar too.
    if (now.bytesTotal > 0)
        m_bar->setValue(int(qMin<qint64>(1000, now.bytesDone * 1000 / now.bytesTotal)));
    else if (now.filesTotal > 0)
        m_bar->setValue(now.filesDone * 1000 / now.filesTotal);
}

// Overrides QDialog::reject, so Escape and the Cancel button both end here and the dialog does not
// close.
void BatchProgressDialog::reject() {
    // The window stays until the run has ended; only the first Cancel counts.
    if (!m_cancel->isEnabled())
        return;
    // The disabled button doubles as the record that the one cancel request has been sent.
    m_cancel->setEnabled(false);
    m_cancel->setText(QStringLiteral("Stopping..."));
    emit cancelRequested();
}
