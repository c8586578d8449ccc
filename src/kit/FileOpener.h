#pragma once

#include "kit/MemoryBudget.h"
#include "kit/QuietTask.h"
#include "kit/TextTurns.h"

#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <limits>
#include <optional>
#include <type_traits>

// Opens a user's file for a view model: reads it off the GUI thread as text (UTF-8, ill-formed
// sequences replaced, a byte-order mark dropped), optionally prepares it there too, and hands the
// result back on the GUI thread.
//
// The rules, the same for every tool: the newest open wins and older ones are dropped; a failed
// read leaves the document as it was and gets a sentence; an edit made while a file is being
// read wins over the file, which is dropped with a sentence, so typed text is never lost; a file
// that would not fit in memory is refused before it is read; reading or preparing that fails
// (memory runs out) gets a sentence too. Given the turns of the text the file goes into, an open
// takes its turn there: the edits asked before it go into the old document, those asked while it
// is read wait and go into the new one (or the old one, when the open fails).
class FileOpener : public QObject {
    Q_OBJECT
public:
    explicit FileOpener(QObject* parent = nullptr) : QObject(parent), m_task(0, this)
    {
        m_task.setFailureHandler([this](QuietTask::Failure failure) {
            if (auto failed = std::exchange(m_failed, nullptr)) {
                m_sentenceStands = failure == QuietTask::Failure::outOfMemory;
                endTurn([&] { failed(failedSentence(m_fileUrl, failure)); });
            }
        });
    }
    ~FileOpener() override { endTurn([] {}); }

    // Where the opened text goes in its turn; not owned, and outlives this opener.
    void setTurns(const TextTurns* turns) { m_turns = turns; }

    // The bytes of memory the tool holds per byte of a file it has opened, at the most.
    void setMemoryPerFileByte(double bytes) { m_memoryPerFileByte = bytes; }
    // The bytes of memory the tool would hold in all for a file's text, judged from the text
    // itself once read (a dense text needs far more per byte than a sparse one): a text that
    // needs more than there is gets the same refusal, before it is prepared.
    void setMemoryNeed(std::function<qint64(QByteArrayView utf8)> need) { m_needOfUTF8 = std::move(need); }
    void setMemoryNeed(std::function<qint64(QStringView text)> need) { m_needOfText = std::move(need); }

    // `prepare` runs off the GUI thread on the file's text (it may poll the flag); `apply` gets
    // its result on the GUI thread; `failed` gets the sentence to show.
    template <class Document>
    void open(const QUrl& fileUrl, std::function<Document(QString text, const std::atomic_bool& cancelled)> prepare,
              std::function<void(Document)> apply, std::function<void(QString sentence)> failed)
    {
        openWith<Document, QString>(fileUrl, &FileOpener::readText, std::move(prepare), std::move(apply), std::move(failed));
    }
    // The same with the file's text as well-formed UTF-8, for a tool that reads it as bytes.
    template <class Document>
    void openUTF8(const QUrl& fileUrl, std::function<Document(QByteArray utf8, const std::atomic_bool& cancelled)> prepare,
                  std::function<void(Document)> apply, std::function<void(QString sentence)> failed)
    {
        openWith<Document, QByteArray>(fileUrl, &FileOpener::readUTF8, std::move(prepare), std::move(apply),
                                       std::move(failed));
    }
    // Opens the file's text as it is.
    void open(const QUrl& fileUrl, std::function<void(QString text)> apply, std::function<void(QString sentence)> failed)
    {
        open<QString>(
            fileUrl, [](QString text, const std::atomic_bool&) { return text; }, std::move(apply), std::move(failed));
    }

    // The user edited the document: a read in flight is dropped and says so.
    void markEdited()
    {
        if (!isOpening())
            return;
        m_task.cancel();
        m_sentenceStands = true;
        if (auto failed = std::exchange(m_failed, nullptr))
            endTurn([&] { failed(editedSentence(m_fileUrl)); });
    }

    // Whether the sentence of the last open stands until the next open: it was dropped for an
    // edit, or there was not memory enough for the file. Such a sentence is often said while the
    // user types (or just before), so the next keystroke must not take it away.
    bool sentenceStands() const { return m_sentenceStands; }

    bool isOpening() const { return m_task.isRunning() && m_failed != nullptr; }

