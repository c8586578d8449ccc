/*
 * Checks renderMarkdownHTML in three ways: against tables of expected HTML for blocks, lists and
 * tables, against golden .md/.html file pairs, and against a reference that splits lines one unit
 * at a time. Each _data slot fills a QTest table, and the slot of the same name without the suffix
 * runs once per row, fetching the row and comparing the whole string. The helpers p, li and hr
 * build the expected tags with their zero-based data-line and exclusive data-end values.
 * renderedPlainly normalizes the text and passes its lines straight to MarkdownHTML::renderBlocks,
 * giving the expected output for the line scan test.
 */
#include "tools/markdown/MarkdownHTML.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

QString p(int line, int end, const QString& text)
{
    return QStringLiteral("<p data-line=\"%1\" data-end=\"%2\">%3</p>\n").arg(line).arg(end).arg(text);
}

// Expected item with no nested list inside it; items that hold a nested list are spelled out in
// the rows, because their closing tag comes after the inner list.
QString li(int line, int end, const QString& text)
{
    return QStringLiteral("<li data-line=\"%1\" data-end=\"%2\">%3</li>\n").arg(line).arg(end).arg(text);
}

QString hr(int line) { return QStringLiteral("<hr data-line=\"%1\" data-end=\"%2\">\n").arg(line).arg(line + 1); }

// The converter's input rules read a unit at a time: line breaks become LF, U+0000, U+0001 and
// lone surrogates U+FFFD; the lines then go to the block renderer as they are.
QString renderedPlainly(const QString& text)
{
    QString normalized;
    // Walks UTF-16 code units rather than code points, which is why a surrogate pair has to be
    // taken as one step below.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // A CR becomes LF whatever follows it, so a lone CR and a CR LF pair both give one break.
        if (u == u'\r') {
            normalized += u'\n';
            // The comparison adds 1 only when an LF follows, and the loop's own ++i then steps
            // past that LF: for a CR LF pair followed by b, i moves from the CR straight to b.
            i += i + 1 < text.size() && text[i + 1] == u'\n';
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // A well-formed pair is copied whole; i++ here plus the loop's ++i moves past both
            // halves, so the low half is never seen alone and replaced.
            normalized += text.sliced(i++, 2);
        } else {
            // U+0000, U+0001 and any surrogate not taken as a pair become U+FFFD; every other
            // unit, including U+0002, stays as it is.
            normalized += u <= 1 || QChar::isSurrogate(u) ? QChar(QChar::ReplacementCharacter) : QChar(u);
        }
    }
    // The views point into normalized, which stays alive until renderBlocks has returned.
    std::vector<QStringView> lines;
    qsizetype start = 0;
    // Each LF ends a line, and the text after the last LF forms one more line, so a trailing LF
    // gives an empty last line and an empty text gives one empty line.
    for (qsizetype i = 0; i < normalized.size(); ++i) {
        if (normalized[i] == u'\n') {
            lines.push_back(QStringView(normalized).sliced(start, i - start));
            start = i + 1;
        }
    }
    lines.push_back(QStringView(normalized).sliced(start));
    MarkdownOutput out;
    MarkdownHTML::renderBlocks(lines, 0, 0, out);
    return out.take();
}

// Reads a file as UTF-8. If the file cannot be opened it returns a marker that names the path, so
// a missing expected file shows up as a line mismatch in goldenFiles rather than a crash.
QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable %1>").arg(path);
    return QString::fromUtf8(file.readAll());
}

} // namespace

// QtTest runs the slots in the order they are declared, and each *_data slot supplies the rows for
// the slot with the same name minus the suffix.
class MarkdownHTMLTest : public QObject {
    Q_OBJECT
private slots:
    void blocks_data();
    void blocks();
    void lists_data();
    void lists();
    void tables_data();
    void tables();
    void deepQuotes();
    void deepLists();
    void goldenFiles_data();
    void goldenFiles();
    void lineScanAtEveryPlaceOfTheWideSteps_data();
    void lineScanAtEveryPlaceOfTheWideSteps();
};

