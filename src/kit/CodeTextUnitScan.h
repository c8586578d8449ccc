#pragma once

#include <QByteArray>
#include <QChar>
#include <QtGlobal>

// The vector scans over the units of a code text: what kinds of units a run holds, and copies
// between UTF-16 and Latin-1. Each loop that has a hand-written vector form keeps its plain twin
// beside it, which the tests compare it with.
class CodeTextUnitScan {
public:
    // Whether units are all Latin-1, and all printable ASCII or line feeds.
    struct Kinds {
        bool latin1 = true;
        bool plain = true;
    };
    // Whether bytes are all ASCII, and all printable ASCII or line feeds.
    struct ByteKinds {
        bool ascii = true;
        bool plain = true;
    };

    static bool isPrintableAscii(char16_t c) { return char16_t(c - 0x20) < 0x5F; }

    // One pass for both kinds, in runs, so the loop vectorises.
    static Kinds kinds(const char16_t* p, qsizetype n);
    // The same without vector instructions.
    static Kinds kindsPlain(const char16_t* p, qsizetype n);
    // The kinds of a long run of units, and whether it holds a CR, read side by side: one thread
    // reading a pasted line of tens of megabytes holds the window up.
    static Kinds kindsSideBySide(const char16_t* p, qsizetype n, bool* sawCarriageReturn);
    static ByteKinds byteKinds(const char* p, qsizetype n);

    // Whether `n` units are all Latin-1; tested in runs, so the loop vectorises.
    static bool allLatin1(const char16_t* p, qsizetype n);
    // The same for a large text, cut in parts run side by side.
    static bool allLatin1InParts(const char16_t* p, qsizetype n);
    // Latin-1 bytes of `n` units known to be Latin-1, with room for `spare` more; a large text is
    // cut in parts run side by side, on at most `workers` threads (0: as many as the pool has).
    static QByteArray narrowed(const char16_t* p, qsizetype n, qsizetype spare, int workers = 0);
    static void widenUnits(const unsigned char* from, qsizetype n, char16_t* to);
    // Copies into fresh storage; a large copy is cut in parts run side by side.
    static void copyUnits(const QChar* from, qsizetype n, QChar* to);
    static void copyBytes(const char* from, qsizetype n, char* to);
};
