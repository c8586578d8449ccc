#include "tools/json/JSONToolViewModel.h"

#include "kit/ClipboardWriter.h"
#include "formats/Utf8Decoder.h"
#include "formats/FreedMemory.h"
#include "formats/RunParts.h"
#include "formats/Utf8Encoder.h"
#include "kit/MemoryBudget.h"
#include "kit/StatusColor.h"
#include "kit/TextHelpers.h"
#include "kit/TextUnits.h"
#include "formats/JSONSyntaxTokens.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <climits>
#include <limits>
#include <memory>

using JSONFormatter::Indent;
using JSONFormatter::SortMode;

// What a format run makes: the verdict and the output on show (the other is made when asked
// for), left out when it equals the one shown.
struct JSONToolViewModel::FormatRun {
    // Set when the run was not done for want of memory; nothing else is then.
    std::optional<QString> refusal;
    JSONFormatter::Validation validation;
    OutputMode mode = OutputMode::formatted;
    bool changed = false;
    Output output;
};

// What a format run hands over before it ends: the input's metrics.
struct JSONToolViewModel::FormatStage {
    std::optional<JSONTextMetrics> inputMetrics;
};

// A made output as a worker reads it: the model's text, or a snapshot of the output editor,
// let go once read.
struct JSONToolViewModel::OutputRead {
    QByteArray text;
    std::shared_ptr<CodeTextSnapshot> snapshot;

    // Read part by part: a formatted output in many blocks is never joined for this.
    bool equals(const QByteArray& made) const
    {
        if (!snapshot)
            return text == made;
        bool same = true;
        qsizetype at = 0;
        snapshot->forEachPart([&](QStringView part) {
            const QByteArray bytes = Utf8Encoder::toUtf8(part);
            same = made.size() - at >= bytes.size() && QByteArrayView(made).sliced(at, bytes.size()) == bytes;
            at += bytes.size();
            return same;
        });
        *snapshot = CodeTextSnapshot();
        return same && at == made.size();
    }
};

// The input as a worker reads it: a text, or the UTF-8 of a file read whole.
struct JSONToolViewModel::InputRead {
    QString text;
    QByteArray utf8;

    bool isUTF8() const { return !utf8.isNull(); }
    // The output of one mode, made on the calling thread.
    QByteArray printed(OutputMode mode, Indent indent, SortMode sortMode) const
    {
        const bool pretty = mode == OutputMode::formatted;
        if (isUTF8())
            return pretty ? JSONFormatter::format(utf8, indent, sortMode).text : JSONFormatter::minify(utf8, sortMode).text;
        return pretty ? JSONFormatter::format(text, indent, sortMode).text : JSONFormatter::minify(text, sortMode).text;
    }
};

struct JSONToolViewModel::OpenedText {
    QString text;
    QByteArray utf8; // a large file's text instead, with its length in units
    qsizetype utf8Length = 0;
    PreparedCodeText buffer;
};

namespace {

// From this size on a text's lines are split off the GUI thread: splitting them there when the
// text is shown as a new one would stall the window.
constexpr qsizetype kLargeText = 1 << 16;

// An output with its sizes, and its lines split when it is large (its ASCII read in place).
void completeOutput(const QByteArray& text, JSONTextMetrics& metrics, PreparedCodeText& buffer,
                    const std::atomic_bool& cancelled)
{
    runParts(text.size() >= kLargeText ? 2 : 1, [&](qsizetype k) {
        if (k == 0)
            metrics = JSONTextMetrics(text);
        else if (!cancelled)
            buffer = PreparedCodeText::fromUtf8(text);
    });
}

// A UTF-8 text decoded a stretch at a time, each cut before a character's first byte (the
// replacements of ill-formed bytes come out as they would for the whole).
JSONSearch::PartReader utf8Parts(const QByteArray& utf8)
{
    return [utf8](const std::function<bool(QStringView)>& part) {
        constexpr qsizetype kStretch = qsizetype(1) << 20;
        for (qsizetype at = 0; at < utf8.size();) {
            qsizetype end = std::min(utf8.size(), at + kStretch);
            for (int back = 0; back < 3 && end < utf8.size() && (uchar(utf8[end]) & 0xC0) == 0x80; ++back)
                --end;
            if (!part(Utf8Decoder::decodeReplacing(QByteArrayView(utf8).sliced(at, end - at), Utf8Decoder::ByteOrderMark::keep)))
                return;
            at = end;
        }
    };
}

// An editor's text as its snapshot holds it.
JSONSearch::PartReader snapshotParts(CodeTextSnapshot snapshot)
{
    return [snapshot = std::make_shared<CodeTextSnapshot>(std::move(snapshot))](const std::function<bool(QStringView)>& part) {
        snapshot->forEachPart(part);
    };
}

} // namespace

