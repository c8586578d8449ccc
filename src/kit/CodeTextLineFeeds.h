#pragma once

#include <QtGlobal>

// The line feeds of a text in order, found 64 units a step: each step marks them in a mask, so
// a text of short lines costs a few instructions a line. Carriage returns are noted on the way.
class CodeTextLineFeeds {
public:
    CodeTextLineFeeds(const char16_t* p, qsizetype n) : m_p(p), m_n(n) {}

    // Whether a CR lay in the units read so far.
    bool sawCarriageReturn() const { return m_sawCR; }

    // The first line feed at or after `from`, or the text's length.
    qsizetype next(qsizetype from)
    {
        for (;;) {
            if (from >= m_n)
                return m_n;
            if (from < m_base || from >= m_base + 64)
                load(from);
            const quint64 hits = m_mask & (~quint64(0) << (from - m_base));
            if (hits)
                return m_base + __builtin_ctzll(hits);
            from = m_base + 64;
        }
    }

private:
    void load(qsizetype from);

    const char16_t* m_p;
    qsizetype m_n;
    qsizetype m_base = -64;
    quint64 m_mask = 0;
    bool m_sawCR = false;
};
