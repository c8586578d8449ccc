#pragma once
// Random scripts of changes to one text (keys, pastes, undo and redo, the program's replacements)
// run against a text view and against a plain model that applies each in the order it was asked.
#include "kit/ui/CodeTextView.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The text as every change applied in order leaves it: a string, a caret (no selection is ever
// made) and undo steps merged as the view merges them (typing at the caret, backspaces in a row;
// a line break, a move, a paste, undo and redo end the merge).
class OrderedText {
public:
    enum class Kind { Other, Typing, DeleteBackward };

    std::u16string text;
    qsizetype caret = 0;

    void type(char16_t c)
    {
        record({caret, {}, std::u16string(1, c), caret, caret + 1, Kind::Typing});
        text.insert(size_t(caret), 1, c);
        ++caret;
        if (c == u'\n')
            m_mergeOpen = false;
    }
    void backspace()
    {
        if (caret == 0)
            return;
        record({caret - 1, text.substr(size_t(caret - 1), 1), {}, caret, caret - 1, Kind::DeleteBackward});
        text.erase(size_t(caret - 1), 1);
        --caret;
    }
    void move(int by)
    {
        m_mergeOpen = false;
        caret = std::clamp<qsizetype>(caret + by, 0, qsizetype(text.size()));
    }
    void paste(const std::u16string& s)
    {
        if (s.empty())
            return;
        record({caret, {}, s, caret, caret + qsizetype(s.size()), Kind::Other});
        text.insert(size_t(caret), s);
        caret += qsizetype(s.size());
    }
    void undo() { replay(m_undo, m_redo, true); }
    void redo() { replay(m_redo, m_undo, false); }
    // The program's replacement of the whole text: undo cleared, the caret kept where it fits.
    void replace(const std::u16string& s)
    {
        text = s;
        caret = std::min(caret, qsizetype(text.size()));
        m_undo.clear();
        m_redo.clear();
        m_mergeOpen = false;
    }
    QString qtext() const { return QString::fromStdU16String(text); }

private:
    struct Step {
        qsizetype position;
        std::u16string removed, inserted;
        qsizetype caretBefore, caretAfter;
        Kind kind;
    };
    void record(Step s)
    {
        m_redo.clear();
        if (m_mergeOpen && !m_undo.empty() && s.kind != Kind::Other && m_undo.back().kind == s.kind) {
            Step& last = m_undo.back();
            if (s.kind == Kind::Typing && s.position == last.position + qsizetype(last.inserted.size())) {
                last.inserted += s.inserted;
                last.caretAfter = s.caretAfter;
                m_mergeOpen = s.inserted != u"\n";
                return;
            }
            if (s.kind == Kind::DeleteBackward && s.position + qsizetype(s.removed.size()) == last.position) {
                last.removed = s.removed + last.removed;
                last.position = s.position;
                last.caretAfter = s.caretAfter;
                return;
            }
        }
        m_mergeOpen = s.kind != Kind::Other;
        m_undo.push_back(std::move(s));
    }
    void replay(std::vector<Step>& from, std::vector<Step>& to, bool undo)
    {
        m_mergeOpen = false;
        if (from.empty())
            return;
        Step s = std::move(from.back());
        from.pop_back();
        const std::u16string& gone = undo ? s.inserted : s.removed;
        const std::u16string& came = undo ? s.removed : s.inserted;
        text.replace(size_t(s.position), gone.size(), came);
        caret = undo ? s.caretBefore : s.caretAfter;
        to.push_back(std::move(s));
    }

    std::vector<Step> m_undo, m_redo;
    bool m_mergeOpen = false;
};

// What a script does to the text under test, each through that text's public interfaces.
struct EditOrderTarget {
    std::function<void(QChar)> type; // a letter, a space or a line break
    std::function<void()> backspace, left, right, undo, redo;
    std::function<void(const QString&)> paste;
    struct ProgramChange {
        QString name;
        // Asks for the change and answers the text it leaves, from the text it finds in its turn
        // (none: the text stays as it is, undo steps too).
        std::function<std::function<std::optional<QString>(const QString& now)>(QRandomGenerator& random)> ask;
    };
    std::vector<ProgramChange> programChanges;
    // The text and caret shown now, and whether everything asked is in.
    std::function<QString()> text;
    std::function<qsizetype()> caret;
    std::function<bool()> settled = [] { return true; };
};