namespace {

int indentUnits(Indent indent)
{
    return indent.kind == Indent::Kind::tabs ? 1 : indent.count;
}

} // namespace

std::optional<QString> JSONToolViewModel::printingRefusal(const InputRead& input, OutputMode mode, Indent indent,
                                                         SortMode sortMode)
{
    const int units = indentUnits(indent);
    const JSONShape shape = input.isUTF8() ? JSONShape::of(input.utf8, units) : JSONShape::of(input.text, units);
    // A text is encoded to UTF-8 for the printer first.
    const qint64 encoded = input.isUTF8() ? 0 : shape.bytes;
    return MemoryBudget::refusalOfWork(encoded + shape.printingBytes(mode == OutputMode::formatted, sortMode != SortMode::none));
}

JSONToolViewModel::JSONToolViewModel(QObject* parent)
    : QObject(parent), m_text(sampleDocument()), m_inputMetrics(m_text), m_formatTask(formatQuietMs),
      m_searchTask(searchQuietMs)
{
    m_opener.setTurns(&m_textTurns);
    m_editQuiet.setSingleShot(true);
    m_editQuiet.setTimerType(Qt::PreciseTimer);
    m_editQuiet.setInterval(formatQuietMs);
    connect(&m_editQuiet, &QTimer::timeout, this, [this] { startFormat(true); });
    m_opener.setMemoryPerFileByte(memoryPerFileByte);
    // A run that fails (memory runs out) keeps what is shown and says so.
    for (QuietTask* task : {&m_formatTask, &m_searchTask, &m_outputTask})
        task->setFailureHandler(
            [this](QuietTask::Failure failure) { setOpenError(QuietTask::failureSentence(failure)); });
}

JSONToolViewModel::~JSONToolViewModel() = default;

QString JSONToolViewModel::sampleDocument()
{
    return QStringLiteral("{\n"
                          "  \"tool\": \"JSON\",\n"
                          "  \"actions\": [\"Format\", \"Minify\", \"Validate\"],\n"
                          "  \"indent\": 2,\n"
                          "  \"sortKeys\": false\n"
                          "}");
}

template <class Text>
void JSONToolViewModel::letGo(Text& text)
{
    // Freeing a large text gives its pages back to the system, which would hold up the window.
    if (text.size() >= kLargeText)
        FreedMemory::release(std::exchange(text, Text()));
    else
        text = Text();
}

int JSONToolViewModel::bumped(int generation)
{
    return generation == INT_MAX ? 0 : generation + 1;
}

QString JSONToolViewModel::text() const
{
    if (!m_utf8.isNull())
        return Utf8Decoder::decodeReplacing(m_utf8, Utf8Decoder::ByteOrderMark::keep);
    if (m_textFromEdit)
        return TextHelpers::repairedUTF16(m_editSource().text());
    return m_text;
}

std::function<JSONToolViewModel::InputRead()> JSONToolViewModel::textMaker() const
{
    // The file's bytes, which the input editor reads in place, until the text is edited.
    if (!m_utf8.isNull())
        return [utf8 = m_utf8] { return InputRead{QString(), utf8}; };
    if (!m_textFromEdit)
        return [text = m_text] { return InputRead{text, QByteArray()}; };
    CodeTextSnapshot now = m_editSource();
    return [snapshot = std::make_shared<CodeTextSnapshot>(std::move(now)), own = m_userEdited] {
        // The snapshot is let go at once: while it shares a block of the editor, the next
        // keystroke copies that block. While typing goes on, the text is the worker's own for
        // the same reason; a text just set is shared, as a copy would double its size.
        const QString text = TextHelpers::repairedUTF16(snapshot->text());
        *snapshot = CodeTextSnapshot();
        return InputRead{!own || text.isDetached() ? text : QString(text.constData(), text.size()), QByteArray()};
    };
}