    static std::optional<QString> readText(const QUrl& fileUrl);
    static std::optional<QByteArray> readUTF8(const QUrl& fileUrl);
    static QString unreadableSentence(const QUrl& fileUrl);
    static QString editedSentence(const QUrl& fileUrl);
    static QString failedSentence(const QUrl& fileUrl, QuietTask::Failure failure);

private:
    template <class Document, class Content>
    void openWith(const QUrl& fileUrl, std::optional<Content> (*reader)(const QUrl&),
                  std::function<Document(Content text, const std::atomic_bool& cancelled)> prepare,
                  std::function<void(Document)> apply, std::function<void(QString sentence)> failed)
    {
        if (!m_turns) {
            openNow<Document, Content>(fileUrl, reader, std::move(prepare), std::move(apply), std::move(failed));
            return;
        }
        auto start = std::make_shared<std::function<void()>>(
            [this, fileUrl, reader, prepare = std::move(prepare), apply = std::move(apply), failed = std::move(failed)] {
                openNow<Document, Content>(fileUrl, reader, prepare, apply, failed);
            });
        m_turns->waitInTurn([this, start, alive = QPointer<FileOpener>(this)](TextTurns::Finish finish) {
            if (!alive) {
                finish([] {});
                return;
            }
            // An open still in its turn is superseded by this one.
            endTurn([] {});
            m_finish = std::move(finish);
            (*start)();
        });
    }

    template <class Document, class Content>
    void openNow(const QUrl& fileUrl, std::optional<Content> (*reader)(const QUrl&),
                 std::function<Document(Content text, const std::atomic_bool& cancelled)> prepare,
                 std::function<void(Document)> apply, std::function<void(QString sentence)> failed)
    {
        m_failed = failed;
        m_fileUrl = fileUrl;
        m_sentenceStands = false;
        struct Read {
            std::optional<Document> document;
            std::optional<QString> refusal;
        };
        m_task.runNow<Read>(
            [fileUrl, reader, prepare = std::move(prepare), perByte = m_memoryPerFileByte, needOfUTF8 = m_needOfUTF8,
             needOfText = m_needOfText](const std::atomic_bool& cancelled) {
                Read read;
                if ((read.refusal = MemoryBudget::refusalToOpen(fileUrl, perByte)))
                    return read;
                std::optional<Content> text = reader(fileUrl);
                qint64 need = 0;
                if constexpr (std::is_same_v<Content, QByteArray>)
                    need = text && needOfUTF8 ? needOfUTF8(*text) : 0;
                else
                    need = text && needOfText ? needOfText(*text) : 0;
                if (text && need > 0) {
                    // The text read is held already.
                    const qint64 held = qint64(text->size()) * qint64(sizeof(*text->constData()));
                    const qint64 available = MemoryBudget::availableBytes();
                    if ((read.refusal = MemoryBudget::refusalOfNeed(
                             QFileInfo(fileUrl.toLocalFile()).fileName(), QFileInfo(fileUrl.toLocalFile()).size(), need,
                             available > std::numeric_limits<qint64>::max() - held ? available : available + held)))
                        return read;
                }
                if (text && !cancelled)
                    read.document = prepare(std::move(*text), cancelled);
                return read;
            },
            [this, fileUrl, apply = std::move(apply), failed = std::move(failed)](Read read) {
                m_failed = nullptr;
                m_sentenceStands = read.refusal.has_value();
                endTurn([&] {
                    if (read.document)
                        apply(std::move(*read.document));
                    else
                        failed(read.refusal.value_or(unreadableSentence(fileUrl)));
                });
            });
    }

    // Ends the open's turn with `end`, or just runs `end` when it took none.
    void endTurn(const std::function<void()>& end)
    {
        if (TextTurns::Finish finish = std::exchange(m_finish, nullptr))
            finish(end);
        else
            end();
    }

    QuietTask m_task;
    QUrl m_fileUrl;
    std::function<void(QString)> m_failed;
    double m_memoryPerFileByte = 4;
    std::function<qint64(QByteArrayView)> m_needOfUTF8;
    std::function<qint64(QStringView)> m_needOfText;
    bool m_sentenceStands = false;
    const TextTurns* m_turns = nullptr;
    // Ends the turn of the open in flight.
    TextTurns::Finish m_finish;
};