namespace EditOrder {

// From this many units on the view prepares an edit off the GUI thread.
constexpr qsizetype kLarge = qsizetype(1) << 18;

inline std::u16string randomText(QRandomGenerator& random, qsizetype length)
{
    std::u16string s(size_t(length), u'a');
    for (char16_t& c : s) {
        const quint32 r = random.bounded(64u);
        c = r == 0 ? u'\n' : r < 4 ? u' ' : char16_t(u'a' + r % 26);
    }
    return s;
}

inline std::u16string pasteText(QRandomGenerator& random, bool large)
{
    return randomText(random, large ? kLarge + random.bounded(600) : 1 + random.bounded(40));
}

// The keys, pastes and undo of a text view, as the user gives them.
inline void takeUserEdits(EditOrderTarget& target, CodeTextView* view)
{
    target.type = [view](QChar c) {
        if (c == u'\n')
            QTest::keyClick(view, Qt::Key_Return);
        else
            QTest::keyClick(view, char(c.unicode()));
    };
    target.backspace = [view] { QTest::keyClick(view, Qt::Key_Backspace); };
    target.left = [view] { QTest::keyClick(view, Qt::Key_Left); };
    target.right = [view] { QTest::keyClick(view, Qt::Key_Right); };
    target.undo = [view] { view->undo(); };
    target.redo = [view] { view->redo(); };
    target.paste = [view](const QString& s) { view->insertPlainText(s); };
    target.text = [view] { return view->text(); };
    target.caret = [view] { return view->caretPosition(); };
}

// The two runs of a script, every paste small and then every paste large: a data table of seed,
// large and bursts.
inline void addRuns(quint32 seed, int smallBursts, int largeBursts)
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("large");
    QTest::addColumn<int>("bursts");
    QTest::newRow("small pastes") << seed << false << smallBursts;
    QTest::newRow("large pastes") << seed + 1 << true << largeBursts;
}

// Runs `bursts` bursts of changes, each mostly behind a paste, and compares the target with the
// model once each burst is in. Answers what went wrong, or nothing.
inline QString run(EditOrderTarget& target, OrderedText& model, quint32 seed, bool largePastes, int bursts)
{
    QRandomGenerator random(seed);
    for (int burst = 0; burst < bursts; ++burst) {
        QStringList asked;
        const int count = 1 + int(random.bounded(7u));
        for (int i = 0; i < count; ++i) {
            const quint32 r = (i == 0 && random.bounded(10u) < 7) ? 0 : 1 + random.bounded(100u);
            if (r == 0 || r <= 8) {
                const std::u16string s = pasteText(random, largePastes);
                asked << QStringLiteral("paste %1").arg(s.size());
                target.paste(QString::fromStdU16String(s));
                model.paste(s);
            } else if (r <= 45) {
                const char16_t c = random.bounded(8u) == 0 ? u'\n' : random.bounded(6u) == 0 ? u' '
                                                                                             : char16_t(u'a' + random.bounded(26u));
                asked << QStringLiteral("type %1").arg(c == u'\n' ? QStringLiteral("\\n") : QString(QChar(c)));
                target.type(QChar(c));
                model.type(c);
            } else if (r <= 60) {
                asked << QStringLiteral("backspace");
                target.backspace();
                model.backspace();
            } else if (r <= 70) {
                const bool left = random.bounded(2u) == 0;
                asked << (left ? QStringLiteral("left") : QStringLiteral("right"));
                (left ? target.left : target.right)();
                model.move(left ? -1 : 1);
            } else if (r <= 80) {
                asked << QStringLiteral("undo");
                target.undo();
                model.undo();
            } else if (r <= 86) {
                asked << QStringLiteral("redo");
                target.redo();
                model.redo();
            } else if (!target.programChanges.empty()) {
                const auto& change = target.programChanges[random.bounded(quint32(target.programChanges.size()))];
                asked << change.name;
                const auto result = change.ask(random);
                if (const std::optional<QString> now = result(model.qtext()))
                    model.replace(now->toStdU16String());
            }
        }
        const QString expected = model.qtext();
        const bool in = QTest::qWaitFor(
            [&] { return target.settled() && target.caret() == model.caret && target.text() == expected; }, 20000);
        if (!in) {
            const QString shown = target.text();
            qsizetype at = 0;
            while (at < shown.size() && at < expected.size() && shown[at] == expected[at])
                ++at;
            return QStringLiteral("seed %1, %2 pastes, burst %3 (%4): text of %5 units, %6 expected, first "
                                  "difference at %7 (\"%8\" for \"%9\"); caret %10, %11 expected")
                .arg(seed)
                .arg(largePastes ? QStringLiteral("large") : QStringLiteral("small"))
                .arg(burst)
                .arg(asked.join(QStringLiteral(", ")))
                .arg(shown.size())
                .arg(expected.size())
                .arg(at)
                .arg(shown.mid(at, 12), expected.mid(at, 12))
                .arg(target.caret())
                .arg(model.caret);
        }
    }
    return {};
}

} // namespace EditOrder