std::optional<JSONToolViewModel::OutputRead> JSONToolViewModel::outputRead(OutputMode mode) const
{
    const Output& out = output(mode);
    if (!out.made)
        return std::nullopt;
    if (!out.inEditor)
        return OutputRead{out.text, nullptr};
    return OutputRead{QByteArray(), std::make_shared<CodeTextSnapshot>(outputSnapshot())};
}

void JSONToolViewModel::leaveTextToEditor()
{
    if (!m_inputSource || m_textFromEdit)
        return;
    m_editedLength = storedLength();
    m_editSource = m_inputSource;
    m_textFromEdit = true;
    m_userEdited = false;
    m_text = QString();
}

CodeTextSnapshot JSONToolViewModel::outputSnapshot() const
{
    return m_outputSource ? m_outputSource() : m_heldOutput();
}

void JSONToolViewModel::leaveOutputToEditor()
{
    if (!m_formatted.inEditor && !m_minified.inEditor)
        m_heldOutput = nullptr;
    if (!m_outputSource)
        return;
    // The editor shows one output only; one it showed before is made again when asked for.
    Output& other = output(m_shownMode == OutputMode::formatted ? OutputMode::minified : OutputMode::formatted);
    if (other.inEditor) {
        Output unmade;
        unmade.metrics = other.metrics;
        other = std::move(unmade);
    }
    Output& shown = output(m_shownMode);
    if (shown.made && !shown.inEditor) {
        shown.length = shown.text.size();
        letGo(shown.text);
        shown.buffer = {};
        shown.inEditor = true;
    }
}

// A detached editor's text is kept as its snapshot, which shares the editor's blocks: the view
// and the model are often torn down together, and a whole copy would then briefly double (or,
// as UTF-16, triple) what a large document holds.
void JSONToolViewModel::setInputSource(SnapshotSource source)
{
    if (m_textFromEdit) {
        if (source) {
            // An editor attached anew shows text() already.
            m_editSource = source;
            m_userEdited = false;
        } else {
            m_editSource = [held = m_editSource()] { return held; };
        }
    }
    m_inputSource = std::move(source);
    leaveTextToEditor();
}

void JSONToolViewModel::setOutputSource(SnapshotSource source)
{
    if (source)
        m_heldOutput = nullptr;
    else if (m_outputSource && output(m_shownMode).inEditor)
        m_heldOutput = [held = m_outputSource()] { return held; };
    m_outputSource = std::move(source);
    leaveOutputToEditor();
}

void JSONToolViewModel::storeText(const QString& text)
{
    // The editors hold LF only; offsets of matches and selections must agree with them.
    m_text = text.contains(u'\r') ? TextHelpers::normalizedLineBreaks(text) : text;
    m_utf8 = QByteArray();
    m_editSource = nullptr;
    m_textFromEdit = false;
    m_userEdited = false;
    m_editQuiet.stop();
    m_textGeneration = bumped(m_textGeneration);
}

void JSONToolViewModel::editText(const TextEdit& edit, SnapshotSource snapshot)
{
    if (!m_textFromEdit)
        m_editedLength = storedLength();
    m_editedLength += edit.changeInLength();
    // The editor reads the bytes in place: they go when no block of it reads them.
    m_utf8 = QByteArray();
    m_editSource = std::move(snapshot);
    m_textFromEdit = true;
    m_userEdited = true;
    m_text = QString();
    m_textGeneration = bumped(m_textGeneration);
    if (!m_opener.sentenceStands())
        setOpenError(QString());
    m_opener.markEdited();
    emit textChanged();
    // Formatting (and the search after it) starts when the quiet time ends.
    m_requestedInputs = Inputs{m_textGeneration, m_indent, m_sortMode};
    m_formatTask.cancel();
    m_outputTask.cancel();
    m_searchTask.cancel();
    m_editQuiet.start();
}

