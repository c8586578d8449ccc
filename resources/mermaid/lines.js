// Where in the source a failure of the diagram library's lies. The library parses the source less
// what it takes off first (front matter, directives, comment lines, leading blanks), with a line
// break added, and some kinds' parsers rewrite that text again (dropping blank lines): each of
// those steps is redone here, with the library's own patterns, on a text whose characters know
// where in the source they came from, and the library's line numbers are read off that text.
// Loaded by the page before shell.js, and by the tests on their own.
(function (root) {
  "use strict";

  // Rewrites what `pattern` (a global pattern) matches as `by`. Each character of `by` takes the
  // place of the next like character of the match, else of where the match began; so a run of
  // line breaks made one keeps the first.
  function rewrite(kept, pattern, by) {
    var text = "", from = [], at = 0, match;
    function keep(end) {
      text += kept.text.slice(at, end);
      for (var i = at; i < end; i++) from.push(kept.from[i]);
    }
    pattern.lastIndex = 0;
    while ((match = pattern.exec(kept.text)) !== null) {
      if (match[0].length === 0) { pattern.lastIndex += 1; continue; }
      keep(match.index);
      for (var k = 0, j = 0; k < by.length; k++) {
        var like = match[0].indexOf(by[k], j);
        from.push(kept.from[match.index + (like >= 0 ? like : 0)]);
        if (like >= 0) j = like + 1;
      }
      text += by;
      at = match.index + match[0].length;
    }
    keep(kept.text.length);
    return { text: text, from: from };
  }

  // The length of the front matter the library takes off the start of a source: a "---" line
  // (after blanks it also allows before the closing fence), up to the first line holding only the
  // same blanks and "---", and the blank lines after that.
  function frontMatterLength(text) {
    var indent = /^[^\S\n]*/.exec(text)[0];
    if (text.substr(indent.length, 3) !== "---") return 0;
    var opening = /^\s*/.exec(text.slice(indent.length + 3))[0];
    if (opening.indexOf("\n") < 0) return 0;
    var fence = "\n" + indent + "---";
    for (var at = text.indexOf(fence, indent.length + 3); at >= 0; at = text.indexOf(fence, at + 1)) {
      var after = /^\s*/.exec(text.slice(at + fence.length))[0];
      var lastBreak = after.lastIndexOf("\n");
      if (lastBreak >= 0) return at + fence.length + lastBreak + 1;
    }
    return 0;
  }

  var DIRECTIVE = /%{2}{\s*(?:(\w+)\s*:|(\w+))\s*(?:(\w+)|((?:(?!}%{2}).|\r?\n)*))?\s*(?:}%{2})?/gi;
  var COMMENT_LINE = /^\s*%%(?!{)[^\n]+\n?/gm;
  var LEADING_SPACE = /^\s+/g;
  var QUOTED = /"[^"\n]*"/g;

  // What each kind's parser does to the text before it reads it, and the parts of a diagram that
  // are opened on one line and closed on a later one: a statement (a line, or a stretch of one cut
  // at `split`) that `opens` begins a part, one that `closes` ends the innermost; with `braces`,
  // each "{" begins a part and each "}" ends one. `plain` is text that holds no structure (names,
  // labels, strings), left out before a statement is read.
  var KINDS = [
    { kind: /^\s*(?:graph|flowchart|swimlane-beta)/, rewrites: [[/}\s*\n/g, "}\n"]], split: ";",
      plain: /"[^"\n]*"|\[[^\]\n]*\]|\([^)\n]*\)|\{[^}\n]*\}|\|[^|\n]*\|/g,
      opens: /^subgraph\b/, closes: /^end\b/ },
    { kind: /^\s*sequenceDiagram/, split: ";", plain: /:[^\n;#]*/g,
      opens: /^(?:loop|rect|opt|alt|par|par_over|critical|break|box)\b/i, closes: /^end\b/i },
    { kind: /^\s*block(?:-beta)?/, plain: QUOTED, opens: /^block(?::|\s|$)/, closes: /^end\b/ },
    { kind: /^\s*classDiagram/, braces: true, plain: /"[^"\n]*"|`[^`\n]*`|:::\S*|:[^\n]*/g },
    { kind: /^\s*stateDiagram/, braces: true, plain: /"[^"\n]*"|:[^\n]*/g, text: [/^note\b[^:]*$/i, /\bend note\b/i] },
    { kind: /^\s*requirement(?:Diagram)?/, braces: true, plain: QUOTED },
    { kind: /^\s*erDiagram/, braces: true, plain: /"[^"\n]*"|(?:^|[\s.-])[o|]\{|\}[o|](?=[\s.-])/g,
      opens: /^subgraph\b/i, closes: /^end\b/i },
    { kind: /^\s*C4(?:Context|Container|Component|Dynamic|Deployment)/, braces: true, plain: QUOTED },
    { kind: /^\s*sankey(?:-beta)?/, rewrites: [[/^[^\S\n\r]+|[^\S\n\r]+$/g, ""], [/([\n\r])+/g, "\n"], [/^\s+|\s+$/g, ""]] },
    // These parsers read the comment lines too.
    { kind: /^\s*agentflow/, withComments: true, rewrites: [[/}[^\S\n]*\n/g, "}\n"]], split: ";",
      plain: /"[^"\n]*"|\[[^\]\n]*\]|\([^)\n]*\)|\{[^}\n]*\}|\|[^|\n]*\||%%[^\n]*/g,
      opens: /^(?:flow|global)\b/, closes: /^end\b/ },
    { kind: /^\s*eventmodeling/, withComments: true }
  ];

  function kindOf(text) {
    for (var i = 0; i < KINDS.length; i++) if (KINDS[i].kind.test(text)) return KINDS[i];
    return {};
  }

  // The text the kind's parser reads, each character with its offset in `text` (the source with
  // its line breaks made "\n"), and the kind.
  function parsedText(text) {
    var start = frontMatterLength(text);
    var kept = { text: text.slice(start), from: [] };
    for (var i = start; i < text.length; i++) kept.from.push(i);
    var withComments = rewrite(kept, DIRECTIVE, "");
    var cleaned = rewrite(rewrite(withComments, COMMENT_LINE, ""), LEADING_SPACE, "");
    var kind = kindOf(cleaned.text);
    kept = kind.withComments ? withComments : cleaned;
    kept = { text: kept.text + "\n", from: kept.from.concat([text.length]) };
    (kind.rewrites || []).forEach(function (step) { kept = rewrite(kept, step[0], step[1]); });
    return { text: kept.text, from: kept.from, kind: kind };
  }

  // The line, counted from 1, where the innermost part still open at the end of `text` began,
  // or null when none is.
  function openPartLine(text, kind) {
    var open = [], inText = null;
    text.split("\n").forEach(function (line, index) {
      var number = index + 1;
      if (inText) {
        if (inText.test(line)) { inText = null; open.pop(); }
        return;
      }
      var statements = kind.split ? line.replace(kind.plain, " ").split(kind.split) : [line];
      statements.forEach(function (statement) {
        if (kind.text && kind.text[0].test(statement.trim())) { inText = kind.text[1]; open.push(number); return; }
        var bare = (kind.plain ? statement.replace(kind.plain, " ") : statement).trim();
        if (kind.opens && kind.opens.test(bare)) open.push(number);
        else if (kind.closes && kind.closes.test(bare)) open.pop();
        if (!kind.braces) return;
        for (var c = 0; c < bare.length; c++) {
          if (bare[c] === "{") open.push(number);
          else if (bare[c] === "}") open.pop();
        }
      });
    });
    return open.length > 0 ? open[open.length - 1] : null;
  }

  // The place an error names, as the library counts lines: { line, atEnd } or null. The
  // parser's place runs from the end of the last token it took to the end of the one it failed
  // on, blank lines between them included: the failure is on its last line, unless the text
  // ended.
  function parserPlace(error) {
    if (!error) return null;
    var hash = error.hash;
    if (hash) {
      var loc = hash.loc;
      if (loc && typeof loc.first_line === "number") {
        var atEnd = hash.token === 1 || /^EOF/.test(String(hash.token)) || hash.text === "";
        if (!atEnd && typeof loc.last_line === "number" && loc.last_line >= loc.first_line)
          return { line: loc.last_line, atEnd: false };
        return { line: loc.first_line, atEnd: atEnd };
      }
      if (typeof hash.line === "number") return { line: hash.line + 1, atEnd: false };
    }
    var message = typeof error.message === "string" ? error.message : "";
    var match = /\bline:?\s*(\d+)/i.exec(message);
    if (match) return { line: parseInt(match[1], 10), atEnd: false };
    return null;
  }

  // The source line (counted from 1) of line `line` of the parsed text.
  function sourceLineIn(text, parsed, line) {
    var at = 0;
    for (var n = 1; n < line; n++) {
      var next = parsed.text.indexOf("\n", at);
      if (next < 0) break;
      at = next + 1;
    }
    var origin = at < parsed.from.length ? parsed.from[at] : text.length;
    var number = 1;
    for (var j = text.indexOf("\n"); j >= 0 && j < origin; j = text.indexOf("\n", j + 1)) number += 1;
    return number;
  }

  // The last parsed line that holds anything: a failure at the end of the text is on it at most.
  function lastFilledLine(parsed) {
    var lines = parsed.text.split("\n");
    for (var n = lines.length; n > 1; n--) if (/\S/.test(lines[n - 1])) return n;
    return 1;
  }

  function normalised(code) {
    return code.replace(/\r\n?/g, "\n");
  }

  // The source line of a library line number.
  function sourceLine(code, line) {
    var text = normalised(code);
    return sourceLineIn(text, parsedText(text), line);
  }

  // The source line a failure lies on, or null when it names none. A failure at the end of the
  // text lies where the innermost part still open began, else on the last line holding anything.
  function failureLine(code, error) {
    var place = parserPlace(error);
    if (place === null || !isFinite(place.line) || place.line < 1) return null;
    var text = normalised(code);
    var parsed = parsedText(text);
    var line = place.line;
    if (place.atEnd) {
      var open = openPartLine(parsed.text, parsed.kind);
      line = open !== null ? open : Math.min(line, lastFilledLine(parsed));
    }
    return sourceLineIn(text, parsed, line);
  }

  Object.defineProperty(root, "quorrixDiagramLines", {
    value: Object.freeze({ failureLine: failureLine, sourceLine: sourceLine }), writable: false, configurable: false
  });
})(typeof window !== "undefined" ? window : globalThis);