void MarkdownHTMLTest::blocks_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    // An empty document, and one holding only whitespace lines, both produce no HTML at all.
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blank lines only") << "\n  \n\t\n" << "";
    QTest::newRow("overview example")
        << "# Title\n\nSome text\nmore\n\n```js\nx < 1\n```\n> quote"
        << "<h1 data-line=\"0\" data-end=\"1\">Title</h1>\n<p data-line=\"2\" data-end=\"4\">Some text\nmore</p>\n"
           "<pre data-line=\"5\" data-end=\"8\"><code class=\"language-js\">x &lt; 1</code></pre>\n"
           "<blockquote data-line=\"8\" data-end=\"9\">\n<p data-line=\"8\" data-end=\"9\">quote</p>\n</blockquote>\n";
    QTest::newRow("LF") << "a\nb" << p(0, 2, "a\nb");
    QTest::newRow("CR LF is one break") << "a\r\nb" << p(0, 2, "a\nb");
    QTest::newRow("lone CR is one break") << "a\rb" << p(0, 2, "a\nb");
    QTest::newRow("CR LF line numbers") << "a\r\n\r\n# h\r" << p(0, 1, "a") + "<h1 data-line=\"2\" data-end=\"3\">h</h1>\n";
    QTest::newRow("hash alone") << "#" << "<h1 data-line=\"0\" data-end=\"1\"></h1>\n";
    // A heading needs a space, or the end of the line, right after its hashes; text glued on, a
    // tab, or seven hashes all leave a plain paragraph.
    QTest::newRow("hash glued") << "#x" << p(0, 1, "#x");
    QTest::newRow("hash tab") << "#\tx" << p(0, 1, "#\tx");
    QTest::newRow("seven hashes") << "####### x" << p(0, 1, "####### x");
    QTest::newRow("indented closed heading") << "  ## Title ##" << "<h2 data-line=\"0\" data-end=\"1\">Title</h2>\n";
    QTest::newRow("C sharp") << "# C#" << "<h1 data-line=\"0\" data-end=\"1\">C#</h1>\n";
    // When the only text after the opening hashes is a closing run of hashes, the heading body is
    // empty.
    QTest::newRow("only closing run") << "## ###" << "<h2 data-line=\"0\" data-end=\"1\"></h2>\n";
    QTest::newRow("level 6") << "###### six" << "<h6 data-line=\"0\" data-end=\"1\">six</h6>\n";
    // A combining mark directly after the hash means no space follows it, so no heading is opened.
    QTest::newRow("hash with combining mark") << QString::fromUtf8("#\u0301 x") << p(0, 1, QString::fromUtf8("#\u0301 x"));
    QTest::newRow("heading inline") << "# a *b*" << "<h1 data-line=\"0\" data-end=\"1\">a <em>b</em></h1>\n";
    QTest::newRow("rule dashes") << "---" << hr(0);
    QTest::newRow("rule stars") << "***" << hr(0);
    QTest::newRow("rule underscores") << "___" << hr(0);
    QTest::newRow("rule spaced dashes") << "- - -" << hr(0);
    QTest::newRow("rule spaced stars") << "* * *" << hr(0);
    QTest::newRow("two dashes") << "--" << p(0, 1, "--");
    // Tabs between the dashes stop a rule. The first dash opens a bullet, the tab after it acts as
    // the separator, and the rest becomes the item text.
    QTest::newRow("tabbed dashes are no rule") << "-\t-\t-" << "<ul>\n" + li(0, 1, "-\t-") + "</ul>\n";
    // A dash line under text is a rule, never the underline of a heading.
    QTest::newRow("no underlined headings") << "foo\n---" << p(0, 1, "foo") + hr(1);
    QTest::newRow("heading then text") << "# A\ntext" << "<h1 data-line=\"0\" data-end=\"1\">A</h1>\n" + p(1, 2, "text");
    QTest::newRow("unclosed fence") << "```\ncode\nmore" << "<pre data-line=\"0\" data-end=\"3\"><code>code\nmore</code></pre>\n";
    // The fence opener is three backticks, so the fourth becomes the info string; the later
    // four-backtick line closes the fence because it starts with three.
    QTest::newRow("four backticks") << "````\nx\n````" << "<pre data-line=\"0\" data-end=\"3\"><code class=\"language-`\">x</code></pre>\n";
    // Info strings are HTML-escaped inside the class attribute, quotes included.
    QTest::newRow("quote in info") << "```a\"b\nx\n```" << "<pre data-line=\"0\" data-end=\"3\"><code class=\"language-a&quot;b\">x</code></pre>\n";
    QTest::newRow("info escaped") << "``` <b>\nx\n```" << "<pre data-line=\"0\" data-end=\"3\"><code class=\"language-&lt;b&gt;\">x</code></pre>\n";
    QTest::newRow("no info") << "```\nx\n```" << "<pre data-line=\"0\" data-end=\"3\"><code>x</code></pre>\n";
    QTest::newRow("code escaped, indent kept") << "```\n  a < b & c\n```" << "<pre data-line=\"0\" data-end=\"3\"><code>  a &lt; b &amp; c</code></pre>\n";
    // A line that starts with the fence run closes the fence even when text follows the run.
    QTest::newRow("info closes backtick fence") << "```\na\n```text\nb" << "<pre data-line=\"0\" data-end=\"3\"><code>a</code></pre>\n" + p(3, 4, "b");
    // A fence closes only on a run of its own character.
    QTest::newRow("tilde does not close backticks") << "```\n~~~\n```" << "<pre data-line=\"0\" data-end=\"3\"><code>~~~</code></pre>\n";
    QTest::newRow("tilde fence") << "~~~\n*x*\n~~~" << "<pre data-line=\"0\" data-end=\"3\"><code>*x*</code></pre>\n";
    QTest::newRow("empty fence") << "```\n```" << "<pre data-line=\"0\" data-end=\"2\"><code></code></pre>\n";
    // An unmarked line right after quoted text joins the quoted paragraph.
    QTest::newRow("quote continuation")
        << "> a\nb" << "<blockquote data-line=\"0\" data-end=\"2\">\n" + p(0, 2, "a\nb") + "</blockquote>\n";
    // A list line does not join the quote in that way; it ends the quote and starts a list.
    QTest::newRow("quote ended by list")
        << "> a\n- b"
        << "<blockquote data-line=\"0\" data-end=\"1\">\n" + p(0, 1, "a") + "</blockquote>\n<ul>\n" + li(1, 2, "b") + "</ul>\n";
    // With four spaces of indent, the same list line is taken into the quote instead of ending it.
    QTest::newRow("indented list stays in quote")
        << "> a\n    - b"
        << "<blockquote data-line=\"0\" data-end=\"2\">\n" + p(0, 1, "a") + "<ul>\n" + li(1, 2, "b") + "</ul>\n</blockquote>\n";
    QTest::newRow("blank line ends quote")
        << "> a\n\n> c"
        << "<blockquote data-line=\"0\" data-end=\"1\">\n" + p(0, 1, "a") + "</blockquote>\n<blockquote data-line=\"2\" data-end=\"3\">\n"
               + p(2, 3, "c") + "</blockquote>\n";
    // Line values inside a quote count from the start of the document, not from the start of the
    // quote.
    QTest::newRow("absolute lines inside quote")
        << "x\n\n> a\n> b" << p(0, 1, "x") + "<blockquote data-line=\"2\" data-end=\"4\">\n" + p(2, 4, "a\nb") + "</blockquote>\n";
    QTest::newRow("nested quote")
        << "> > x"
        << "<blockquote data-line=\"0\" data-end=\"1\">\n<blockquote data-line=\"0\" data-end=\"1\">\n" + p(0, 1, "x")
               + "</blockquote>\n</blockquote>\n";
    QTest::newRow("quote holds fence")
        << "> ```\n> a\n> ```\n> b"
        << "<blockquote data-line=\"0\" data-end=\"4\">\n<pre data-line=\"0\" data-end=\"3\"><code>a</code></pre>\n" + p(3, 4, "b")
               + "</blockquote>\n";
    // While a fence inside a quote is still open, an unmarked line stays code in that fence.
    QTest::newRow("list line inside open fence stays in quote")
        << "> ```\n- a\n> ```"
        << "<blockquote data-line=\"0\" data-end=\"3\">\n<pre data-line=\"0\" data-end=\"3\"><code>- a</code></pre>\n</blockquote>\n";
    QTest::newRow("quote lines without space") << ">a" << "<blockquote data-line=\"0\" data-end=\"1\">\n" + p(0, 1, "a") + "</blockquote>\n";
    QTest::newRow("raw html escaped") << "<script>alert(1)</script>" << p(0, 1, "&lt;script&gt;alert(1)&lt;/script&gt;");
    // Only an ordered item numbered 1 can interrupt a paragraph; "2." just continues it.
    QTest::newRow("two continues paragraph") << "a\n2. two" << p(0, 2, "a\n2. two");
    QTest::newRow("one interrupts paragraph") << "a\n1. one" << p(0, 1, "a") + "<ol>\n" + li(1, 2, "one") + "</ol>\n";
    // Leading zeros still count as one, and a ")" works as the delimiter.
    QTest::newRow("zero one interrupts") << "a\n01) one" << p(0, 1, "a") + "<ol>\n" + li(1, 2, "one") + "</ol>\n";
    QTest::newRow("bullet interrupts") << "a\n- x" << p(0, 1, "a") + "<ul>\n" + li(1, 2, "x") + "</ul>\n";
    // A bullet with no content does not interrupt a paragraph.
    QTest::newRow("empty bullet continues") << "a\n-" << p(0, 2, "a\n-");
    // Here "more" becomes its own paragraph after the list, and "3." then opens a new ordered
    // list, even though a number other than 1 would continue a paragraph elsewhere.
    QTest::newRow("paragraph after list in list mode")
        << "- item\n  more\n3. x"
        << "<ul>\n" + li(0, 1, "item") + "</ul>\n" + p(1, 2, "more") + "<ol>\n" + li(2, 3, "x") + "</ol>\n";
    QTest::newRow("paragraph lines trimmed") << "  a  \nb" << p(0, 2, "a\nb");
    QTest::newRow("paragraph stopped by heading") << "a\n# b" << p(0, 1, "a") + "<h1 data-line=\"1\" data-end=\"2\">b</h1>\n";
    QTest::newRow("paragraph stopped by fence")
        << "a\n```\nb\n```" << p(0, 1, "a") + "<pre data-line=\"1\" data-end=\"4\"><code>b</code></pre>\n";
    QTest::newRow("paragraph stopped by quote")
        << "a\n> b" << p(0, 1, "a") + "<blockquote data-line=\"1\" data-end=\"2\">\n" + p(1, 2, "b") + "</blockquote>\n";
    // U+0000 and U+0001 are replaced, matching the normalization in renderedPlainly.
    QTest::newRow("NUL replaced") << QString(QChar(0)) + "a" + QChar(1) << p(0, 1, QString(QChar(0xFFFD)) + "a" + QChar(0xFFFD));
    QTest::newRow("lone surrogate replaced") << QString(QChar(0xD800)) + "a" << p(0, 1, QString(QChar(0xFFFD)) + "a");
    const QString pair = QString::fromUtf8("\U0001F600");
    QTest::newRow("surrogate pair kept") << "a" + pair + "b" << p(0, 1, "a" + pair + "b");
    // A low surrogate that comes right after a complete pair has no partner, so it is replaced.
    QTest::newRow("lone low surrogate after a pair replaced")
        << pair + QChar(0xDC00) << p(0, 1, pair + QChar(0xFFFD));
    QTest::newRow("high surrogate at the end replaced") << pair + "a" + QChar(0xD83D) << p(0, 1, pair + "a" + QChar(0xFFFD));
    QTest::newRow("CR after a pair is a break") << pair + "\ra" << p(0, 2, pair + "\na");
    // Non-ASCII spaces, such as the no-break space and the ideographic space, are trimmed from
    // paragraph lines too.
    QTest::newRow("no-break space trimmed") << QString::fromUtf8("\u00A0a\u3000") << p(0, 1, "a");
}

