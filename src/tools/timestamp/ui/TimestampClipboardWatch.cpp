#include "tools/timestamp/ui/TimestampClipboardWatch.h"

#include "kit/ui/ClipboardReader.h"

#include <QClipboard>
#include <QGuiApplication>

#include <utility>

TimestampClipboardWatch::TimestampClipboardWatch(QObject* parent)
    : QObject(parent), m_reader(new ClipboardReader(ownerTimeoutMs, this))
{
    // Under X11 this comes from the server's notice of a new owner: nothing is asked of it.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        if (m_watching)
            check();
    });
}

TimestampClipboardWatch::~TimestampClipboardWatch() = default;

void TimestampClipboardWatch::setWatching(bool watching)
{
    if (watching == m_watching)
        return;
    m_watching = watching;
    if (watching)
        check();
}

void TimestampClipboardWatch::check()
{
    // One question at a time; changes meanwhile are looked at once it is answered.
    if (m_checking) {
        m_checkAgain = true;
        return;
    }
    m_checking = true;
    m_reader->checkText(this, [this](bool hasText) {
        m_checking = false;
        applyCheck(hasText);
        if (std::exchange(m_checkAgain, false) && m_watching)
            check();
    });
}

void TimestampClipboardWatch::applyCheck(bool hasText)
{
    if (hasText == m_hasText)
        return;
    m_hasText = hasText;
    emit hasTextChanged(hasText);
}

void TimestampClipboardWatch::readText()
{
    if (m_reading)
        return;
    m_reading = true;
    m_reader->readText(
        QClipboard::Clipboard, this,
        [this](const std::optional<QString>& text) {
            m_reading = false;
            if (text)
                emit textRead(*text);
        },
        true);
}
