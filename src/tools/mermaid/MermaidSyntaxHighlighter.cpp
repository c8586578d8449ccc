/*
 * Turns the token classes of the Mermaid text into coloured runs for the editor. `runs` widens the
 * requested slice to whole lines, or to a window when a line is very long, and has
 * `MermaidSyntaxTokens::tokens` classify that text unit by unit. It then groups neighbouring units
 * of the same class into one run and colours each run through `colour`. Plain text gets no run.
 */
#include "tools/mermaid/MermaidSyntaxHighlighter.h"


#include <algorithm>

using MermaidSyntaxTokens::Token;

// Each token class has one static colour pair whose address stays valid for the program's life.
// Plain text gets null, so no run is made for it.
const DynamicColor* MermaidSyntaxHighlighter::colour(Token token)
{
    static const DynamicColor punctuation = dynamicColor(0x737373, 0x8A8A8A);
    static const DynamicColor label = dynamicColor(0x1F7F36, 0x8CCC80);
    static const DynamicColor arrow = dynamicColor(0xB85000, 0xFF9230);
    static const DynamicColor keyword = dynamicColor(0x007D8A, 0x00D2E0);
    static const DynamicColor diagramType = dynamicColor(0xBF4709, 0xFB923C);
    static const DynamicColor comment = dynamicColor(0x646464, 0x9A9A9A);
    switch (token) {
    case Token::plain: return nullptr;
    case Token::punctuation: return &punctuation;
    case Token::label: return &label;
    case Token::arrow: return &arrow;
    case Token::keyword: return &keyword;
    case Token::diagramType: return &diagramType;
    case Token::comment: return &comment;
    }
    // Reached only for a value outside the enum, such as a raw byte cast to `Token` that names no
    // class; it is treated like plain text.
    return nullptr;
}

void MermaidSyntaxHighlighter::runs(const CodeTextLines& lines, qsizetype from, qsizetype to,
                                    QList<CodeTextRun>& out) const
{
    const qsizetype n = lines.length();
    from = std::clamp<qsizetype>(from, 0, n);
    to = std::clamp<qsizetype>(to, from, n);
    if (n == 0)
        return;
    const qsizetype firstLine = lines.lineAt(from);
    // When from == to, to - 1 falls before from, so max keeps the last line the same as the first.
    const qsizetype lastLine = lines.lineAt(std::max(from, to - 1));
    qsizetype start = lines.lineStart(firstLine);
    qsizetype end = std::min(n, lines.lineEnd(lastLine) + 1);
    // Example: a 100000-unit line with from = 50000 and to = 50100 is cut to start = 47952 and end
    // = 52148.
    if (end - start > longLine) {
        // A very long line: its neighbourhood stands for it.
        start = std::max(start, from - 2048);
        end = std::min(end, to + 2048);
    }
    const QString text = lines.mid(start, end - start);
    const MermaidSyntaxTokens::Classification classes = MermaidSyntaxTokens::tokens(text);
    const qsizetype count = qsizetype(classes.size());
    // Example: classes [plain, plain, label, label] give a single run from start + 2 to start + 4.
    for (qsizetype i = 0; i < count;) {
        const std::uint8_t raw = classes[size_t(i)];
        qsizetype j = i + 1;
        while (j < count && classes[size_t(j)] == raw)
            ++j;
        const Token token = Token(raw);
        if (const DynamicColor* c = colour(token)) {
            CodeTextRun run;
            run.from = start + i;
            run.to = start + j;
            run.foreground = c->resolved(m_dark);
            run.bold = isBold(token);
            out << run;
        }
        i = j;
    }
}