void MarkdownHTMLTest::blocks()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    // The whole output is compared as one string, so attribute order, newlines and escaping must
    // all match exactly.
    QCOMPARE(renderMarkdownHTML(markdown), html);
}

void MarkdownHTMLTest::lists_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    // Item a holds the nested list, so its data-end reaches 2, past the line of the nested item.
    QTest::newRow("part example")
        << "- a\n  - b\n- c"
        << "<ul>\n<li data-line=\"0\" data-end=\"2\">a\n<ul>\n<li data-line=\"1\" data-end=\"2\">b</li>\n</ul>\n</li>\n"
           "<li data-line=\"2\" data-end=\"3\">c</li>\n</ul>\n";
    QTest::newRow("no space after dash") << "-foo" << p(0, 1, "-foo");
    // Digits followed by a dot and no space do not form a list marker.
    QTest::newRow("decimal number") << "1.5 apples" << p(0, 1, "1.5 apples");
    QTest::newRow("dash alone") << "-" << "<ul>\n" + li(0, 1, "") + "</ul>\n";
    QTest::newRow("plus") << "+ a" << "<ul>\n" + li(0, 1, "a") + "</ul>\n";
    QTest::newRow("paren ordered") << "3) c" << "<ol>\n" + li(0, 1, "c") + "</ol>\n";
    // The Arabic-Indic digit one also counts as the number of an ordered marker.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661. a") << "<ol>\n" + li(0, 1, "a") + "</ol>\n";
    // One blank line keeps items in the same list; two blank lines close it and begin a new list.
    QTest::newRow("one blank between items") << "- a\n\n- b" << "<ul>\n" + li(0, 1, "a") + li(2, 3, "b") + "</ul>\n";
    QTest::newRow("two blanks split lists")
        << "- a\n\n\n- b" << "<ul>\n" + li(0, 1, "a") + "</ul>\n<ul>\n" + li(3, 4, "b") + "</ul>\n";
    // The first item fixes the list kind, so an ordered item after a bullet joins the <ul>.
    QTest::newRow("mixed kinds one list") << "- a\n1. b" << "<ul>\n" + li(0, 1, "a") + li(1, 2, "b") + "</ul>\n";
    // Four spaces of indent still start a list; there is no indented code block.
    QTest::newRow("indented four is a list") << "    - a" << "<ul>\n" + li(0, 1, "a") + "</ul>\n";
    // b at indent 4 nests under a; c at indent 2 lands in the same nested list as b rather than
    // opening a new level, and a's data-end stretches to 3 to cover both.
    QTest::newRow("indents 0 4 2")
        << "- a\n    - b\n  - c"
        << "<ul>\n<li data-line=\"0\" data-end=\"3\">a\n<ul>\n" + li(1, 2, "b") + li(2, 3, "c") + "</ul>\n</li>\n</ul>\n";
    // Each enclosing item ends after its last nested line, so a and b both end at 3, and d goes
    // back to the outer list.
    QTest::newRow("indents 0 2 4 0")
        << "- a\n  - b\n    - c\n- d"
        << "<ul>\n<li data-line=\"0\" data-end=\"3\">a\n<ul>\n<li data-line=\"1\" data-end=\"3\">b\n<ul>\n" + li(2, 3, "c")
               + "</ul>\n</li>\n</ul>\n</li>\n" + li(3, 4, "d") + "</ul>\n";
    QTest::newRow("nested ordered in bullet")
        << "- a\n  1. b"
        << "<ul>\n<li data-line=\"0\" data-end=\"2\">a\n<ol>\n" + li(1, 2, "b") + "</ol>\n</li>\n</ul>\n";
    // [x] and [X] give a checked box and [ ] an open one. Text may follow the bracket directly,
    // and an empty open task still gets the space after the input.
    QTest::newRow("checked task")
        << "- [x] done"
        << "<ul>\n<li class=\"task-list-item\" data-line=\"0\" data-end=\"1\"><input type=\"checkbox\" disabled checked> done</li>\n</ul>\n";
    QTest::newRow("checked task upper")
        << "- [X] done"
        << "<ul>\n<li class=\"task-list-item\" data-line=\"0\" data-end=\"1\"><input type=\"checkbox\" disabled checked> done</li>\n</ul>\n";
    QTest::newRow("open task empty")
        << "- [ ]" << "<ul>\n<li class=\"task-list-item\" data-line=\"0\" data-end=\"1\"><input type=\"checkbox\" disabled> </li>\n</ul>\n";
    QTest::newRow("open task glued")
        << "- [ ]x" << "<ul>\n<li class=\"task-list-item\" data-line=\"0\" data-end=\"1\"><input type=\"checkbox\" disabled> x</li>\n</ul>\n";
    QTest::newRow("checked glued")
        << "- [x]done" << "<ul>\n<li class=\"task-list-item\" data-line=\"0\" data-end=\"1\"><input type=\"checkbox\" disabled checked> done</li>\n</ul>\n";
    // Any other letter in the brackets leaves the brackets as plain item text.
    QTest::newRow("not a task") << "- [y] no" << "<ul>\n" + li(0, 1, "[y] no") + "</ul>\n";
    QTest::newRow("ordered task")
        << "1. [ ] pack" << "<ol>\n<li class=\"task-list-item\" data-line=\"0\" data-end=\"1\"><input type=\"checkbox\" disabled> pack</li>\n</ol>\n";
    // An unindented text line does not continue an item; it ends the list.
    QTest::newRow("text line ends list") << "- a\ntext" << "<ul>\n" + li(0, 1, "a") + "</ul>\n" + p(1, 2, "text");
    QTest::newRow("item inline") << "- **b** `c`" << "<ul>\n" + li(0, 1, "<strong>b</strong> <code>c</code>") + "</ul>\n";
    QTest::newRow("blank then non item ends list")
        << "- a\n\nb" << "<ul>\n" + li(0, 1, "a") + "</ul>\n" + p(2, 3, "b");
    // After a blank line, an unindented paragraph behaves like an ordinary paragraph, so "2."
    // continues it.
    QTest::newRow("after list outside list mode")
        << "- a\n\nb\n2. c" << "<ul>\n" + li(0, 1, "a") + "</ul>\n" + p(2, 4, "b\n2. c");
    // Indented to the item's content, the paragraph is followed by "2." opening a list, as in the
    // row about a paragraph after a list.
    QTest::newRow("after list indented to content, list mode")
        << "- a\n\n  b\n2. c" << "<ul>\n" + li(0, 1, "a") + "</ul>\n" + p(2, 3, "b") + "<ol>\n" + li(3, 4, "c") + "</ol>\n";
    // After an empty item, the unindented b behaves like an ordinary paragraph, and "2." continues
    // it.
    QTest::newRow("after empty item paragraph continues")
        << "-\n\nb\n2. c" << "<ul>\n" + li(0, 1, "") + "</ul>\n" + p(2, 4, "b\n2. c");
}