void JSONToolViewModel::setText(const QString& text)
{
    m_textTurns.inTurn([self = QPointer(this), text] {
        if (self)
            self->setTextNow(text);
    });
}

void JSONToolViewModel::setTextNow(const QString& text)
{
    storeText(text);
    if (!m_opener.sentenceStands())
        setOpenError(QString());
    m_opener.markEdited();
    emit textChanged();
    leaveTextToEditor();
    scheduleFormat();
}

void JSONToolViewModel::setIndent(Indent indent)
{
    m_indent = indent;
    emit indentChanged();
}

void JSONToolViewModel::setSortMode(SortMode mode)
{
    m_sortMode = mode;
    emit sortModeChanged();
}

void JSONToolViewModel::resetOutputSelection()
{
    m_outputSelection = TextRange{0, 0};
    m_outputGeneration = bumped(m_outputGeneration);
}

void JSONToolViewModel::setOutputMode(OutputMode mode)
{
    const bool changed = mode != m_outputMode;
    m_outputMode = mode;
    if (changed)
        resetOutputSelection();
    emit outputModeChanged();
    if (changed)
        showChosenOutput();
}

void JSONToolViewModel::showChosenOutput()
{
    m_outputTask.cancel();
    const OutputMode mode = m_outputMode;
    // A run under way makes the output of the mode it started with: it starts again.
    if (m_formatTask.isPending() || m_formatTask.isRunning()) {
        startFormat(true);
        return;
    }
    if (m_editQuiet.isActive())
        return;
    Output& chosen = output(mode);
    if (chosen.inEditor) {
        // Back to the output still on show, before the other one arrived.
        m_shownMode = mode;
        scheduleSearch();
        return;
    }
    const qsizetype length = m_textFromEdit ? m_editedLength : storedLength();
    const bool large = chosen.made ? chosen.text.size() >= kLargeText : length >= kLargeText;
    if (!large || (chosen.made && chosen.buffer)) {
        if (!chosen.made) {
            (void)madeOutput(mode);
            announceOutput(mode);
        }
        m_shownMode = mode;
        emit shownOutputChanged();
        leaveOutputToEditor();
        scheduleSearch();
        return;
    }
    // Made, or split into lines, off the GUI thread; the output before stays on show meanwhile.
    const bool made = chosen.made;
    const QByteArray madeText = chosen.text;
    const std::function<InputRead()> makeText = made ? std::function<InputRead()>() : textMaker();
    const Indent indent = m_indent;
    const SortMode sortMode = m_sortMode;
    const bool valid = m_validation.isValid;
    m_outputTask.runNow<Output>(
        [=](const std::atomic_bool& cancelled) {
            Output out;
            out.made = true;
            out.text = madeText;
            if (!made && valid) {
                const InputRead input = makeText();
                if ((out.refusal = printingRefusal(input, mode, indent, sortMode)))
                    return out;
                out.text = input.printed(mode, indent, sortMode);
            }
            completeOutput(out.text, out.metrics, out.buffer, cancelled);
            return out;
        },
        [this, mode, made](Output out) {
            if (out.refusal) {
                // The output on show stays, and so does its mode.
                setOpenError(*out.refusal);
                m_outputMode = m_shownMode;
                emit outputModeChanged();
                return;
            }
            output(mode) = std::move(out);
            if (!made)
                announceOutput(mode);
            m_shownMode = mode;
            emit shownOutputChanged();
            leaveOutputToEditor();
            scheduleSearch();
        });
}

void JSONToolViewModel::announceOutput(OutputMode mode)
{
    if (mode == OutputMode::formatted)
        emit formattedMetricsChanged();
    else
        emit minifiedMetricsChanged();
}

const JSONToolViewModel::Output& JSONToolViewModel::madeOutput(OutputMode mode) const
{
    Output& out = output(mode);
    if (out.made)
        return out;
    out.made = true;
    if (m_validation.isValid)
        out.text = textMaker()().printed(mode, m_indent, m_sortMode);
    out.metrics = JSONTextMetrics(out.text);
    return out;
}

