/*
 * Builds the scalar form of the block masks: byte i of the input sets bit i of each mask whose
 * byte class it belongs to, with the same bit order as the vector forms.
 */
#include "formats/ByteBlockMasks.h"

ByteBlockMasks::Stops ByteBlockMasks::stopsPlain(const uchar* p, uchar delimiter, Numbers* numbers)
{
    Stops stops;
    for (int i = 0; i < 64; ++i) {
        const quint64 bit = quint64(1) << i;
        // Example: with delimiter ',', the bytes a , " give plain 0b110 and quoted 0b100.
        if (p[i] == '"' || p[i] == '\r')
            stops.quoted |= bit;
        if (p[i] == '"' || p[i] == '\r' || p[i] == '\n' || p[i] == delimiter)
            stops.plain |= bit;
    }
    if (numbers)
        *numbers = numbersPlain(p);
    return stops;
}

// `size` must not exceed 64, since each byte takes one bit of a 64-bit mask; a 16-byte block
// leaves the upper bits clear.
ByteBlockMasks::Numbers ByteBlockMasks::numbersPlain(const uchar* p, int size)
{
    Numbers numbers;
    for (int i = 0; i < size; ++i) {
        const quint64 bit = quint64(1) << i;
        if (p[i] == '\n')
            numbers.lineFeeds |= bit;
        if (p[i] >= '0' && p[i] <= '9')
            numbers.digits |= bit;
        if (p[i] == '.')
            numbers.points |= bit;
        if (p[i] == '+' || p[i] == '-')
            numbers.signs |= bit;
    }
    return numbers;
}