void MarkdownHTMLTest::lists()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    QCOMPARE(renderMarkdownHTML(markdown), html);
}

void MarkdownHTMLTest::tables_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    const QString head = "<table>\n<thead>\n<tr data-line=\"0\" data-end=\"1\">\n";
    // The colons in the delimiter row set left, right or centre alignment; a table with only a
    // header still gets an empty tbody.
    QTest::newRow("aligned header")
        << "| a | b |\n|:--|--:|"
        << head + "<th style=\"text-align:left\">a</th>\n<th style=\"text-align:right\">b</th>\n</tr>\n</thead>\n<tbody>\n</tbody>\n</table>\n";
    // Outer pipes are optional on both the header and the delimiter row.
    QTest::newRow("bare pipes")
        << "a|b\n-|-\n1|2"
        << head + "<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr data-line=\"2\" data-end=\"3\">\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n";
    QTest::newRow("spaced delimiter")
        << "a | b\n--- | ---" << head + "<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n</tbody>\n</table>\n";
    QTest::newRow("center")
        << "a|\n|:-:|" << head + "<th style=\"text-align:center\">a</th>\n</tr>\n</thead>\n<tbody>\n</tbody>\n</table>\n";
    // A tab in the delimiter row, or a delimiter cell with no dash, means there is no table; both
    // lines stay one paragraph.
    QTest::newRow("tab in delimiter is no table") << "a|b\n-|\t-" << p(0, 2, "a|b\n-|\t-");
    QTest::newRow("pipe without dash is no table") << "a|b\n|:|" << p(0, 2, "a|b\n|:|");
    // Alignments beyond the header's width still apply to body cells, extra cells are kept, and
    // cells past every delimiter get no style.
    QTest::newRow("rows wider than header")
        << "|a|\n|:-|-:|\n|1|2|3|"
        << head + "<th style=\"text-align:left\">a</th>\n</tr>\n</thead>\n<tbody>\n<tr data-line=\"2\" data-end=\"3\">\n"
                  "<td style=\"text-align:left\">1</td>\n<td style=\"text-align:right\">2</td>\n<td>3</td>\n</tr>\n</tbody>\n</table>\n";
    QTest::newRow("blank ends body")
        << "a|b\n-|-\n1|2\n\nx"
        << head + "<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr data-line=\"2\" data-end=\"3\">\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n"
               + p(4, 5, "x");
    QTest::newRow("row without pipe ends body")
        << "a|b\n-|-\nx" << head + "<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n</tbody>\n</table>\n" + p(2, 3, "x");
    // A pipe always splits cells, and the backslash stays in the first cell's text.
    QTest::newRow("backslash does not protect pipe")
        << "h|h\n-|-\na \\| b"
        << head + "<th>h</th>\n<th>h</th>\n</tr>\n</thead>\n<tbody>\n<tr data-line=\"2\" data-end=\"3\">\n<td>a \\</td>\n<td>b</td>\n</tr>\n</tbody>\n</table>\n";
    QTest::newRow("cells inline formatted")
        << "*a*|`b`\n-|-" << head + "<th><em>a</em></th>\n<th><code>b</code></th>\n</tr>\n</thead>\n<tbody>\n</tbody>\n</table>\n";
    // A table may start directly after a paragraph line, with no blank line between them.
    QTest::newRow("table interrupts paragraph")
        << "p\na|b\n-|-"
        << p(0, 1, "p") + "<table>\n<thead>\n<tr data-line=\"1\" data-end=\"2\">\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n</tbody>\n</table>\n";
}