void JSONToolViewModel::setSearchQuery(const QString& query)
{
    const bool changed = TextUnits(query) != TextUnits(m_searchQuery);
    m_searchQuery = query;
    emit searchQueryChanged();
    if (changed)
        scheduleSearch();
}

void JSONToolViewModel::setSearchScope(JSONSearch::Scope scope)
{
    m_searchScope = scope;
    emit searchScopeChanged();
}

void JSONToolViewModel::setOpenError(const QString& message)
{
    if (message == m_openError)
        return;
    m_openError = message;
    emit openErrorChanged();
}

QString JSONToolViewModel::shownOutput() const
{
    const Output& shown = output(m_shownMode);
    return shown.inEditor ? outputSnapshot().text() : Utf8Decoder::decodeReplacing(shown.text, Utf8Decoder::ByteOrderMark::keep);
}

bool JSONToolViewModel::isShownOutputEmpty() const
{
    const Output& shown = output(m_shownMode);
    return shown.inEditor ? shown.length == 0 : shown.text.isEmpty();
}

PreparedCodeText JSONToolViewModel::takeShownOutputBuffer()
{
    return std::exchange(output(m_shownMode).buffer, {});
}

PreparedCodeText JSONToolViewModel::takeInputBuffer()
{
    PreparedCodeText buffer = std::exchange(m_inputBuffer, {});
    // Only for the text it was built from.
    if (!buffer || m_textFromEdit || buffer.length() != storedLength())
        return {};
    return buffer;
}

JSONTextMetrics JSONToolViewModel::shownMetrics() const
{
    return output(m_shownMode).metrics;
}

bool JSONToolViewModel::isInputBlank() const
{
    // Read in place: asked after every keystroke, and stops at the first visible character.
    const auto blank = [](QStringView part) {
        for (QChar c : part)
            if (!c.isSpace())
                return false;
        return true;
    };
    if (!m_utf8.isNull()) {
        for (qsizetype i = 0; i < m_utf8.size(); ++i)
            if (static_cast<unsigned char>(m_utf8[i]) >= 0x80 || !QChar::isSpace(uchar(m_utf8[i])))
                return static_cast<unsigned char>(m_utf8[i]) >= 0x80 && blank(Utf8Decoder::decodeReplacing(QByteArrayView(m_utf8).sliced(i), Utf8Decoder::ByteOrderMark::keep));
        return true;
    }
    if (!m_textFromEdit)
        return blank(m_text);
    bool isBlank = true;
    m_editSource().forEachPart([&](QStringView part) { return isBlank = blank(part); });
    return isBlank;
}

std::optional<PaneBadge> JSONToolViewModel::inputBadge() const
{
    if (isInputBlank())
        return std::nullopt;
    if (m_validation.isValid)
        return PaneBadge(QStringLiteral("VALID"), StatusColor::green());
    return PaneBadge(QStringLiteral("INVALID"), StatusColor::red());
}

JSONSearch::MatchList JSONToolViewModel::inputMatches() const
{
    if (m_searchQuery.isEmpty() || m_searchResult.inputGeneration != m_textGeneration)
        return {};
    return m_searchResult.inputMatches;
}

JSONSearch::MatchList JSONToolViewModel::outputMatches() const
{
    if (m_searchQuery.isEmpty() || m_searchResult.outputGeneration != m_outputGeneration)
        return {};
    return m_searchResult.outputMatches;
}

std::optional<QString> JSONToolViewModel::matchStatus(Pane pane) const
{
    if (m_searchQuery.isEmpty())
        return std::nullopt;
    // The published list, read without its generation test, so the counter does not flicker
    // while a new search is under way.
    const JSONSearch::MatchList& list =
        pane == Pane::input ? m_searchResult.inputMatches : m_searchResult.outputMatches;
    return JSONSearch::statusText(list, selection(pane));
}

std::optional<TextRange> JSONToolViewModel::currentMatch(Pane pane) const
{
    const TextRange selected = selection(pane);
    if (JSONSearch::index(selected, matches(pane)))
        return selected;
    return std::nullopt;
}

void JSONToolViewModel::scheduleFormat()
{
    startFormat(false);
}

