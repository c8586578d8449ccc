#pragma once

#include <QObject>
#include <QString>

class ClipboardReader;

// Whether the clipboard holds text, and that text, learnt without the GUI thread ever waiting
// on the clipboard's owner (see `ClipboardReader`): an owner that stays silent past
// `ownerTimeoutMs` counts as no text. The questions go to the owner even when it is this
// program, one after the other, on a reader of the watch's own.
class TimestampClipboardWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int ownerTimeoutMs = 2000;

    explicit TimestampClipboardWatch(QObject* parent = nullptr);
    ~TimestampClipboardWatch() override;

    // While on (the view is shown in a window that is not inactive), every change of the
    // clipboard is looked at; turning it on looks at once.
    void setWatching(bool watching);

    // Asks for the clipboard's text; textRead follows when there is some.
    void readText();

signals:
    void hasTextChanged(bool hasText);
    void textRead(const QString& text);

private:
    void check();
    void applyCheck(bool hasText);

    ClipboardReader* m_reader;
    bool m_watching = false;
    bool m_hasText = false;
    bool m_checking = false;
    bool m_checkAgain = false;
    bool m_reading = false;
};
