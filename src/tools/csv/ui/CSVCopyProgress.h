#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class CSVToolViewModel;
class QLabel;
class QProgressBar;
class QPushButton;

// The strip under the table that shows how far a background copy has come, with a button that
// stops it. It appears only once a copy has run for `delayMs`: shorter ones end unannounced.
// After a copy that failed it holds the model's sentence why, until the next copy.
class CSVCopyProgress : public QWidget {
    Q_OBJECT
public:
    explicit CSVCopyProgress(CSVToolViewModel* model, QWidget* parent = nullptr, int delayMs = 1000);

private:
    void refresh();

    CSVToolViewModel* m_model;
    QLabel* m_label;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    QTimer m_delay;
    QElapsedTimer m_running; // since the running copy started
};