void MarkdownHTMLTest::tables()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    QCOMPARE(renderMarkdownHTML(markdown), html);
}

// Nesting stops at 32 blockquotes: of the 33 markers, the last one stays as text and is escaped to
// &gt;x.
void MarkdownHTMLTest::deepQuotes()
{
    const QString html = renderMarkdownHTML(QString(33, u'>') + "x");
    QString expected;
    for (int k = 0; k < 32; ++k)
        expected += "<blockquote data-line=\"0\" data-end=\"1\">\n";
    expected += p(0, 1, "&gt;x");
    for (int k = 0; k < 32; ++k)
        expected += "</blockquote>\n";
    QCOMPARE(html, expected);
}

void MarkdownHTMLTest::deepLists()
{
    QString markdown;
    // Line k is indented k spaces, so each item would nest one level deeper than the one before.
    for (int k = 0; k < 33; ++k)
        markdown += QString(k, u' ') + "- i" + QString::number(k) + "\n";
    const QString html = renderMarkdownHTML(markdown);
    // Nesting is capped at 32 lists, so only 32 lists open while all 33 items are written.
    QCOMPARE(html.count("<ul>"), 32);
    QCOMPARE(html.count("</ul>"), 32);
    QCOMPARE(html.count("<li "), 33);
    // The 33rd item joins the innermost list, next to the 32nd.
    QVERIFY(html.contains("i31</li>\n<li data-line=\"32\" data-end=\"33\">i32</li>\n</ul>"));
}

