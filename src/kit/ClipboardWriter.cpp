/*
 * Puts data on the clipboard: each public writer refuses empty input, wraps the input in a new
 * QMimeData and passes it to write, which takes ownership, clears the chosen mode and hands the
 * data over, answering whether anything was placed.
 */
#include "kit/ClipboardWriter.h"

#include <QGuiApplication>
#include <QMimeData>

#include <memory>

bool ClipboardWriter::write(QMimeData* data, QClipboard::Mode mode)
{
    // Held from the start so that the data is deleted when write returns false, with no clipboard
    // or no selection support.
    std::unique_ptr<QMimeData> owned(data);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || (mode == QClipboard::Selection && !clipboard->supportsSelection()))
        return false;
    // What another program offered goes first, so none of its kinds stays beside ours.
    clipboard->clear(mode);
    clipboard->setMimeData(owned.release(), mode);
    return true;
}

bool ClipboardWriter::writeText(const QString& text, QClipboard::Mode mode)
{
    if (text.isEmpty())
        return false;
    auto* data = new QMimeData;
    data->setText(text);
    return write(data, mode);
}

bool ClipboardWriter::writeUtf8Text(const QByteArray& utf8)
{
    if (utf8.isEmpty())
        return false;
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), utf8);
    return write(data, QClipboard::Clipboard);
}

bool ClipboardWriter::writeData(const QString& mimeType, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return false;
    auto* data = new QMimeData;
    data->setData(mimeType, bytes);
    return write(data, QClipboard::Clipboard);
}