void JSONToolViewModel::startFormat(bool now)
{
    m_requestedInputs = Inputs{m_textGeneration, m_indent, m_sortMode};
    m_formatTask.cancel();
    m_outputTask.cancel();
    scheduleSearch();

    const std::function<InputRead()> makeText = textMaker();
    const Indent indent = m_indent;
    const SortMode sortMode = m_sortMode;
    const OutputMode mode = m_outputMode;
    // Compared with what the run makes, so that an equal output is not shown again.
    const std::optional<OutputRead> old = outputRead(mode);
    auto work = [=](const std::atomic_bool& cancelled, const std::function<void(FormatStage)>& publish) {
        InputRead input = makeText();
        // The input's metrics show before the formatted text is ready.
        publish(FormatStage{input.isUTF8() ? JSONTextMetrics(input.utf8) : JSONTextMetrics(input.text)});
        FormatRun run;
        run.mode = mode;
        if ((run.refusal = printingRefusal(input, mode, indent, sortMode)))
            return run;
        // A large output's lines are split here, side by side with its metrics, so that showing
        // it costs the GUI thread nothing.
        auto fill = [&](const QByteArray& made) {
            run.changed = !old || !old->equals(made);
            run.output.made = true;
            if (run.changed && !cancelled) {
                run.output.text = made;
                completeOutput(made, run.output.metrics, run.output.buffer, cancelled);
            }
        };
        // The output is completed once the parsed document and the input are let go: a large
        // one would otherwise be held three times over. Not valid JSON (or cancelled): no output.
        QByteArray first;
        {
            const bool pretty = mode == OutputMode::formatted;
            JSONFormatter::Outputs out = input.isUTF8()
                                             ? JSONFormatter::outputOnShow(input.utf8, indent, sortMode, &cancelled, pretty)
                                             : JSONFormatter::outputOnShow(input.text, indent, sortMode, &cancelled, pretty);
            run.validation = std::move(out.validation);
            first = std::move(pretty ? out.formatted : out.minified);
        }
        input = InputRead();
        fill(first);
        return run;
    };
    auto partial = [this](FormatStage stage) {
        if (stage.inputMetrics && *stage.inputMetrics != m_inputMetrics) {
            m_inputMetrics = *stage.inputMetrics;
            emit inputMetricsChanged();
        }
    };
    auto apply = [this](FormatRun run) {
        applyFormatRun(std::move(run));
        emit formatFinished();
    };
    if (now)
        m_formatTask.runNow<FormatRun, FormatStage>(work, partial, apply);
    else
        m_formatTask.schedule<FormatRun, FormatStage>(work, partial, apply);
}

void JSONToolViewModel::applyFormatRun(FormatRun run)
{
    if (run.refusal) {
        // What is shown stays, with the sentence.
        setOpenError(*run.refusal);
        return;
    }
    m_validation = std::move(run.validation);
    emit validationChanged();
    // The other output belonged to the inputs before: it is made again when asked for.
    output(run.mode == OutputMode::formatted ? OutputMode::minified : OutputMode::formatted) = Output();
    if (run.changed) {
        output(run.mode) = std::move(run.output);
        announceOutput(run.mode);
    }
    const bool shownChanged = run.changed || m_shownMode != run.mode;
    m_shownMode = run.mode;
    if (shownChanged) {
        resetOutputSelection();
        emit shownOutputChanged();
        leaveOutputToEditor();
    }
    scheduleSearch();
}

