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

    // Blocks each followed by a blank line, their fences all at the top level: where each fence
    // runs is told by the fence lines alone. "```rust" closes a fence that is open, as the bench's
    // documents with a fence left open have it, so that what is code and what is not flips.
    static QString topLevelDocument(QRandomGenerator& random, qsizetype units)
    {
        const QStringList pieces = {
            QStringLiteral("Plain *emphasis* and `code`, and ``` inside a line.\n\n"),
            QStringLiteral("## Heading\n\n"),
            QStringLiteral("```rust\nlet a = 1;\n\n# not a heading\n```\n\n"),
            QStringLiteral("~~~\n\n## inside\n~~~\n\n"),
            QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |\n\n"),
            QStringLiteral("- item\n- next\n\n"),
            QStringLiteral("> quoted\n\n"),
            QStringLiteral("    indented\n\n"),
        };
        QString text;
        while (text.size() < units)
            text += pieces.at(int(random.bounded(pieces.size())));
        return text;
    }

    // The text with `opening` put at a line start a little before or after where one of the
    // `stretches` stretches walked side by side begins.
    static QString openedNearAStretchStart(QRandomGenerator& random, const QString& text, qsizetype stretches, const QString& opening)
    {
        const qsizetype k = 1 + qsizetype(random.bounded(int(stretches - 1)));
        const qsizetype near = std::clamp<qsizetype>(text.size() / stretches * k + random.bounded(-300, 300), 0, text.size() - 1);
        const qsizetype lineStart = near == 0 ? 0 : text.indexOf(u'\n', near - 1) + 1;
        return text.left(lineStart) + opening + text.mid(lineStart);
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

    // Blocks left open (and fences closed again) a few lines before or after where the stretches
    // walked side by side begin: whatever the look before the walk guesses, the whole is the
    // one-piece rendering and no part is thrown away. Where the fences are all at the top level,
    // the guess is right, and no cut is measured again one after another.
    void blockLeftOpenAroundStretchStarts_data()
    {
        QTest::addColumn<bool>("topLevel");
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 4; ++seed) {
            QTest::addRow("any block, seed %u", seed) << false << seed;
            QTest::addRow("top-level fences, seed %u", seed) << true << seed;
        }
    }
    void blockLeftOpenAroundStretchStarts()
    {
        QFETCH(bool, topLevel);
        QFETCH(quint32, seed);
        const QString anyOpening[] = {QStringLiteral("```\n"), QStringLiteral("~~~ rust\n"), QStringLiteral("  ```\n"),
                                      QStringLiteral("- item left open\n"), QStringLiteral("> quoted\n```\n"),
                                      QStringLiteral("| a | b |\n| - | - |\n```|\n"), QStringLiteral("<div>\n<pre>\n"),
                                      QStringLiteral("- item\n\n  ```\n"), QStringLiteral("1. one\n   ~~~\n")};
        const QString topOpening[] = {QStringLiteral("```\n"), QStringLiteral("~~~\n"), QStringLiteral("``` c\n"), QStringLiteral("   ```\n")};
        QRandomGenerator random(seed);
        for (int round = 0; round < 60; ++round) {
            const qsizetype stretches = 2 + random.bounded(7);
            const qsizetype units = 2000 + random.bounded(6000);
            QString text = topLevel ? topLevelDocument(random, units) : randomDocument(random.generate(), units);
            for (int k = 0, openings = 1 + random.bounded(3); k < openings; ++k) {
                const QString& opening = topLevel ? topOpening[random.bounded(int(std::size(topOpening)))]
                                                  : anyOpening[random.bounded(int(std::size(anyOpening)))];
                text = openedNearAStretchStart(random, text, stretches, topLevel ? u'\n' + opening : opening);
            }
            const qsizetype partUnits = qsizetype(1) << random.bounded(10);
            const int workers = 2 + random.bounded(3);
            MarkdownPartsCount count;
            const QString html = renderMarkdownHTMLInParts(text, partUnits, workers, &count, nullptr, nullptr, stretches);
            const QByteArray where = QStringLiteral("seed %1, round %2, %3 stretches, parts of %4")
                                         .arg(seed).arg(round).arg(stretches).arg(partUnits).toUtf8();
            QVERIFY2(html == onePiece(text), where.constData());
            QVERIFY2(count.discarded == 0, where.constData());
            if (topLevel)
                QVERIFY2(count.remeasured == 0, where.constData());
        }
    }

    // A document where no part can begin after a few lines, the rest inside a fence never closed
    // or indented under a list item left open, is rendered without a walk for cuts.
    void noWalkWhereNoPartCanBegin_data()
    {
        QTest::addColumn<QString>("text");
        QString plain;
        while (plain.size() < 20000)
            plain += QStringLiteral("## Heading\n\nSome *text* and `code`.\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n- item\n- next\n\n");
        QString indented;
        for (const QStringView line : QStringView(plain).split(u'\n'))
            indented += (line.isEmpty() ? QString() : QStringLiteral("  ") + line.toString()) + u'\n';
        const QString start = QStringLiteral("# Notes\n\nA first paragraph.\n\n");
        QTest::newRow("a fence never closed") << start + QStringLiteral("```\n") + plain;
        QTest::newRow("a list left open") << start + QStringLiteral("- the first item\n\n") + indented;
    }
    void noWalkWhereNoPartCanBegin()
    {
        QFETCH(QString, text);
        for (const qsizetype stretches : {1, 4}) {
            MarkdownPartsCount count;
            QCOMPARE(renderMarkdownHTMLInParts(text, 1000, 4, &count, nullptr, nullptr, stretches), onePiece(text));
            QCOMPARE(count.walked, 0);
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
