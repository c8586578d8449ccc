/*
 * Holds a text as an ordered list of parts, each stored either as UTF-16 units or as one Latin-1
 * byte a unit. `appendPart` adds a non-empty part and records where it starts in `m_starts`, which
 * keeps that list sorted and parallel to `m_parts`. `copyRange` finds the part holding a position
 * by binary search over those starts and copies forward across parts, widening Latin-1 bytes as it
 * goes. `text` and `mid` are built on it, and `utf8` measures its output in one pass before
 * writing it in a second.
 */
#include "kit/CodeTextSnapshot.h"

#include "formats/RunParts.h"
#include "formats/Utf8Encoder.h"

#include <QStringView>

#include <algorithm>
#include <cstring>

namespace {

// A string over raw data has no capacity of its own; handing it out would let it outlive the
// storage it reads.
bool ownsStorage(const QString& s) { return s.isEmpty() || s.capacity() > 0; }

// The byte is read as unsigned char before widening, so 0xE9 becomes U+00E9 rather than a
// sign-extended unit.
void copyPart(const CodeTextSnapshot::Part& part, qsizetype from, qsizetype n, QChar* to)
{
    if (part.isNarrow)
        std::copy_n(reinterpret_cast<const unsigned char*>(part.narrow.constData()) + from, n,
                    reinterpret_cast<char16_t*>(to));
    else
        std::copy_n(part.wide.constData() + from, n, to);
}

} // namespace

void CodeTextSnapshot::appendPart(const QString& part)
{
    // Empty parts are left out, so each stored part holds at least one unit.
    if (part.isEmpty())
        return;
    // A part starts at the length so far: after parts of 5 and 3 units, the next one starts at 8.
    m_starts.append(m_length);
    m_parts.append(Part{part, QByteArray(), false});
    m_length += part.size();
}

void CodeTextSnapshot::appendPart(const QByteArray& latin1)
{
    if (latin1.isEmpty())
        return;
    m_starts.append(m_length);
    m_parts.append(Part{QString(), latin1, true});
    m_length += latin1.size();
}

// Latin-1 parts byte for byte where they are ASCII, UTF-16 parts through the encoder.
QByteArray CodeTextSnapshot::utf8() const
{
    qsizetype length = 0;
    for (const CodeTextSnapshot::Part& part : m_parts) {
        if (part.isNarrow) {
            const auto* p = reinterpret_cast<const unsigned char*>(part.narrow.constData());
            qsizetype high = 0;
            // `p[i] >> 7` is 1 exactly for bytes 0x80 to 0xFF, which take two UTF-8 bytes; every
            // other byte takes one.
            for (qsizetype i = 0; i < part.narrow.size(); ++i)
                high += p[i] >> 7;
            length += part.narrow.size() + high;
        } else {
            length += Utf8Encoder::encodedLength(part.wide);
        }
    }
    // The length is exact, so both loops write into the uninitialised buffer without growing it.
    QByteArray out(length, Qt::Uninitialized);
    char* o = out.data();
    for (const CodeTextSnapshot::Part& part : m_parts) {
        if (!part.isNarrow) {
            o = Utf8Encoder::encode(part.wide, o);
            continue;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(part.narrow.constData());
        const auto* const end = p + part.narrow.size();
        while (p < end) {
            // ASCII runs a word at a time.
            const auto* run = p;
            for (quint64 word; end - run >= 8; run += 8) {
                memcpy(&word, run, 8);
                // Any byte with its top bit set makes the masked word nonzero; the byte loop below
                // then finds that byte.
                if (word & 0x8080808080808080ull)
                    break;
            }
            while (run < end && *run < 0x80)
                ++run;
            memcpy(o, p, size_t(run - p));
            o += run - p;
            p = run;
            // A Latin-1 byte b above 0x7F becomes `0xC0 | b >> 6` and `0x80 | (b & 0x3F)`: for
            // example, 0xE9 becomes 0xC3 0xA9.
            if (p < end) {
                *o++ = char(0xC0 | *p >> 6);
                *o++ = char(0x80 | (*p & 0x3F));
                ++p;
            }
        }
    }
    return out;
}

QString CodeTextSnapshot::text() const
{
    // A part made over raw data is non-empty with no capacity, so it fails `ownsStorage` and is
    // copied below instead of handed out.
    if (m_parts.size() == 1 && !m_parts.front().isNarrow && ownsStorage(m_parts.front().wide))
        return m_parts.front().wide;
    QString out;
    out.resize(m_length);
    QChar* w = out.data();
    // Widening a large text is spread over the cores.
    runSpans(m_length, qsizetype(1) << 21, [&](qsizetype begin, qsizetype end) { copyRange(begin, end - begin, w + begin); });
    return out;
}

void CodeTextSnapshot::copyRange(qsizetype position, qsizetype length, QChar* w) const
{
    // `upper_bound` finds the first start past `position`, and the part before it is the one
    // holding it: with starts {0, 5, 8}, position 6 gives part 1 at local offset 1.
    auto it = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    qsizetype i = qsizetype(it - m_starts.begin()) - 1;
    while (length > 0 && i < m_parts.size()) {
        const qsizetype local = position - m_starts[i];
        // Only the first part is entered at a nonzero `local`; each later part is read from its
        // start.
        const qsizetype take = std::min(length, m_parts[i].size() - local);
        copyPart(m_parts[i], local, take, w);
        w += take;
        position += take;
        length -= take;
        ++i;
    }
}

QString CodeTextSnapshot::mid(qsizetype position, qsizetype length) const
{
    // Out-of-range arguments are cut to the text: on a text of 10 units, `mid(8, 5)` gives 2 units
    // and `mid(12, 3)` gives an empty string.
    position = std::clamp<qsizetype>(position, 0, m_length);
    length = std::clamp<qsizetype>(length, 0, m_length - position);
    QString out;
    if (length == 0)
        return out;
    out.resize(length);
    copyRange(position, length, out.data());
    return out;
}