void MarkdownHTMLTest::goldenFiles_data()
{
    QTest::addColumn<QString>("name");
    // The golden directory is found through QUORRIX_SOURCE_DIR, and its .md files become the rows,
    // sorted by name.
    const QDir dir(qEnvironmentVariable("QUORRIX_SOURCE_DIR") + "/tests/tools/markdown/golden");
    const QStringList names = dir.entryList({"*.md"}, QDir::Files, QDir::Name);
    // An empty list fails the test, so a wrong directory cannot pass with zero rows.
    QVERIFY2(!names.isEmpty(), qPrintable("no golden files in " + dir.path()));
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
}

void MarkdownHTMLTest::goldenFiles()
{
    QFETCH(QString, name);
    QString expectedPath = name;
    // The expected HTML sits next to the input, with .html in place of the trailing .md.
    expectedPath.replace(QRegularExpression("\\.md$"), ".html");
    const QString actual = renderMarkdownHTML(readFile(name));
    const QString expected = readFile(expectedPath);
    // On a mismatch, reports the first differing line, counted from one, and marks a line that one
    // side lacks as <missing>. QFAIL returns from the slot, so only that first line is reported.
    if (actual != expected) {
        const QStringList a = actual.split('\n');
        const QStringList e = expected.split('\n');
        for (qsizetype k = 0; k < std::max(a.size(), e.size()); ++k) {
            const QString al = a.value(k, "<missing>");
            const QString el = e.value(k, "<missing>");
            if (al != el)
                QFAIL(qPrintable(QStringLiteral("line %1\n   actual: %2\n expected: %3").arg(k + 1).arg(al, el)));
        }
    }
}

