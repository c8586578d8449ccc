/*
 * Checks small pieces of kit logic against QTest data tables: caret clamping, the changed span
 * between two texts, surrogate repair, size labels, line breaks, unit-wise and canonical text
 * equality, and colours chosen for light or dark windows. Each `_data` slot builds named rows and
 * its twin slot fetches one row at a time and compares. Colour checks resolve against palettes
 * that differ only in their window colour, or against the desktop palettes from
 * `desktopPalettes()`. Random checks use fixed seeds, so a failing mix comes back on every run.
 */
#include "kit/ByteSizeLabel.h"
#include "kit/CodeTextCaret.h"
#include "kit/DynamicColor.h"
#include "kit/PaneBadge.h"
#include "kit/Palette.h"
#include "kit/StatusColor.h"
#include "kit/TextHelpers.h"
#include "kit/TextUnits.h"

#include "support/DesktopPalettes.h"
#include "support/QuorrixTestMain.h"

// Registers TextRange with the meta-type system so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(TextRange)

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>

using TextHelpers::Range;

namespace {

// A default palette with only the window colour replaced, so any light or dark choice made from it
// rests on that one colour.
QPalette paletteWithWindow(const QColor& window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

} // namespace

class KitLogicTest : public QObject {
    Q_OBJECT
private slots:
    // Anchor and caret are clamped into 0..length and the selection spans from the smaller to the
    // larger. For "past the end", caret 40 clamps to 5 and anchor 2 stays, giving {2, 3}. For
    // "before the start", anchor -3 clamps to 0, giving {0, 1}. With empty text both clamp to 0,
    // which is where the model starts, so nothing moves.
    void caretStaysInTheText_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<qsizetype>("anchor");
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<TextRange>("selection");
        QTest::addColumn<bool>("moved");
        QTest::newRow("inside") << qsizetype(10) << qsizetype(7) << qsizetype(3) << TextRange{3, 4} << true;
        QTest::newRow("past the end") << qsizetype(5) << qsizetype(2) << qsizetype(40) << TextRange{2, 3} << true;
        QTest::newRow("before the start") << qsizetype(5) << qsizetype(-3) << qsizetype(1) << TextRange{0, 1} << true;
        QTest::newRow("where it was") << qsizetype(5) << qsizetype(0) << qsizetype(0) << TextRange{0, 0} << false;
        QTest::newRow("empty text") << qsizetype(0) << qsizetype(4) << qsizetype(9) << TextRange{0, 0} << false;
    }
    void caretStaysInTheText()
    {
        QFETCH(qsizetype, length);
        QFETCH(qsizetype, anchor);
        QFETCH(qsizetype, caret);
        QFETCH(TextRange, selection);
        QFETCH(bool, moved);
        int moves = 0;
        // The model reads the text length through the first callback and reports each move through
        // the second. Every row starts from anchor 0 and caret 0, so the reported old values are
        // always zero, and byUser echoes the `true` passed to select().
        CodeTextCaret model([length] { return length; }, [&](qsizetype oldAnchor, qsizetype oldCaret, bool byUser) {
            QCOMPARE(oldAnchor, 0);
            QCOMPARE(oldCaret, 0);
            QVERIFY(byUser);
            ++moves;
        });
        // setUpstream() returns whether the flag changed: it starts false, so clearing it changes
        // nothing and setting it does. Setting it before select() lets the last check see whether
        // a move resets it.
        QVERIFY(!model.setUpstream(false));
        QVERIFY(model.setUpstream(true));
        model.select(anchor, caret, true);
        QCOMPARE(model.selection(), selection);
        QCOMPARE(model.hasSelection(), selection.length > 0);
        // A clamped selection equal to the current one must not call back at all, so the count is
        // exactly 0 or 1.
        QCOMPARE(moves, moved ? 1 : 0);
        // A move puts the caret at the start of a wrapped row; staying put keeps its side.
        QCOMPARE(model.isUpstream(), !moved);
    }
    // Each range is {location, length}, first in the old text and then in the new one, after the
    // common start and the common end are cut away. For "deletion at the end", "aaa" and "aa"
    // share the start "aa", so the old range is {2, 1} and the new one {2, 0}.
    void changedRanges_data()
    {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<TextRange>("oldRange");
        QTest::addColumn<TextRange>("newRange");
        QTest::newRow("insertion") << "abc" << "abXc" << TextRange{2, 0} << TextRange{2, 1};
        QTest::newRow("deletion at the end") << "aaa" << "aa" << TextRange{2, 1} << TextRange{2, 0};
        QTest::newRow("identical") << "same" << "same" << TextRange{4, 0} << TextRange{4, 0};
        QTest::newRow("replace all") << "abc" << "xyz" << TextRange{0, 3} << TextRange{0, 3};
        QTest::newRow("from empty") << "" << "new" << TextRange{0, 0} << TextRange{0, 3};
        // Common parts longer than one comparison step, on both sides.
        QTest::newRow("long common parts") << QString(10000, u'a') + "1" + QString(9000, u'b')
                                           << QString(10000, u'a') + "22" + QString(9000, u'b')
                                           << TextRange{10000, 1} << TextRange{10000, 2};
        // A repeated text: the common start is taken first, so the end cannot overlap it.
        QTest::newRow("repeats") << "aaaa" << "aaaaaa" << TextRange{4, 0} << TextRange{4, 2};
    }
    void changedRanges()
    {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(TextRange, oldRange);
        QFETCH(TextRange, newRange);
        // The first range is in the old text, the second in the new.
        const auto [a, b] = TextHelpers::changedRanges(oldText, newText);
        QCOMPARE(a, oldRange);
        QCOMPARE(b, newRange);
        // Replacing the one by the other gives the new text.
        QCOMPARE(QString(oldText).replace(a.location, a.length, newText.mid(b.location, b.length)), newText);
    }

