/*
 * Shows a background copy's progress in a strip with a cancel button, driven by the model's
 * copyStateChanged signal. When a copy begins, the handler starts a one-shot delay timer and an
 * elapsed clock; when it ends, it clears both. refresh() then decides what shows: while copying,
 * the strip appears only once the delay has passed, and afterwards only while the model reports a
 * copy failure.
 */
#include "tools/csv/ui/CSVCopyProgress.h"

#include "tools/csv/CSVToolViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

CSVCopyProgress::CSVCopyProgress(CSVToolViewModel* model, QWidget* parent, int delayMs)
    : QWidget(parent), m_model(model), m_label(new QLabel), m_bar(new QProgressBar),
      m_cancel(new QPushButton(QStringLiteral("Cancel")))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(8);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(m_label);
    m_bar->setTextVisible(false);
    // The bar counts in thousandths, so any row count maps to it: 250 000 of 1 000 000 rows gives
    // 250.
    m_bar->setRange(0, 1000);
    m_bar->setMaximumHeight(8);
    row->addWidget(m_bar, 1);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setToolTip(QStringLiteral("Stop copying; the clipboard keeps what it held"));
    row->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model->cancelCopy(); });

    m_delay.setSingleShot(true);
    m_delay.setInterval(delayMs);
    connect(&m_delay, &QTimer::timeout, this, &CSVCopyProgress::refresh);
    connect(m_model, &CSVToolViewModel::copyStateChanged, this, [this] {
        if (!m_model->isCopying()) {
            m_delay.stop();
            m_running.invalidate();
        } else if (!m_running.isValid()) {
            m_running.start();
            m_delay.start();
        }
        refresh();
    });
    // The strip stays hidden until a copy outlasts the delay or fails.
    hide();
}

void CSVCopyProgress::refresh()
{
    const bool copying = m_model->isCopying();
    m_bar->setVisible(copying);
    m_cancel->setVisible(copying);
    if (!copying) {
        // A copy that failed says so here until the next copy is asked for.
        m_label->setText(m_model->copyFailure().value_or(QString()));
        setVisible(m_model->copyFailure().has_value());
        return;
    }
    const qsizetype total = m_model->copyRowsTotal();
    // Clamped so that neither the label nor the bar ever shows more rows done than the total.
    const qsizetype done = std::min(m_model->copyRowsDone(), total);
    const QLocale locale;
    m_label->setText(QStringLiteral("Copying %1 of %2 rows\u2026").arg(locale.toString(done), locale.toString(total)));
    m_bar->setValue(total > 0 ? int(done * 1000 / total) : 0);
    // Hidden again at the start of a copy that follows a failed one, until the delay has passed.
    setVisible(m_running.isValid() && m_running.elapsed() >= m_delay.interval());
}
