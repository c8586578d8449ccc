/*
 * Holds the Mermaid tool's state and moves text through it. Edits update the metrics at once and
 * reach the preview's render source through a quiet task, while an opened file replaces both at
 * once. Editor edits arrive as snapshots and become text lazily, either when source() is first
 * read or when the quiet task lands. The preview's outcomes set the diagnostic, readiness and
 * rendered size. A single notice is shared by opens, renders and exports, and flags record who set
 * it, so edits and later renders clear only what they may.
 */
#include "tools/mermaid/MermaidToolViewModel.h"

#include "kit/ClipboardWriter.h"
#include "kit/StatusColor.h"
#include "kit/TextHelpers.h"
#include "kit/TextUnits.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QSaveFile>

// Source, metrics and render source all start from this text, so construction schedules no render.
const QString MermaidToolViewModel::starterFlowchart = QStringLiteral(
    "flowchart TD\n"
    "    A[Open a .mmd file] --> B{Valid syntax?}\n"
    "    B -- yes --> C[Render diagram]\n"
    "    B -- no --> D[Keep last good render]\n"
    "    D --> E[Show the error inline]\n"
    "    C --> F[Pan and zoom]");

MermaidToolViewModel::MermaidToolViewModel(QObject* parent)
    : QObject(parent), m_source(starterFlowchart), m_metrics(starterFlowchart), m_renderSource(starterFlowchart),
      m_viewport(new MermaidViewportController(this)), m_editor(new MermaidEditorController(this)),
      m_export(new MermaidExportController(this))
{
    // Opens share the edits' turns, so a read queues behind edits already asked for.
    m_opener.setTurns(&m_textTurns);
    m_opener.setMemoryPerFileByte(memoryPerFileByte);
    // A render task that fails turns its failure into the notice.
    m_renderTask.setFailureHandler([this](QuietTask::Failure failure) { setNotice(QuietTask::failureSentence(failure)); });
}

const QString& MermaidToolViewModel::source() const
{
    // The mutable members let this const getter copy the pending snapshot into m_source once and
    // drop the snapshot, so later reads are plain returns.
    if (m_sourceFromEdit) {
        m_source = m_editedSource.text();
        m_editedSource = CodeTextSnapshot();
        m_sourceFromEdit = false;
    }
    return m_source;
}

bool MermaidToolViewModel::isSourceBlank() const
{
    // While a snapshot is pending, the flag worked out in editSource answers without building the
    // text.
    if (!m_sourceFromEdit)
        return m_source.trimmed().isEmpty();
    return m_editedSourceBlank;
}

void MermaidToolViewModel::setSource(const QString& source)
{
    dismissNoticeOnEdit();
    m_opener.markEdited();
    // Calling source() builds any pending snapshot before the comparison. Equal text returns with
    // no signal, but the notice dismissal and markEdited have already run, so even a no-op edit
    // beats a pending open.
    if (TextUnits(source) == TextUnits(this->source()))
        return;
    m_source = source;
    sourceDidChange();
}

void MermaidToolViewModel::editSource(const CodeTextSnapshot& snapshot)
{
    dismissNoticeOnEdit();
    m_opener.markEdited();
    // Read before the snapshot replaces it, so a change in blankness alone still emits
    // sourceMetricsChanged.
    const bool wasBlank = isSourceBlank();
    m_editedSource = snapshot;
    m_sourceFromEdit = true;
    // Blank as `QString::trimmed` sees it, read in place.
    bool blank = true;
    // The walk returns false at the first non-space character and true to move on to the next
    // part.
    snapshot.forEachPart([&blank](QStringView part) {
        for (const QChar c : part) {
            if (!c.isSpace()) {
                blank = false;
                return false;
            }
        }
        return true;
    });
    m_editedSourceBlank = blank;
    const MermaidSourceMetrics metrics(snapshot);
    // Only sourceMetricsChanged is emitted, never sourceChanged, so the editor does not get its
    // own text back.
    if (!(metrics == m_metrics) || wasBlank != blank) {
        m_metrics = metrics;
        emit sourceMetricsChanged();
    }
    // Cancelled first, so a snapshot from an earlier edit cannot land after this one.
    m_renderTask.cancel();
    m_renderTask.schedule<QString>([snapshot](const std::atomic_bool&) { return snapshot.text(); },
                                   [this](QString text) {
                                       // Only the latest edit's task lands: its text is the editor's.
                                       m_source = text;
                                       m_editedSource = CodeTextSnapshot();
                                       m_sourceFromEdit = false;
                                       // A render is asked for only when the finished text differs
                                       // from what the preview already has; typing a character and
                                       // deleting it within the quiet time asks for none.
                                       if (TextUnits(text) != TextUnits(m_renderSource))
                                           setRenderSource(text);
                                   });
}