void JSONToolViewModel::scheduleSearch()
{
    m_searchTask.cancel();
    if (m_searchQuery.isEmpty()) {
        if (m_searchResult.query.isEmpty())
            return;
        // Cleared on the next turn, without the quiet time.
        m_searchTask.runNow<bool>([](const std::atomic_bool&) { return true; },
                                  [this](bool) {
                                      m_searchResult = SearchResult();
                                      emit searchResultChanged();
                                      emit currentMatchChanged();
                                  });
        return;
    }
    const QString query = m_searchQuery;
    const JSONSearch::Scope scope = m_searchScope;
    // Read part by part: a whole copy of each text (and its folding) would hold several times
    // the document while the search runs.
    JSONSearch::PartReader input;
    if (!m_utf8.isNull())
        input = utf8Parts(m_utf8);
    else if (!m_textFromEdit)
        input = [text = m_text](const std::function<bool(QStringView)>& part) { part(text); };
    else
        input = snapshotParts(m_editSource());
    JSONSearch::PartReader shown = [](const std::function<bool(QStringView)>&) {};
    if (const std::optional<OutputRead> read = outputRead(m_shownMode))
        shown = read->snapshot ? snapshotParts(std::move(*read->snapshot)) : utf8Parts(read->text);
    const int textGeneration = m_textGeneration;
    const int outputGeneration = m_outputGeneration;
    const qint64 searching = searchingBytes(m_textFromEdit ? m_editedLength : storedLength());
    m_searchTask.schedule<SearchResult>(
        [=](const std::atomic_bool& cancelled) {
            SearchResult result{query, scope, textGeneration, outputGeneration, {}, {}, {}};
            if ((result.refusal = MemoryBudget::refusalOfWork(searching)))
                return result;
            const qint64 available = MemoryBudget::availableBytes();
            const qsizetype most = available == std::numeric_limits<qint64>::max()
                                       ? std::numeric_limits<qsizetype>::max() - 1
                                       : qsizetype((available - searching) / bytesPerMatch);
            result.inputMatches = JSONSearch::matches(query, input, scope, &cancelled, qsizetype(1) << 16, most);
            if (!cancelled && result.inputMatches.size() <= most)
                result.outputMatches = JSONSearch::matches(query, shown, scope, &cancelled, qsizetype(1) << 16,
                                                           most - result.inputMatches.size());
            if (result.inputMatches.size() + result.outputMatches.size() > most) {
                result.refusal = QStringLiteral("The matches were not listed: there is not enough memory for so many.");
                result.inputMatches = {};
                result.outputMatches = {};
            }
            return result;
        },
        [this](SearchResult result) {
            if (result.refusal)
                setOpenError(*result.refusal);
            // A large document's lists are freed off the GUI thread.
            if (m_searchResult.inputMatches.size() + m_searchResult.outputMatches.size() >= (1 << 16))
                FreedMemory::release(std::exchange(m_searchResult, std::move(result)));
            else
                m_searchResult = std::move(result);
            emit searchResultChanged();
            emit currentMatchChanged();
            if (const std::optional<bool> forward = std::exchange(m_revealWhenSearched, std::nullopt))
                revealMatch(*forward);
        });
}

void JSONToolViewModel::refreshIfStale()
{
    if (!m_requestedInputs || !(*m_requestedInputs == Inputs{m_textGeneration, m_indent, m_sortMode}))
        scheduleFormat();
}

void JSONToolViewModel::showFormattedOutput()
{
    QMetaObject::invokeMethod(this, [this] { setOutputMode(OutputMode::formatted); }, Qt::QueuedConnection);
}

SortMode JSONToolViewModel::nextSortMode(SortMode mode)
{
    switch (mode) {
    case SortMode::none:
        return SortMode::ascending;
    case SortMode::ascending:
        return SortMode::descending;
    case SortMode::descending:
        break;
    }
    return SortMode::none;
}

void JSONToolViewModel::cycleSortMode()
{
    QMetaObject::invokeMethod(this, [this] { setSortMode(nextSortMode(m_sortMode)); }, Qt::QueuedConnection);
}

JSONSearch::MatchList JSONToolViewModel::matchList(Pane pane) const
{
    if (m_searchQuery.isEmpty())
        return {};
    if (TextUnits(m_searchResult.query) == TextUnits(m_searchQuery) && m_searchResult.scope == m_searchScope)
        return matches(pane);
    // The run for this query has not finished: search now, so Find Next follows what was typed.
    return JSONSearch::matches(m_searchQuery, pane == Pane::input ? text() : shownOutput(), m_searchScope);
}

