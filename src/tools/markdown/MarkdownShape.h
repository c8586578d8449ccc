#pragma once

#include <QStringView>

// What a Markdown text is made of, counted in one pass over its lines without converting it:
// what the converter, its HTML and the preview's page hold grows with its blocks and list
// items (a one-letter list item is a block of its own in every one of them), not with its size
// in bytes alone.
struct MarkdownShape {
    qint64 units = 0; // UTF-16
    qint64 lines = 0;
    // Lines that start a block: a paragraph after a blank line, a heading, a list item, a quote
    // line, a table row, a fence.
    qint64 blocks = 0;
    // Blocks at the top level of the HTML: a run of list items or table rows is one.
    qint64 topBlocks = 0;
    qint64 listItems = 0;
    qint64 tableCells = 0;
    qint64 quoteMarks = 0; // each a level of quotation

    static MarkdownShape of(QStringView text);

    // What converting it holds at its peak in this process, the text included.
    qint64 renderingBytes() const;
    // What the preview's page holds for its elements, in a process of its own.
    qint64 pageBytes() const;

    // The most either can be for a text of `units` UTF-16 units, whatever it holds (a counted
    // line takes a unit and its break, a cell or a quote mark a character of its own): where the
    // most fits, the pass that counts need not be made.
    static qint64 mostRenderingBytes(qint64 units);
    static qint64 mostPageBytes(qint64 units);
};