void MermaidToolViewModel::sourceDidChange()
{
    // Metrics come from the whole text here, whereas editSource takes them from the snapshot.
    m_metrics = MermaidSourceMetrics(m_source);
    emit sourceChanged();
    scheduleRender();
}

void MermaidToolViewModel::scheduleRender()
{
    m_renderTask.cancel();
    // source() builds any pending snapshot, so the copy captured below is current.
    if (TextUnits(source()) == TextUnits(m_renderSource))
        return;
    // The text is captured when the render is scheduled; a later call cancels it and captures
    // again.
    m_renderTask.schedule<QString>([text = m_source](const std::atomic_bool&) { return text; },
                                   [this](QString text) { setRenderSource(text); });
}

void MermaidToolViewModel::setRenderSource(const QString& source)
{
    m_renderSource = source;
    emit renderSourceChanged();
}

void MermaidToolViewModel::setTheme(MermaidTheme theme)
{
    if (theme == m_theme)
        return;
    m_theme = theme;
    emit themeChanged();
}

void MermaidToolViewModel::setDiagnostic(const std::optional<Diagnostic>& diagnostic)
{
    if (diagnostic == m_diagnostic)
        return;
    m_diagnostic = diagnostic;
    emit diagnosticChanged();
}

void MermaidToolViewModel::setNotice(const QString& notice)
{
    // Cleared on every call; open's failure handler sets the flag again after this call, so that
    // order matters.
    m_noticeFromOpen = false;
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit noticeChanged();
}

void MermaidToolViewModel::applyOutcome(const MermaidPageProtocol::Outcome& outcome)
{
    if (const auto* engine = std::get_if<MermaidPageProtocol::EngineReady>(&outcome)) {
        if (engine->ready != m_engineReady) {
            m_engineReady = engine->ready;
            emit engineReadyChanged();
        }
    } else if (const auto* rendered = std::get_if<MermaidPageProtocol::Rendered>(&outcome)) {
        // A success clears the diagnostic but never resets m_hasRendered, which a failure leaves
        // set too.
        m_hasRendered = true;
        setDiagnostic(std::nullopt);
        // Each render says afresh which settings it went without; another notice (an open's, an
        // export's) stays unless there is something to say.
        const QString settings = ignoredSettingsNotice(rendered->ignoredSettings);
        // Example: render 1 ignores two keys and shows notice N. If render 2 ignores none, the
        // notice still equals N, so it is cleared. An export failure shown instead differs from
        // m_settingsNotice and stays.
        if (!settings.isEmpty() || (!m_notice.isEmpty() && m_notice == m_settingsNotice))
            setNotice(settings);
        m_settingsNotice = settings;
        if (rendered->bytes != m_renderedBytes) {
            m_renderedBytes = rendered->bytes;
            emit renderedBytesChanged();
        }
    } else if (const auto* failed = std::get_if<MermaidPageProtocol::Failed>(&outcome)) {
        // A failure keeps the last drawing, so the badges show INVALID and STALE.
        setDiagnostic(Diagnostic{failed->message, failed->line});
    }
}

QString MermaidToolViewModel::ignoredSettingsNotice(const QStringList& keys)
{
    if (keys.isEmpty())
        return {};
    constexpr qsizetype named = 12;
    // Example: 15 keys give the first 12 joined by commas, then " and 3 more".
    QString list = keys.mid(0, named).join(QStringLiteral(", "));
    if (keys.size() > named)
        list += QStringLiteral(" and %1 more").arg(keys.size() - named);
    return QStringLiteral("The diagram was drawn without these settings: %1. A diagram may set plain colours, "
                          "numbers and font names, but not CSS, addresses or security settings.")
        .arg(list);
}