void JSONToolViewModel::revealMatch(bool forward)
{
    const Pane pane = m_activePane;
    const bool current = TextUnits(m_searchResult.query) == TextUnits(m_searchQuery) && m_searchResult.scope == m_searchScope;
    const Output& shown = output(m_shownMode);
    const qsizetype length = pane == Pane::input ? (m_textFromEdit ? m_editedLength : storedLength())
                                                 : (shown.inEditor ? shown.length : shown.text.size());
    if (!m_searchQuery.isEmpty() && !current && length >= kLargeText) {
        // Searching a large text here would hold up the window: the step waits for the run.
        m_revealWhenSearched = forward;
        if (!m_searchTask.isPending() && !m_searchTask.isRunning())
            scheduleSearch();
        return;
    }
    const JSONSearch::MatchList list = matchList(pane);
    const std::optional<TextRange> target = JSONSearch::target(selection(pane), list, forward);
    if (!target) {
        emit beep();
        return;
    }
    m_revealSerial = bumped(m_revealSerial);
    const TextReveal reveal{*target, m_revealSerial};
    if (pane == Pane::input) {
        m_inputSelection = *target;
        m_inputReveal = reveal;
        emit inputRevealChanged();
    } else {
        m_outputSelection = *target;
        m_outputReveal = reveal;
        emit outputRevealChanged();
    }
    emit currentMatchChanged();
}

void JSONToolViewModel::selectionChanged(TextRange range, Pane pane)
{
    // Never inside the editor's own callback.
    QMetaObject::invokeMethod(
        this,
        [this, range, pane] {
            m_activePane = pane;
            TextRange& stored = pane == Pane::input ? m_inputSelection : m_outputSelection;
            if (stored == range)
                return;
            const JSONSearch::MatchList list = matches(pane);
            const bool touchesMatch = JSONSearch::index(stored, list) || JSONSearch::index(range, list);
            stored = range;
            if (touchesMatch)
                emit currentMatchChanged();
        },
        Qt::QueuedConnection);
}

bool JSONToolViewModel::copyInput()
{
    return ClipboardWriter::writeText(text());
}

bool JSONToolViewModel::copyOutput()
{
    return ClipboardWriter::writeText(shownOutput());
}

void JSONToolViewModel::open(const QUrl& fileUrl)
{
    setOpenError(QString());
    m_opener.setMemoryNeed(std::function<qint64(QByteArrayView)>(
        [units = indentUnits(m_indent), pretty = m_outputMode == OutputMode::formatted,
         sorted = m_sortMode != SortMode::none](QByteArrayView utf8) {
            return JSONShape::of(utf8, units).openingBytes(pretty, sorted);
        }));
    m_opener.openUTF8<OpenedText>(
        fileUrl,
        // Everything the GUI thread would otherwise do over the whole text happens here.
        [](QByteArray utf8, const std::atomic_bool& cancelled) {
            OpenedText opened;
            // A large file stays UTF-8: the editor reads its ASCII in place and the formatter
            // reads the same bytes. (The editors hold LF only: a file with CR goes the long way.)
            if (utf8.size() >= kLargeText && !utf8.contains('\r')) {
                if (cancelled)
                    return opened;
                opened.buffer = PreparedCodeText::fromUtf8(utf8);
                opened.utf8Length = opened.buffer.length();
                opened.utf8 = std::move(utf8);
                return opened;
            }
            QString text = Utf8Decoder::decodeReplacing(utf8, Utf8Decoder::ByteOrderMark::keep);
            utf8 = QByteArray();
            opened.text = text.contains(u'\r') ? TextHelpers::normalizedLineBreaks(text) : std::move(text);
            if (opened.text.size() >= kLargeText && !cancelled)
                opened.buffer = PreparedCodeText::fromText(opened.text);
            return opened;
        },
        [this, fileUrl](OpenedText opened) {
            m_fileUrl = fileUrl;
            emit fileUrlChanged();
            m_text = std::move(opened.text);
            m_utf8 = std::move(opened.utf8);
            m_utf8Length = opened.utf8Length;
            m_editSource = nullptr;
            m_textFromEdit = false;
                    m_editQuiet.stop();
            m_textGeneration = bumped(m_textGeneration);
            m_inputBuffer = std::move(opened.buffer);
            setOpenError(QString());
            m_inputSelection = TextRange{0, 0};
            emit textChanged();
            m_inputBuffer = {};
            leaveTextToEditor();
            // Nobody is typing: no quiet time.
            startFormat(true);
        },
        [this](QString sentence) { setOpenError(sentence); });
}