// Each unit the line scan stops at, and units that resemble one in a byte, at every place of
// texts up to past three of its widest steps, and of texts with more line feeds than it gathers
// at once: the HTML is what the lines found one unit at a time give.
void MarkdownHTMLTest::lineScanAtEveryPlaceOfTheWideSteps_data()
{
    // Each row is one unit, or a CR LF pair, that is inserted into the texts below.
    QTest::addColumn<QString>("unit");
    QTest::newRow("LF") << "\n";
    QTest::newRow("CR") << "\r";
    QTest::newRow("CR LF") << "\r\n";
    QTest::newRow("U+0000") << QString(QChar(0));
    QTest::newRow("U+0001") << QString(QChar(1));
    QTest::newRow("U+0002") << QString(QChar(2));
    QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600");
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800));
    QTest::newRow("lone low surrogate") << QString(QChar(0xDFFF));
    QTest::newRow("U+010A") << QString(QChar(0x010A));
    QTest::newRow("U+0A0D") << QString(QChar(0x0A0D));
    QTest::newRow("U+8001") << QString(QChar(0x8001));
}

void MarkdownHTMLTest::lineScanAtEveryPlaceOfTheWideSteps()
{
    QFETCH(QString, unit);
    // The 23-unit pattern repeated 12 times gives 276 units, which covers every prefix length up
    // to 200.
    const QString lines = QStringLiteral("ab cd\nef\n\ngh ij kl\n- m\n").repeated(12);
    // 300 lines of x give 600 units, more than the 540 the second loop needs.
    const QString feeds = QStringLiteral("x\n").repeated(300);
    // Tries every insert position in every prefix of 0 to 200 units.
    for (int length = 0; length <= 200; ++length) {
        for (int at = 0; at <= length; ++at) {
            // The text is the first length units of lines, with the unit spliced in at position
            // at.
            const QString text = lines.first(at) + unit + lines.sliced(at, length - at);
            // The converter must give exactly what the unit-at-a-time split gives.
            QCOMPARE(renderMarkdownHTML(text), renderedPlainly(text));
        }
    }
    // Long runs of short lines, with lengths 500 to 540 and every seventh position, cover line
    // feeds spread over many scan steps.
    for (int length = 500; length <= 540; ++length) {
        for (int at = 0; at <= length; at += 7) {
            const QString text = feeds.first(at) + unit + feeds.sliced(at, length - at);
            QCOMPARE(renderMarkdownHTML(text), renderedPlainly(text));
        }
    }
}

QTEST_GUILESS_MAIN(MarkdownHTMLTest)
#include "MarkdownHTMLTest.moc"