void MermaidToolViewModel::open(const QUrl& fileUrl)
{
    // Only a notice from an earlier open is cleared at once; others stay until the read lands.
    if (m_noticeFromOpen)
        setNotice(QString());
    m_opener.open<QString>(
        fileUrl,
        [](QString text, const std::atomic_bool&) {
            // The editor keeps LF only.
            return text.contains(u'\r') ? TextHelpers::normalizedLineBreaks(text) : text;
        },
        [this, fileUrl](QString text) {
            // Asks the preview to fit the drawing that follows.
            MermaidViewportController::call(m_viewport->requestAutoFit);
            setNotice(QString());
            if (fileUrl != m_fileURL) {
                m_fileURL = fileUrl;
                emit fileURLChanged();
            }
            // Rendered at once, without the quiet time.
            m_renderTask.cancel();
            setRenderSource(text);
            // The editor's text is not made whole just to be compared: edited, it differs.
            const bool changed = m_sourceFromEdit || TextUnits(text) != TextUnits(m_source);
            m_editedSource = CodeTextSnapshot();
            m_sourceFromEdit = false;
            if (changed) {
                m_source = text;
                // scheduleRender then finds the render source already equal and schedules nothing.
                sourceDidChange();
            }
        },
        [this](QString sentence) {
            setNotice(sentence);
            m_noticeFromOpen = true;
        });
}

void MermaidToolViewModel::dismissNoticeOnEdit()
{
    // An edit dismisses an earlier notice, except the one about a read an edit dropped.
    if (!(m_noticeFromOpen && m_opener.sentenceStands()))
        setNotice(QString());
}

std::optional<QUrl> MermaidToolViewModel::acceptedFile(const QList<QUrl>& urls)
{
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        // Non-local URLs and directories are dropped before either pass.
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isDir())
            files << url;
    }
    // The suffix pass wins over drop order: for [a.txt, b.mmd], b.mmd is taken.
    for (const QUrl& url : files) {
        const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
        if (suffix == u"mmd" || suffix == u"mermaid")
            return url;
    }
    static const QMimeDatabase mimes;
    for (const QUrl& url : files) {
        const QString suffix = QFileInfo(url.toLocalFile()).suffix();
        if (suffix.isEmpty())
            continue;
        // Only the extension is consulted, through a made-up name, never the file's content. An
        // empty suffix is skipped, and the database's default type does not count as text.
        const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("file.") + suffix, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault() && type.inherits(QStringLiteral("text/plain")))
            return url;
    }
    return std::nullopt;
}

const QStringList& MermaidToolViewModel::openPanelFilters()
{
    static const QStringList filters{QStringLiteral("Mermaid diagrams (*.mmd *.mermaid)"),
                                     QStringLiteral("Text files (*.txt *.text)"), QStringLiteral("All files (*)")};
    return filters;
}

std::optional<PaneBadge> MermaidToolViewModel::sourceBadge() const
{
    if (isSourceBlank())
        return std::nullopt;
    // A diagnostic marks the source INVALID even while the engine is still loading.
    if (m_diagnostic)
        return PaneBadge(QStringLiteral("INVALID"), StatusColor::red());
    // Nothing has been checked before the engine has drawn anything.
    if (!m_engineReady || !m_hasRendered)
        return std::nullopt;
    return PaneBadge(QStringLiteral("VALID"), StatusColor::green());
}

std::optional<PaneBadge> MermaidToolViewModel::diagramBadge() const
{
    // LOADING outranks STALE, since the engine's readiness is checked first.
    if (!m_engineReady)
        return PaneBadge(QStringLiteral("LOADING"), DynamicColor::secondary());
    if (m_diagnostic)
        return PaneBadge(QStringLiteral("STALE"), StatusColor::amber());
    return std::nullopt;
}

