#include "tools/markdown/MarkdownToolViewModel.h"

#include "formats/RunParts.h"
#include "formats/TextTally.h"
#include "kit/ByteSizeLabel.h"
#include "kit/MemoryBudget.h"
#include "kit/TextHelpers.h"

#include "kit/FindController.h"
#include "tools/markdown/MarkdownFolderAccess.h"
#include "tools/markdown/MarkdownShape.h"
#include "tools/markdown/MarkdownWelcome.h"
#include "tools/markdown/ScrollSyncController.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// The lines and words of a text, and whether it holds a CR (an open normalizes only then).
struct CountedText {
    MarkdownToolViewModel::Counts counts;
    bool carriageReturn = false;
};

CountedText countsOf(const QString& text)
{
    const TextTally all = TextTally::of(text);
    CountedText counted;
    counted.counts.lines = text.isEmpty() ? 0 : int(all.breaks + 1);
    counted.counts.words = int(all.words);
    counted.carriageReturn = all.carriageReturns > 0;
    return counted;
}

// Counting a large text in stretches side by side pays from half a megabyte on: by then the
// render has the pool's threads at work.
constexpr qsizetype countStretch = qsizetype(512) << 10;

// The UTF-8 size of a large HTML, in stretches side by side; no cut splits a surrogate pair.
qsizetype utf8LengthOf(const QString& html)
{
    const qsizetype n = html.size();
    const qsizetype parts = WorkPool::parts(n, countStretch);
    if (parts <= 1)
        return TextHelpers::utf8Length(html);
    std::vector<qsizetype> cuts(static_cast<size_t>(parts) + 1, n);
    cuts[0] = 0;
    for (qsizetype k = 1; k < parts; ++k) {
        qsizetype at = n / parts * k;
        if (html[at].isLowSurrogate() && html[at - 1].isHighSurrogate())
            ++at;
        cuts[size_t(k)] = at;
    }
    std::vector<qsizetype> lengths(static_cast<size_t>(parts), 0);
    runParts(parts, [&](qsizetype k) {
        lengths[size_t(k)] = TextHelpers::utf8Length(QStringView(html).sliced(cuts[size_t(k)], cuts[size_t(k) + 1] - cuts[size_t(k)]));
    });
    qsizetype total = 0;
    for (const qsizetype length : lengths)
        total += length;
    return total;
}

} // namespace

MarkdownToolViewModel::MarkdownToolViewModel(QObject* parent)
    : QObject(parent), m_sync(new ScrollSyncController(this)), m_find(new FindController(this)),
      m_folderAccess(new MarkdownFolderAccess(this)), m_task(quietTimeMs, this)
{
    m_opener.setTurns(&m_textTurns);
    // The welcome document is rendered at once so the preview has content before any edit.
    const QString& welcome = MarkdownWelcome::document();
    m_markdownText = welcome;
    const Rendering rendering = render(welcome);
    m_renderedSource = welcome;
    m_renderedLineCount = rendering.renderedLineCount;
    m_lineCount = rendering.counts.lines;
    m_wordCount = rendering.counts.words;
    m_renderedHTML = rendering.html;
    m_renderedHTMLByteCount = rendering.htmlByteCount;
    m_rendering = rendering.made;
    m_opener.setMemoryPerFileByte(memoryPerFileByte);
    m_opener.setMemoryNeed(std::function<qint64(QStringView)>(
        [](QStringView text) {
            // The most any text of this length could need, where that fits: no pass to count it.
            const qint64 most = MarkdownShape::mostRenderingBytes(text.size());
            return most <= MemoryBudget::availableBytes() ? most : MarkdownShape::of(text).renderingBytes();
        }));
    // A render that fails (memory runs out) keeps the last preview and says why it is stale.
    m_task.setFailureHandler([this](QuietTask::Failure failure) { setOpenError(QuietTask::failureSentence(failure)); });
}

MarkdownToolViewModel::~MarkdownToolViewModel() = default;

const QString& MarkdownToolViewModel::markdownText() const
{
    if (m_textFromEdit) {
        m_markdownText = TextHelpers::repairedUTF16(m_editedText.text());
        m_editedText = CodeTextSnapshot();
        m_textFromEdit = false;
    }
    return m_markdownText;
}

void MarkdownToolViewModel::editMarkdownText(const CodeTextSnapshot& snapshot)
{
    m_editedText = snapshot;
    m_textFromEdit = true;
    if (!m_opener.sentenceStands())
        setOpenError(QString());
    // Typed text is never overwritten by a file still being read.
    m_opener.markEdited();
    m_task.cancel();
    // The preview has taken the last change by now; its HTML before would ride along with the
    // next render and stay until the one after.
    m_rendering.forgetChange();
    m_task.schedule<Document>(
        [snapshot, before = m_rendering](const std::atomic_bool&) {
            // The whole text is made here, off the GUI thread, once typing pauses.
            Document document;
            document.text = TextHelpers::repairedUTF16(snapshot.text());
            document.rendering = renderWithin(document.text, before);
            return document;
        },
        [this](Document document) {
            if (document.rendering.refusal) {
                // The preview before stays, with the sentence; the editor keeps the text.
                setOpenError(*document.rendering.refusal);
                return;
            }
            // Only the latest edit's render lands, so its text is the editor's.
            m_markdownText = document.text;
            m_editedText = CodeTextSnapshot();
            m_textFromEdit = false;
            publish(document.text, document.rendering);
        });
}

