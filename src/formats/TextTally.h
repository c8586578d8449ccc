#pragma once

#include <QStringView>

// Line breaks, words and carriage returns of a text, in one pass whose blank test and break test
// share their loads: a large Markdown document is counted after every render. Breaks are LF, CR
// and CR LF as LineCounter counts them; a word is a run of units other than space, tab, LF and
// CR, counted where it starts.
class TextTally {
public:
    qsizetype breaks = 0;
    qsizetype words = 0;
    qsizetype carriageReturns = 0;

    // The loops a count may use. `widest` is what the processor allows (AVX2 unless the narrow
    // switch of CpuFeatures is set); the others let a test run every loop on one machine. A loop
    // the build or the processor lacks falls back to the next narrower one.
    enum class Loop { widest, sse2, plain };

    // Units [from, to) of `text`, each word counted where it starts, so that tallies of
    // neighbouring stretches add up to the tally of both; a CR at `to` - 1 reads the unit after it.
    static TextTally ofStretch(QStringView text, qsizetype from, qsizetype to, Loop loop = Loop::widest);
    // The whole text, a large one in stretches side by side on the program's pool.
    static TextTally of(QStringView text);

    TextTally& operator+=(const TextTally& other);
    friend bool operator==(const TextTally&, const TextTally&) = default;
};