void MermaidToolViewModel::copy(MermaidExport::Format format, std::function<void(bool)> done)
{
    // done may be empty, so every exit goes through finish, and it is called exactly once per
    // path.
    auto finish = [done](bool copied) {
        if (done)
            done(copied);
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    switch (format) {
    case MermaidExport::Format::source:
        clipboard->setText(source());
        return finish(true);
    case MermaidExport::Format::svg:
        // No fetcher has been installed, so there is nothing to copy.
        if (!m_export->fetchSVG)
            return finish(false);
        // QPointer guards only the notice: if the model is gone, the failure is still reported
        // through finish.
        m_export->fetchSVG([self = QPointer(this), finish](MermaidExportController::Fetched<QString> fetched) {
            if (!fetched.data) {
                if (self && !fetched.failure.isEmpty())
                    self->setNotice(fetched.failure);
                return finish(false);
            }
            finish(ClipboardWriter::writeText(*fetched.data));
        });
        return;
    case MermaidExport::Format::png:
        if (!m_export->fetchPNG)
            return finish(false);
        m_export->fetchPNG([self = QPointer(this), finish](MermaidExportController::Fetched<QByteArray> fetched) {
            if (!fetched.data) {
                if (self && !fetched.failure.isEmpty())
                    self->setNotice(fetched.failure);
                return finish(false);
            }
            finish(ClipboardWriter::writeData(QStringLiteral("image/png"), *fetched.data));
        });
        return;
    }
}

QString MermaidToolViewModel::suggestedExportName(MermaidExport::Format format) const
{
    // completeBaseName keeps inner dots: flow.chart.mmd gives flow.chart.png. Without a file the
    // name is diagram.svg.
    QString base = m_fileURL.isEmpty() ? QString() : QFileInfo(m_fileURL.fileName()).completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("diagram");
    return base + (format == MermaidExport::Format::png ? QStringLiteral(".png") : QStringLiteral(".svg"));
}

std::optional<QString> MermaidToolViewModel::writeFile(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    const QString name = QFileInfo(path).fileName();
    // A short write counts as a failure, and nothing reaches path unless commit succeeds.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        const QString reason = file.errorString();
        return reason.isEmpty() ? QStringLiteral("“%1” could not be saved.").arg(name)
                                : QStringLiteral("“%1” could not be saved: %2.").arg(name, reason);
    }
    return std::nullopt;
}

void MermaidToolViewModel::exportDiagram(MermaidExport::Format format, std::function<void(bool)> done)
{
    auto finish = [done](bool written) {
        if (done)
            done(written);
    };
    // The source is never exported, only the SVG or PNG drawing.
    if (format == MermaidExport::Format::source)
        return finish(false);
    QPointer<MermaidToolViewModel> self(this);
    // Asks where to save once the data is there, and writes it.
    auto save = [self, format, finish](const QByteArray& data) {
        // The save location is asked for only once the data has arrived.
        if (!self || !self->chooseSaveLocation)
            return finish(false);
        const std::optional<QString> path = self->chooseSaveLocation(self->suggestedExportName(format), format);
        // self is checked again after chooseSaveLocation returns, so a model destroyed during the
        // call is never touched; an empty path counts as cancel.
        if (!self || !path || path->isEmpty())
            return finish(false);
        if (std::optional<QString> failure = writeFile(*path, data)) {
            self->setNotice(*failure);
            return finish(false);
        }
        finish(true);
    };
    auto failed = [self, finish](const QString& failure) {
        if (self && !failure.isEmpty())
            self->setNotice(failure);
        finish(false);
    };
    if (format == MermaidExport::Format::png) {
        if (!m_export->fetchPNG)
            return finish(false);
        m_export->fetchPNG([save, failed](MermaidExportController::Fetched<QByteArray> fetched) {
            if (!fetched.data)
                return failed(fetched.failure);
            save(*fetched.data);
        });
        return;
    }
    if (!m_export->fetchSVG)
        return finish(false);
    m_export->fetchSVG([save, failed](MermaidExportController::Fetched<QString> fetched) {
        if (!fetched.data)
            return failed(fetched.failure);
        // The SVG is written as UTF-8 bytes.
        save(fetched.data->toUtf8());
    });
}