void MarkdownToolViewModel::setMarkdownText(const QString& text)
{
    const QString& current = markdownText();
    const bool changed = text.size() != current.size() || text != current;
    m_markdownText = text;
    if (changed) {
        if (!m_opener.sentenceStands())
            setOpenError(QString());
        // Typed text is never overwritten by a file still being read.
        m_opener.markEdited();
        emit markdownTextChanged();
    }
    scheduleRender();
}

void MarkdownToolViewModel::scheduleRender()
{
    m_task.cancel();
    // Length first: most edits differ in length, so the comparison ends at once.
    if (m_markdownText.size() == m_renderedSource.size() && m_markdownText == m_renderedSource)
        return;
    const QString text = m_markdownText;
    m_rendering.forgetChange();
    m_task.schedule<Rendering>([text, before = m_rendering](const std::atomic_bool&) { return renderWithin(text, before); },
                               [this, text](Rendering rendering) {
                                   if (rendering.refusal)
                                       setOpenError(*rendering.refusal);
                                   else
                                       publish(text, rendering);
                               });
}

void MarkdownToolViewModel::publish(const QString& source, const Rendering& rendering)
{
    m_renderedSource = source;
    // The HTML goes last, so the preview sees the new line count together with it.
    if (m_renderedLineCount != rendering.renderedLineCount) {
        m_renderedLineCount = rendering.renderedLineCount;
        emit renderedLineCountChanged();
    }
    if (m_lineCount != rendering.counts.lines) {
        m_lineCount = rendering.counts.lines;
        emit lineCountChanged();
    }
    if (m_wordCount != rendering.counts.words) {
        m_wordCount = rendering.counts.words;
        emit wordCountChanged();
    }
    m_renderedHTML = rendering.html;
    m_renderedHTMLByteCount = rendering.htmlByteCount;
    m_rendering = rendering.made;
    emit renderedHTMLChanged();
}

