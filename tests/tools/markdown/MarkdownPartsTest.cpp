#include "tools/markdown/MarkdownHTML.h"
#include "tools/markdown/MarkdownInline.h"

#include <QRandomGenerator>
#include <QtTest>

// Large documents are rendered in parts side by side; whatever the blocks that run across the
// cuts, the result must be the one-piece rendering.
class MarkdownPartsTest : public QObject {
    Q_OBJECT

    static QString onePiece(const QString& text)
    {
        const QStringView all(text);
        QList<QStringView> lines;
        for (const QStringView line : all.split(u'\n'))
            lines.append(line);
        MarkdownOutput out;
        MarkdownHTML::renderBlocks(lines, 0, 0, out);
        return out.take();
    }

    // Blocks that may hold a heading-like line after a blank one without it starting a block.
    static QString randomDocument(quint32 seed, qsizetype units)
    {
        QRandomGenerator random(seed);
        const QStringList pieces = {
            QStringLiteral("Plain *emphasis* and `code` with a [link](https://quorrix.example).\n"),
            QStringLiteral("\n## Heading %1\n\n"),
            QStringLiteral("```\ncode\n\n## not a heading inside a fence\n```\n"),
            QStringLiteral("```\nan unclosed fence starts here\n\n"),
            QStringLiteral("~~~\n\n# also inside\n~~~\n"),
            QStringLiteral("- item\n\n  ## heading inside the item\n- next\n"),
            QStringLiteral("1. one\n2. two\n\n"),
            QStringLiteral("> quoted\n>\n> ## quoted heading\n\n"),
            QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |\n\n"),
            QStringLiteral("    indented code\n\n    ## still code\n"),
            QStringLiteral("\n"),
            QStringLiteral("---\n"),
        };
        QString text;
        int headings = 0;
        while (text.size() < units) {
            QString piece = pieces.at(int(random.bounded(pieces.size())));
            if (piece.contains(QLatin1String("%1")))
                piece = piece.arg(++headings);
            text += piece;
        }
        return text;
    }

    // Sections whose HTML is four times their Markdown: every '<' is written as "&lt;".
    static QString escapingSections(qsizetype units)
    {
        QString text;
        for (int section = 1; text.size() < units; ++section)
            text += QStringLiteral("\n## Section %1 <<\n\n%2\n").arg(section).arg(QString(200, u'<'));
        return text;
    }

private slots:
    void partsEqualOnePiece_data()
    {
        QTest::addColumn<QString>("text");
        // Large enough to be cut into parts.
        const qsizetype size = qsizetype(1) << 20;
        for (quint32 seed = 1; seed <= 8; ++seed)
            QTest::addRow("mixed blocks, seed %u", seed) << randomDocument(seed, size);
        const QString mixed = randomDocument(9, size);
        QTest::newRow("one part writes past twice its length, mid-document")
            << mixed.left(size / 2) + escapingSections(size / 64) + mixed.mid(size / 2);
        QTest::newRow("the last part writes past twice its length") << mixed + escapingSections(size / 64);
        QTest::newRow("a few parts write past twice their length, mid-document")
            << mixed.left(size / 2) + escapingSections(size / 8) + mixed.mid(size / 2);
        QTest::newRow("the first parts write past twice their length")
            << escapingSections(size / 4) + mixed;
        QTest::newRow("every part writes past twice its length") << escapingSections(size);
    }
    void partsEqualOnePiece()
    {
        QFETCH(QString, text);
        qsizetype utf8Length = -1;
        const QString html = renderMarkdownHTML(text, &utf8Length);
        QCOMPARE(html, onePiece(text));
        QCOMPARE(utf8Length, html.toUtf8().size());
    }

    // Parts whose HTML outgrows the room taken for all of them together, whatever room the ones
    // before them leave.
    void partsPastAllTheirRoom_data()
    {
        QTest::addColumn<QString>("text");
        const QString escaped = QString(100000, u'<');
        QTest::newRow("the last part") << QStringLiteral("# a\n\n") + QString(1000, u'b') + QStringLiteral("\n\n# c\n\n") + escaped;
        QTest::newRow("the only part") << escaped;
        QTest::newRow("every part") << (QStringLiteral("# c\n\n") + escaped + u'\n').repeated(3);
    }
    void partsPastAllTheirRoom()
    {
        QFETCH(QString, text);
        const QString expected = onePiece(text);
        for (const int workers : {1, 2}) {
            MarkdownPartsCount count;
            QCOMPARE(renderMarkdownHTMLInParts(text, 1, workers, &count), expected);
            QCOMPARE(count.discarded, 0);
        }
    }