    // A surrogate stays only as half of a high-then-low pair; any other surrogate becomes U+FFFD.
    // In "high high low" the first high is followed by another high, so only it is replaced and
    // the second one pairs with the low.
    void repairedUTF16_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QChar hi(0xD83D), lo(0xDE00), fffd(0xFFFD);
        QTest::newRow("plain") << QStringLiteral("abc") << QStringLiteral("abc");
        QTest::newRow("pair kept") << (QString("a") + hi + lo) << (QString("a") + hi + lo);
        QTest::newRow("lone high at end") << (QString("a") + hi) << (QString("a") + fffd);
        QTest::newRow("lone low first") << (QString(lo) + "a") << (QString(fffd) + "a");
        QTest::newRow("reversed pair") << (QString(lo) + hi) << (QString(fffd) + fffd);
        QTest::newRow("high high low") << (QString(hi) + hi + lo) << (QString(fffd) + hi + lo);
        QTest::newRow("empty") << QString() << QString();
        // Long texts are passed over 64 units at a time.
        const QString run = QString(63, u'a');
        // With 63 letters in front, the pair sits at units 63 and 64, one on each side of a
        // 64-unit step, and must still be seen as a pair.
        QTest::newRow("pair across a run's end") << (run + hi + lo + run) << (run + hi + lo + run);
        QTest::newRow("lone high ending a run") << (run + hi + run) << (run + fffd + run);
        QTest::newRow("lone low after plain runs") << (run + run + run + lo) << (run + run + run + fffd);
        // The pair at the very start must not make the low surrogate much further on look paired.
        QTest::newRow("pair, then a lone low runs later") << (QString(hi) + lo + run + run + lo + "b")
                                                          << (QString(hi) + lo + run + run + fffd + "b");
    }
    void repairedUTF16()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TextHelpers::repairedUTF16(text), expected);
    }

    // Any surrogate not paired high-then-low becomes U+FFFD; letters and FFFD itself pass
    // unchanged.
    void repairedUTF16AgainstAPlainModel()
    {
        // Random mixes of surrogates and letters against a code-point-by-code-point model.
        QRandomGenerator random(17);
        // The first and last units of both the high and low surrogate ranges, next to letters,
        // U+FFFD and a newline.
        const char16_t alphabet[] = {u'a', 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFD, u'\n'};
        for (int round = 0; round < 2000; ++round) {
            QString text;
            // Lengths 0 to 11, so the empty text and short runs of two or three surrogates in a
            // row are both reached.
            const int length = int(random.bounded(12));
            for (int i = 0; i < length; ++i)
                text.append(QChar(alphabet[random.bounded(int(std::size(alphabet)))]));
            QString model;
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QChar c = text[i];
                if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                    model += c;
                    model += text[++i];
                } else {
                    model += c.isSurrogate() ? QChar(0xFFFD) : c;
                }
            }
            QCOMPARE(TextHelpers::repairedUTF16(text), model);
        }
    }

    // Below 1024 bytes the count is shown whole with "B". Up to 1048575 bytes it is whole
    // kilobytes rounded down, so 2047 gives 1 KB. From 1048576 on it is megabytes with one
    // decimal, so 1572864 = 1.5 × 1048576 gives "1.5 MB". A suffix follows after one space, and
    // large counts get no digit grouping.
    void byteSizeLabel_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << QString() << "0 B";
        QTest::newRow("negative") << qint64(-5) << QString() << "-5 B";
        QTest::newRow("last bytes") << qint64(1023) << QString() << "1023 B";
        QTest::newRow("first KB") << qint64(1024) << QString() << "1 KB";
        QTest::newRow("rounds down") << qint64(2047) << "svg" << "1 KB svg";
        QTest::newRow("last KB") << qint64(1048575) << QString() << "1023 KB";
        QTest::newRow("first MB") << qint64(1048576) << QString() << "1.0 MB";
        QTest::newRow("MB with suffix") << qint64(1572864) << "html" << "1.5 MB html";
        QTest::newRow("large, no grouping") << qint64(5000LL * 1048576) << QString() << "5000.0 MB";
        QTest::newRow("bytes with suffix") << qint64(12) << "signature" << "12 B signature";
    }
    void byteSizeLabel()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        QCOMPARE(::byteSizeLabel(bytes, suffix), expected);
    }

    // The default locale is set back before the comparison, because QCOMPARE leaves the slot on
    // failure and would otherwise leave German as the default for the later slots.
    void byteSizeLabelIgnoresCommaLocale()
    {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString label = ::byteSizeLabel(1572864);
        QLocale::setDefault(saved);
        QCOMPARE(label, QStringLiteral("1.5 MB"));
    }

    // An empty text has no lines; otherwise the count is breaks plus one. CR LF is one break, a
    // lone CR or LF is one, and LF then CR is two. In "mixed" the breaks are CR LF, CR LF, CR and
    // LF, four in all, so five lines. U+2028 and U+2029 do not count as breaks.
    void lineCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("lines");
        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("one letter") << "a" << qsizetype(1);
        QTest::newRow("letter LF") << "a\n" << qsizetype(2);
        QTest::newRow("CR LF is one break") << "a\r\nb" << qsizetype(2);
        QTest::newRow("lone CR is a break") << "a\rb" << qsizetype(2);
        QTest::newRow("lone LF") << "\n" << qsizetype(2);
        QTest::newRow("LF CR is two") << "\n\r" << qsizetype(3);
        QTest::newRow("mixed") << "a\r\n\r\nb\rc\n" << qsizetype(5);
        QTest::newRow("trailing CR") << "a\r" << qsizetype(2);
        QTest::newRow("separators are not breaks") << QString::fromUtf16(u"a\u2028b\u2029c") << qsizetype(1);
    }
    void lineCount()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, lines);
        QCOMPARE(TextHelpers::lineCount(text), lines);
    }

    // CR LF and a lone CR both become LF. In "CR CR LF" the first CR stands alone and the rest is
    // one CR LF pair, giving two LFs.
    void normalizedLineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "a\nb" << "a\nb";
        QTest::newRow("CR LF") << "a\r\nb\r\n" << "a\nb\n";
        QTest::newRow("CR") << "a\rb\r" << "a\nb\n";
        QTest::newRow("CR CR LF") << "\r\r\n" << "\n\n";
    }
    void normalizedLineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString normal = TextHelpers::normalizedLineBreaks(text);
        QCOMPARE(normal, expected);
        // Normalising keeps the line count, whatever the breaks were.
        QCOMPARE(TextHelpers::lineCount(normal), TextHelpers::lineCount(text));
    }

    // TextUnits compares UTF-16 units exactly, without normalising, so composed and decomposed é
    // differ. A null and an empty string compare equal.
    void textUnits_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << "abc" << "abc" << true;
        QTest::newRow("composed vs decomposed") << QString::fromUtf16(u"\u00E9") << QString::fromUtf16(u"e\u0301") << false;
        QTest::newRow("length differs") << "ab" << "abc" << false;
        QTest::newRow("empty") << QString() << QString("") << true;
        QTest::newRow("one unit differs") << "abcd" << "abce" << false;
    }
    void textUnits()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        QCOMPARE(TextUnits(a) == TextUnits(b), equal);
        QCOMPARE(TextUnits(a) != TextUnits(b), !equal);
    }

    void textUnitsFromSeparateStorage()
    {
        // One built from UTF-8, one from UTF-16: the same units are equal.
        const QString fromUtf8 = QString::fromUtf8("gr\xC3\xBC\xC3\x9F");
        const QString fromUtf16 = QString::fromUtf16(u"gr\u00FC\u00DF");
        // The two strings live in separate buffers, so equality has to compare contents, not
        // storage.
        QVERIFY(fromUtf8.constData() != fromUtf16.constData());
        QVERIFY(TextUnits(fromUtf8) == TextUnits(fromUtf16));
    }

    // The expected light and dark value for each named palette colour.
    void paletteValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        QTest::newRow("teal") << "teal" << QColor("#007D8A") << QColor("#00D2E0");
        QTest::newRow("green") << "green" << QColor("#1F7F36") << QColor("#8CCC80");
        QTest::newRow("orange") << "orange" << QColor("#B85000") << QColor("#FF9230");
        QTest::newRow("crimson") << "crimson" << QColor("#D11A45") << QColor("#FF375F");
        QTest::newRow("muted") << "muted" << QColor("#737373") << QColor("#8A8A8A");
        QTest::newRow("copper") << "copper" << QColor("#BF4709") << QColor("#FB923C");
        QTest::newRow("dim") << "dim" << QColor("#646464") << QColor("#9A9A9A");
        QTest::newRow("blue") << "blue" << QColor("#0068DA") << QColor("#419CFF");
        QTest::newRow("placeholder") << "placeholder" << QColor("#737373") << QColor("#8A8A8A");
        QTest::newRow("prompt") << "prompt" << QColor("#646464") << QColor("#9A9A9A");
        QTest::newRow("searchPrompt") << "searchPrompt" << QColor("#646464") << QColor("#C0C0C0");
        QTest::newRow("segment 1") << "segment1" << QColor("#D02B30") << QColor("#FF4245");
        QTest::newRow("segment 2") << "segment2" << QColor("#B029C4") << QColor("#DB34F2");
        QTest::newRow("segment 3") << "segment3" << QColor("#0070D6") << QColor("#0091FF");
        QTest::newRow("segment 4") << "segment4" << QColor("#007D8A") << QColor("#00D2E0");
        QTest::newRow("segment 5") << "segment5" << QColor("#985F2C") << QColor("#B78A66");
    }
    void paletteValues()
    {
        QFETCH(QString, name);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        // segments() holds pointers, so its entries go into the table as they are, while the named
        // colours are taken by address.
        const QHash<QString, const DynamicColor*> colours = {
            {"teal", &Palette::teal()},       {"green", &Palette::green()},   {"orange", &Palette::orange()},
            {"crimson", &Palette::crimson()}, {"muted", &Palette::muted()},   {"copper", &Palette::copper()},
            {"dim", &Palette::dim()},         {"blue", &Palette::blue()},     {"placeholder", &Palette::placeholder()},
            {"prompt", &Palette::prompt()},   {"searchPrompt", &Palette::searchPrompt()},
            {"segment1", Palette::segments().at(0)}, {"segment2", Palette::segments().at(1)},
            {"segment3", Palette::segments().at(2)}, {"segment4", Palette::segments().at(3)},
            {"segment5", Palette::segments().at(4)},
        };
        const DynamicColor* colour = colours.value(name);
        QVERIFY(colour);
        // #F2F2F2 counts as a light window and #202020 as a dark one.
        QCOMPARE(colour->resolved(paletteWithWindow(QColor("#F2F2F2"))).rgba(), light.rgba());
        QCOMPARE(colour->resolved(paletteWithWindow(QColor("#202020"))).rgba(), dark.rgba());
        // The overload taking a bool picks light or dark directly and must give the same two
        // values as resolving from a palette.
        QCOMPARE(colour->resolved(false).rgba(), light.rgba());
        QCOMPARE(colour->resolved(true).rgba(), dark.rgba());
    }

    // placeholder is the very object muted is; prompt is a separate object equal in value to dim;
    // and the fourth segment is teal itself, not a copy.
    void paletteIdentities()
    {
        QCOMPARE(&Palette::placeholder(), &Palette::muted());
        QVERIFY(&Palette::prompt() != &Palette::dim());
        QVERIFY(Palette::prompt() == Palette::dim());
        QCOMPARE(Palette::segments().size(), 5);
        QCOMPARE(Palette::segments().at(3), &Palette::teal());
    }

    // `which` picks green (0), amber (1) or red (2).
    void statusColours_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        QTest::newRow("green") << 0 << QColor("#15803D") << QColor("#4ADE80");
        QTest::newRow("amber") << 1 << QColor("#B45309") << QColor("#FBBF24");
        QTest::newRow("red") << 2 << QColor("#B91C1C") << QColor("#F87171");
    }
    void statusColours()
    {
        QFETCH(int, which);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        const DynamicColor& colour =
            which == 0 ? StatusColor::green() : which == 1 ? StatusColor::amber() : StatusColor::red();
        const QColor shownLight = colour.resolved(paletteWithWindow(Qt::white));
        const QColor shownDark = colour.resolved(paletteWithWindow(QColor("#1E1E1E")));
        // Compared as #rrggbb names, so alpha is left out here and checked by the next two lines,
        // which require full opacity.
        QCOMPARE(shownLight.name(), light.name().toLower());
        QCOMPARE(shownDark.name(), dark.name().toLower());
        QCOMPARE(shownLight.alphaF(), 1.0);
        QCOMPARE(shownDark.alphaF(), 1.0);
    }

    // Window greys 128 and 127 are next to each other and fall on either side of the light-dark
    // boundary.
    void darknessFollowsWindowLightness_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<bool>("dark");
        QTest::newRow("white") << QColor(Qt::white) << false;
        QTest::newRow("fusion light") << QColor("#EFEFEF") << false;
        QTest::newRow("just light") << QColor(128, 128, 128) << false;
        QTest::newRow("just dark") << QColor(127, 127, 127) << true;
        QTest::newRow("fusion dark") << QColor("#353535") << true;
    }
    void darknessFollowsWindowLightness()
    {
        QFETCH(QColor, window);
        QFETCH(bool, dark);
        QCOMPARE(DynamicColor::isDark(paletteWithWindow(window)), dark);
        // Teal takes its dark value exactly when the window counts as dark.
        QCOMPARE(Palette::teal().resolved(paletteWithWindow(window)), dark ? QColor("#00D2E0") : QColor("#007D8A"));
    }

    // Secondary text is the palette's window text, faded only as far as it still reads at 4.5:1
    // on the window, the pane bars and the content.
    void secondaryFollowsPaletteText_data()
    {
        // One row for each named desktop palette.
        QTest::addColumn<QPalette>("palette");
        for (const auto& [name, palette] : desktopPalettes())
            QTest::newRow(name) << palette;
    }
    void secondaryFollowsPaletteText()
    {
        QFETCH(QPalette, palette);
        const QColor secondary = DynamicColor::secondary().resolved(palette);
        // rgb() drops alpha, so the colour must match the window text exactly and differ from it
        // only in opacity.
        QCOMPARE(secondary.rgb(), palette.color(QPalette::WindowText).rgb());
        QVERIFY(secondary.alphaF() > 0.54 && secondary.alphaF() < 1.0);
        // The failure message prints the ratio that was measured.
        for (QPalette::ColorRole back : {QPalette::Window, QPalette::Base})
            QVERIFY2(DynamicColor::contrast(secondary, palette.color(back)) >= 4.5,
                     qPrintable(QString::number(DynamicColor::contrast(secondary, palette.color(back)))));
        // Tertiary text is more transparent than secondary on every palette.
        QVERIFY(DynamicColor::tertiary().resolved(palette).alphaF() < secondary.alphaF());
    }

    // Neutral badge text on its own capsule and button text on its bezel, at rest, hovered and
    // pressed, still read at 4.5:1; a status colour is drawn as it is given.
    void secondaryReadsOnItsFill_data()
    {
        // One row per palette and fill. "capsule" is the badge's own fill; "bezel" followed by a
        // number gives that number as the opacity of window text laid over the bar.
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<QString>("fill");
        for (const auto& [name, palette] : desktopPalettes())
            for (const char* fill : {"capsule", "bezel 0.06", "bezel 0.10", "bezel 0.16"})
                QTest::addRow("%s, %s", name, fill) << palette << QString::fromLatin1(fill);
    }
    void secondaryReadsOnItsFill()
    {
        QFETCH(QPalette, palette);
        QFETCH(QString, fill);
        QColor under = palette.color(QPalette::WindowText);
        // The capsule is the secondary colour at 15% of its own opacity.
        if (fill == u"capsule") {
            under = DynamicColor::secondary().resolved(palette);
            under.setAlphaF(under.alphaF() * 0.15);
        } else {
            // The second word of the name is the opacity, so "bezel 0.10" gives 0.10.
            under.setAlphaF(fill.section(u' ', 1).toDouble());
        }
        // A one-pixel image holds the colour actually seen: the bar fill with the translucent fill
        // painted over it.
        QImage shown(1, 1, QImage::Format_RGB32);
        shown.fill(DynamicColor::barFill(palette));
        // The painter is a temporary and ends with this statement, which finishes the painting
        // before the pixel is read below.
        QPainter(&shown).fillRect(shown.rect(), under);
        const QColor text = DynamicColor::secondary().resolvedOn(palette, under);
        const qreal ratio = DynamicColor::contrast(text, shown.pixelColor(0, 0));
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
        // A status colour ignores what lies under it and resolves as it does without a fill.
        QCOMPARE(StatusColor::green().resolvedOn(palette, under), StatusColor::green().resolved(palette));
    }

    // Black on white is 21 and a colour on itself is 1. An over colour with alpha is first blended
    // onto under, so black at 128/255 on white is measured as a mid grey, about 4.0.
    void contrastRatios_data()
    {
        QTest::addColumn<QColor>("over");
        QTest::addColumn<QColor>("under");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same") << QColor("#777777") << QColor("#777777") << 1.0;
        QTest::newRow("grey on white") << QColor("#767676") << QColor(Qt::white) << 4.54;
        QTest::newRow("half black on white is mid grey") << QColor(0, 0, 0, 128) << QColor(Qt::white) << 4.0;
    }
    void contrastRatios()
    {
        QFETCH(QColor, over);
        QFETCH(QColor, under);
        QFETCH(double, ratio);
        // A tolerance of 0.02 allows for the two-place expected values.
        QVERIFY2(qAbs(DynamicColor::contrast(over, under) - ratio) < 0.02,
                 qPrintable(QString::number(DynamicColor::contrast(over, under))));
    }

    // Badges are equal only when their tints are the same and their texts are canonically
    // equivalent. Unlike TextUnits, composed and decomposed É count as the same text here.
    void badgeEquality_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("sameTint");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << "VALID" << "VALID" << true << true;
        QTest::newRow("other text") << "VALID" << "INVALID" << true << false;
        QTest::newRow("other tint") << "VALID" << "VALID" << false << false;
        QTest::newRow("canonically equivalent") << QString::fromUtf16(u"CAF\u00C9") << QString::fromUtf16(u"CAFE\u0301") << true << true;
    }
    void badgeEquality()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, sameTint);
        QFETCH(bool, equal);
        const PaneBadge first(a, StatusColor::green());
        const PaneBadge second(b, sameTint ? StatusColor::green() : StatusColor::red());
        QCOMPARE(first == second, equal);
    }
};

QUORRIX_TEST_MAIN(KitLogicTest)
#include "KitLogicTest.moc"
