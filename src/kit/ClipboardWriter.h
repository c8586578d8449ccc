#pragma once

#include <QByteArray>
#include <QClipboard>
#include <QString>

class QMimeData;

// The one way the program puts something on the clipboard. Each call answers whether something
// was put there, so that a copy that put nothing shows no confirmation: an empty text or no
// clipboard (no display) puts nothing.
class ClipboardWriter {
public:
    static bool writeText(const QString& text, QClipboard::Mode mode = QClipboard::Clipboard);
    // Text already in UTF-8, kept as it is: a string would take twice its size again, and the
    // platform asks for UTF-8 anyway.
    static bool writeUtf8Text(const QByteArray& utf8);
    // One kind of data ("image/png").
    static bool writeData(const QString& mimeType, const QByteArray& data);

private:
    // Takes `data`, whatever the answer.
    static bool write(QMimeData* data, QClipboard::Mode mode);
};