void MarkdownToolViewModel::open(const QUrl& fileUrl)
{
    // A render of the old text must not land after the opened document.
    m_task.cancel();
    setOpenError(QString());
    m_opener.open<Document>(
        fileUrl,
        [](QString text, const std::atomic_bool&) { return openedDocument(text); },
        [this, fileUrl](Document document) {
            m_task.cancel();
            m_folderAccess->setDocumentFolder(fileUrl.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
            setOpenError(QString());
            if (m_fileUrl != fileUrl) {
                m_fileUrl = fileUrl;
                emit fileUrlChanged();
            }
            m_renderedSource = document.text;
            // The editor's text is not made whole just to be compared: edited, it differs.
            const bool textChanged = m_textFromEdit || m_markdownText.size() != document.text.size()
                || m_markdownText != document.text;
            m_editedText = CodeTextSnapshot();
            m_textFromEdit = false;
            m_markdownText = document.text;
            if (textChanged)
                emit markdownTextChanged();
            publish(document.text, document.rendering);
            m_sync->reset();
        },
        [this](QString sentence) { setOpenError(sentence); });
}

void MarkdownToolViewModel::setShowEditor(bool show)
{
    if (m_showEditor == show)
        return;
    m_showEditor = show;
    emit showEditorChanged();
}

void MarkdownToolViewModel::dismissOpenError()
{
    setOpenError(QString());
}

void MarkdownToolViewModel::setOpenError(const QString& sentence)
{
    if (m_openError == sentence)
        return;
    m_openError = sentence;
    emit openErrorChanged();
}

QUrl MarkdownToolViewModel::documentFolder() const
{
    if (m_fileUrl.isEmpty())
        return {};
    return m_fileUrl.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

namespace {

// The rendering of the text `made` holds, whose counts are known.
MarkdownToolViewModel::Rendering renderingOf(MarkdownIncrementalRender made, MarkdownToolViewModel::Counts counts)
{
    MarkdownToolViewModel::Rendering rendering;
    rendering.made = std::move(made);
    rendering.html = rendering.made.html();
    rendering.htmlByteCount = rendering.made.htmlUtf8Length() >= 0 ? rendering.made.htmlUtf8Length() : utf8LengthOf(rendering.html);
    rendering.counts = counts;
    rendering.renderedLineCount = std::max(1, counts.lines);
    return rendering;
}

// The page is given the sentence instead when it would not fit: the HTML of a document this
// dense would take more than the machine has, with the preview blank meanwhile.
void previewWithin(MarkdownToolViewModel::Rendering& rendering, qint64 pageBytes)
{
    const qint64 available = MemoryBudget::availableBytes();
    if (pageBytes <= available)
        return;
    const int renderedLines = rendering.renderedLineCount;
    rendering = renderingOf(MarkdownIncrementalRender(MarkdownToolViewModel::tooLargeToPreview(pageBytes, available)),
                            rendering.counts);
    rendering.renderedLineCount = renderedLines;
}

} // namespace

MarkdownToolViewModel::Counts MarkdownToolViewModel::countLinesAndWords(const QString& text)
{
    return countsOf(text).counts;
}

MarkdownToolViewModel::Rendering MarkdownToolViewModel::render(const QString& text, const MarkdownIncrementalRender& before)
{
    return renderingOf(before.next(text), countLinesAndWords(text));
}

qint64 MarkdownToolViewModel::renderingNeed(const MarkdownShape& shape, const MarkdownIncrementalRender& before)
{
    // The text is held already; the HTML before is compared block by block with the new one,
    // and rebuilt where they differ, so as much again may be held while both are.
    return shape.renderingBytes() - 2 * shape.units + 2 * qint64(before.html().size());
}

QString MarkdownToolViewModel::tooLargeToPreview(qint64 pageBytes, qint64 available)
{
    return QStringLiteral("This document is too large to preview: its page would need about %1 of memory, and only %2 "
                          "is available.")
        .arg(byteSizeLabel(pageBytes), byteSizeLabel(available));
}

MarkdownToolViewModel::Rendering MarkdownToolViewModel::renderWithin(const QString& text, const MarkdownIncrementalRender& before)
{
    const MarkdownShape shape = MarkdownShape::of(text);
    if (std::optional<QString> refusal = MemoryBudget::refusalOfWork(renderingNeed(shape, before))) {
        Rendering refused;
        refused.refusal = std::move(refusal);
        return refused;
    }
    Rendering rendering = render(text, before);
    previewWithin(rendering, shape.pageBytes());
    return rendering;
}

MarkdownToolViewModel::Document MarkdownToolViewModel::openedDocument(const QString& decoded)
{
    // The editor keeps LF only. A text counts as it does with its breaks made LF, so one pass
    // tells the counts and whether there is a CR to make LF.
    const CountedText tally = countsOf(decoded);
    Document document;
    document.text = tally.carriageReturn ? TextHelpers::normalizedLineBreaks(QStringView(decoded)) : decoded;
    document.rendering = renderingOf(MarkdownIncrementalRender(document.text), tally.counts);
    // The counting pass costs a tenth of an open: only made where the most a page could need
    // does not fit.
    if (MarkdownShape::mostPageBytes(document.text.size()) > MemoryBudget::availableBytes())
        previewWithin(document.rendering, MarkdownShape::of(document.text).pageBytes());
    return document;
}

const QStringList& MarkdownToolViewModel::markdownExtensions()
{
    static const QStringList extensions = {QStringLiteral("md"),  QStringLiteral("markdown"), QStringLiteral("mdown"),
                                           QStringLiteral("mkd"), QStringLiteral("mkdn"),     QStringLiteral("txt"),
                                           QStringLiteral("text")};
    return extensions;
}

const QList<QMimeType>& MarkdownToolViewModel::markdownContentTypes()
{
    static const QList<QMimeType> types = [] {
        QMimeDatabase db;
        QList<QMimeType> list;
        list.append(db.mimeTypeForName(QStringLiteral("text/plain")));
        const QMimeType byExtension = db.mimeTypeForFile(QStringLiteral("x.md"), QMimeDatabase::MatchExtension);
        if (byExtension.isValid() && !byExtension.isDefault() && !list.contains(byExtension))
            list.append(byExtension);
        const QMimeType markdown = db.mimeTypeForName(QStringLiteral("text/markdown"));
        if (markdown.isValid() && !list.contains(markdown))
            list.append(markdown);
        return list;
    }();
    return types;
}

std::optional<QUrl> MarkdownToolViewModel::markdownFile(const QList<QUrl>& urls)
{
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isDir())
            files.append(url);
    }
    for (const QUrl& url : files) {
        if (markdownExtensions().contains(QFileInfo(url.path()).suffix().toLower()))
            return url;
    }
    QMimeDatabase db;
    for (const QUrl& url : files) {
        const QString name = QFileInfo(url.path()).fileName();
        if (QFileInfo(name).suffix().isEmpty())
            continue;
        const QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        if (!type.isValid() || type.isDefault())
            continue;
        for (const QMimeType& accepted : markdownContentTypes()) {
            if (type == accepted || type.inherits(accepted.name()))
                return url;
        }
    }
    return std::nullopt;
}