    // A block left open (a fence, a list, a quote that takes a fence line in, a table that takes a
    // fence row in, raw HTML) at every line of a document cut before nearly every heading: each
    // part is rendered once, none thrown away, and the whole is the one-piece rendering, whether
    // the cuts are found by one walk or by stretches walked side by side, the opening then at
    // every place around the stretches' starts.
    void blockLeftOpenAtEveryLine_data()
    {
        QTest::addColumn<QString>("opening");
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("stretches");
        const QString openings[] = {QStringLiteral("```\n"), QStringLiteral("~~~ rust\n"), QStringLiteral("  ```\n"),
                                    QStringLiteral("- item left open\n"), QStringLiteral("> quoted\n```\n"),
                                    QStringLiteral("| a | b |\n| - | - |\n```|\n"), QStringLiteral("<div>\n<pre>\n")};
        for (const QString& opening : openings) {
            for (const auto& [workers, stretches] : {std::pair{1, 1}, {3, 1}, {3, 4}, {2, 7}})
                QTest::addRow("%s, %d threads, %d stretches", qPrintable(QString(opening).replace(u'\n', u'|')), workers, stretches)
                    << opening << workers << stretches;
        }
    }
    void blockLeftOpenAtEveryLine()
    {
        QFETCH(QString, opening);
        QFETCH(int, workers);
        QFETCH(int, stretches);
        const QString document = randomDocument(quint32(opening.size() * 31 + workers), 3000);
        const QStringList lines = document.split(u'\n');
        qsizetype lineStart = 0;
        for (qsizetype at = 0; at < lines.size(); lineStart += lines[at].size() + 1, ++at) {
            const QString text = document.left(lineStart) + opening + document.mid(lineStart);
            const QString expected = onePiece(text);
            for (const qsizetype partUnits : {1, 40, 300}) {
                MarkdownPartsCount count;
                QCOMPARE(renderMarkdownHTMLInParts(text, partUnits, workers, &count, nullptr, nullptr, stretches), expected);
                QVERIFY2(count.rendered > 1, qPrintable(QStringLiteral("line %1, parts of %2").arg(at).arg(partUnits)));
                QCOMPARE(count.discarded, 0);
            }
        }
    }

    // A code block escaped in pieces side by side against the plain escape, at every length
    // around the pieces' bounds, whatever is escaped where.
    void escapedSideBySide_data()
    {
        QTest::addColumn<int>("pieces");
        for (const int pieces : {1, 2, 3, 7})
            QTest::addRow("%d pieces", pieces) << pieces;
    }
    void escapedSideBySide()
    {
        QFETCH(int, pieces);
        QRandomGenerator random{quint32(pieces)};
        const char16_t units[] = {u'a', u'&', u'<', u'>', u'"', u'\n', 0xD83D, 0xDE00, 0xE9};
        for (int length = 0; length <= 40; ++length) {
            for (int round = 0; round < 20; ++round) {
                QString text;
                for (int k = 0; k < length; ++k)
                    text += QChar(units[random.bounded(int(std::size(units)))]);
                MarkdownOutput plain, sideBySide;
                MarkdownInline::appendEscapedHTML(text, plain);
                sideBySide.append(u"<code>", 6);
                MarkdownHTML::appendEscapedSideBySide(text, sideBySide, pieces);
                QCOMPARE(sideBySide.view().toString(), QStringLiteral("<code>") + plain.view().toString());
            }
        }
    }

    // A large rendering writes into the room of an earlier one that its caller let go of (the
    // room is kept, so no other allocation can be at the same place), never into one still held.
    void largeRenderingTakesReleasedRoom_data()
    {
        QTest::addColumn<bool>("released");
        QTest::newRow("earlier HTML released") << true;
        QTest::newRow("earlier HTML still held") << false;
    }
    void largeRenderingTakesReleasedRoom()
    {
        QFETCH(bool, released);
        const QString text = randomDocument(11, qsizetype(1) << 20);
        const QString expected = onePiece(text);
        QString earlier = renderMarkdownHTMLInParts(text, qsizetype(1) << 16, 1, nullptr);
        const QChar* const room = earlier.constData();
        if (released)
            earlier = QString();
        const QString html = renderMarkdownHTMLInParts(text, qsizetype(1) << 16, 1, nullptr);
        QCOMPARE(html, expected);
        QCOMPARE(html.constData() == room, released);
        if (!released)
            QCOMPARE(earlier, expected);
    }
};

QTEST_GUILESS_MAIN(MarkdownPartsTest)
#include "MarkdownPartsTest.moc"
