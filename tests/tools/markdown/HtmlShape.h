/*
 * Test helpers for Markdown converter output. sourceLineCount counts a source text's lines.
 * htmlShapeProblem makes one pass over the HTML with a stack of open paired tags, checking tags,
 * attributes and block line ranges against that count. It stops at the first problem and returns
 * it as text.
 */
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

// Lines as the converter numbers them: LF, CR and CR LF each end one; an empty text has one.
inline qint64 sourceLineCount(QStringView text)
{
    // Starts at one line: "a\r\nb\rc" ends a line at the LF and at the lone CR, giving 3.
    qint64 lines = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A CR counts only when it ends the text or no LF follows it, so CR LF is counted once, at
        // its LF.
        if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')))
            ++lines;
    }
    return lines;
}

// Checks the shape of converter output: every "<" opens a known tag, attribute values are quoted
// and clean, elements close in order, and every block element carries its source lines within
// 0...lineCount. Returns an empty text when all holds, else what broke.
inline QString htmlShapeProblem(const QString& html, qint64 lineCount)
{
    // Paired tags must close and go on the stack; void tags never do; lined tags must carry
    // data-line and data-end.
    static const QSet<QString> paired{"p", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "code", "blockquote", "ul", "ol",
                                      "li", "table", "thead", "tbody", "tr", "th", "td", "a", "strong", "em", "del"};
    static const QSet<QString> voids{"hr", "img", "input"};
    static const QSet<QString> lined{"p", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "blockquote", "li", "tr", "hr"};
    QStringList stack;
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const QChar c = html[i];
        // A '>' outside any tag is a problem, since each tag's own '>' is skipped by the search
        // below.
        if (c == u'>')
            return QStringLiteral("stray > at %1").arg(i);
        if (c != u'<') {
            ++i;
            continue;
        }
        const qsizetype close = html.indexOf(u'>', i);
        if (close < 0)
            return QStringLiteral("unterminated tag at %1").arg(i);
        QString tag = html.mid(i + 1, close - i - 1);
        i = close + 1;
        const bool closing = tag.startsWith(u'/');
        if (closing)
            tag.remove(0, 1);
        // Split name and attributes; values are double-quoted and hold neither quote nor angle bracket.
        const qsizetype space = tag.indexOf(u' ');
        const QString name = space < 0 ? tag : tag.left(space);
        QString attributes = space < 0 ? QString() : tag.mid(space);
        if (closing) {
            if (!attributes.isEmpty())
                return QStringLiteral("closing tag with attributes: %1").arg(tag);
            // A closing tag must match the innermost open one: <p><em></p> reports "</p> closes
            // em".
            if (stack.isEmpty() || stack.last() != name)
                return QStringLiteral("</%1> closes %2").arg(name, stack.isEmpty() ? QStringLiteral("nothing") : stack.last());
            stack.removeLast();
            continue;
        }
        if (!paired.contains(name) && !voids.contains(name))
            return QStringLiteral("unknown tag <%1>").arg(tag);
        qint64 dataLine = -1;
        qint64 dataEnd = -1;
        qsizetype k = 0;
        while (k < attributes.size()) {
            if (attributes[k] == u' ') {
                ++k;
                continue;
            }
            const qsizetype eq = attributes.indexOf(u'=', k);
            const qsizetype nextSpace = attributes.indexOf(u' ', k);
            // An attribute with no '=' before the next space is bare, and only disabled and
            // checked may be.
            if (eq < 0 || (nextSpace >= 0 && nextSpace < eq)) {
                // A bare attribute: disabled, checked.
                const QString bare = attributes.mid(k, nextSpace < 0 ? -1 : nextSpace - k);
                if (bare != u"disabled" && bare != u"checked")
                    return QStringLiteral("bare attribute %1").arg(bare);
                k = nextSpace < 0 ? attributes.size() : nextSpace;
                continue;
            }
            const QString key = attributes.mid(k, eq - k);
            if (eq + 1 >= attributes.size() || attributes[eq + 1] != u'"')
                return QStringLiteral("unquoted attribute in <%1>").arg(tag);
            const qsizetype endQuote = attributes.indexOf(u'"', eq + 2);
            if (endQuote < 0)
                return QStringLiteral("unterminated attribute in <%1>").arg(tag);
            const QString value = attributes.mid(eq + 2, endQuote - eq - 2);
            // Line values go through toLongLong, so text that is not a number becomes 0.
            if (key == u"data-line")
                dataLine = value.toLongLong();
            else if (key == u"data-end")
                dataEnd = value.toLongLong();
            else if (key == u"href" || key == u"src") {
                QString compact;
                // Control characters, spaces and DEL are dropped and letters lowered before the
                // scheme check, so " Java\tScript:" still counts as javascript:.
                for (QChar ch : value) {
                    if (ch.unicode() > 0x20 && ch.unicode() != 0x7F)
                        compact += ch.toLower();
                }
                if (compact.startsWith(u"javascript:") || compact.startsWith(u"vbscript:") || compact.startsWith(u"file:"))
                    return QStringLiteral("unsafe %1 %2").arg(key, value);
            }
            k = endQuote + 1;
        }
        if (lined.contains(name)) {
            if (dataLine < 0 || dataEnd <= dataLine || dataEnd > lineCount)
                return QStringLiteral("<%1> lines %2..%3 of %4").arg(tag).arg(dataLine).arg(dataEnd).arg(lineCount);
        }
        if (paired.contains(name))
            stack.append(name);
    }
    // Tags left open are listed from outermost to innermost, as "unclosed <ul> <li>".
    if (!stack.isEmpty())
        return QStringLiteral("unclosed <%1>").arg(stack.join(QStringLiteral("> <")));
    return {};
}
