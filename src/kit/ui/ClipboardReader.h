#pragma once

#include <QClipboard>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class ClipboardSelectionReader;
class QThread;

// The clipboard's text (or the primary selection's), learnt without the GUI thread ever waiting
// on its owner. Under X11 another program owns the clipboard and may never answer, and Qt's own
// clipboard then waits seconds: there the questions go over a connection of our own on a thread
// of our own, one after the other, and an owner silent past `ownerTimeoutMs` counts as having no
// text. Text the program put there itself, and every clipboard but X11's, answer at once.
class ClipboardReader : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultOwnerTimeoutMs = 2000;

    explicit ClipboardReader(int ownerTimeoutMs = defaultOwnerTimeoutMs, QObject* parent = nullptr);
    ~ClipboardReader() override;

    // The reader of every paste into the program's text fields, made on first use.
    static ClipboardReader* shared();

    using TextHandler = std::function<void(const std::optional<QString>& text)>;
    // Hands `done` the text, or nothing (no text, or no answer in time), on the GUI thread while
    // `context` lives: at once when the text is at hand, else later. `throughOwner` asks the owner
    // even when it is this program.
    void readText(QClipboard::Mode mode, QObject* context, TextHandler done, bool throughOwner = false);
    // Whether the clipboard offers text, asked of its owner in the same way.
    void checkText(QObject* context, std::function<void(bool hasText)> done);

private:
    struct Waiting {
        QPointer<QObject> context;
        TextHandler read;
        std::function<void(bool)> checked;
    };
    static bool readsThroughX11();
    ClipboardSelectionReader* worker();
    void answer(quint64 serial, const std::optional<QString>& text, bool hasText);

    const int m_timeoutMs;
    QThread* m_thread = nullptr;
    ClipboardSelectionReader* m_worker = nullptr;
    quint64 m_serial = 0;
    // By serial: an answer that finds none here (its asker is gone) is dropped.
    std::map<quint64, Waiting> m_waiting;
};
