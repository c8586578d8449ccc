// The line the diagram page names for a failure, against the line a generator of random diagrams
// knows: for each kind with parts opened on one line and closed on a later one, a diagram with
// nested parts, blank lines and comments anywhere and one part left open must be reported where
// that part began; a sankey diagram with blank lines and a fault on a random line, on that line.
// The failures are the bundled library's own, its parser run by node.
//
//   node failure-lines.test.mjs [seed] [cases per kind]
import * as nodeModule from "node:module";
import { readFileSync } from "node:fs";
import { runInThisContext } from "node:vm";
import { dirname, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = resolve(process.env.QUORRIX_SOURCE_DIR ?? resolve(here, "../../../.."), "resources/mermaid");

// The parser needs no sanitiser, and the one the library brings needs a document node lacks.
const sanitiser = "export default { sanitize: (s) => s, addHook() {}, removeHook() {}, removeHooks() {},"
  + " removeAllHooks() {}, setConfig() {}, clearConfig() {}, isSupported: true };";
if (typeof nodeModule.register !== "function") {
  console.error(`node ${process.version} cannot register module hooks: node 18.19 or later is needed`);
  process.exit(1);
}
nodeModule.register("data:text/javascript," + encodeURIComponent(
  "export async function resolve(specifier, context, next) {"
  + " if (specifier === 'dompurify') return { url: 'data:text/javascript,"
  + encodeURIComponent(sanitiser).replace(/'/g, "%27") + "', shortCircuit: true };"
  + " return next(specifier, context); }"));
const { default: mermaid } = await import(pathToFileURL(resolve(pageDir, "node_modules/mermaid/dist/mermaid.core.mjs")).href);
runInThisContext(readFileSync(resolve(pageDir, "lines.js"), "utf8"), { filename: "lines.js" });
const lines = globalThis.quorrixDiagramLines;

const seed = Number(process.argv[2] ?? process.env.QUORRIX_SEED ?? 20261213) >>> 0;
const perKind = Number(process.argv[3] ?? 30);

// mulberry32
function generator(s) {
  return () => {
    s = (s + 0x6D2B79F5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = generator(seed);
const below = (n) => Math.floor(random() * n);
const pick = (list) => list[below(list.length)];
const chance = (p) => random() < p;
let serial = 0;
const name = (prefix) => prefix + (++serial);

// Each kind: its first line, the statements that stand alone where a part (or the top) holds them,
// and its parts: how one opens and closes, what it may hold and how many statements at least.
const KINDS = {
  flowchart: {
    header: () => pick(["flowchart TD", "graph LR", "flowchart LR", "swimlane-beta TD"]),
    leaf: () => pick([
      () => `${name("n")} --> ${name("n")}`,
      () => `${name("n")}{${name("Choice ")}}`,
      () => `${name("n")}[${name("Step ")}] --> ${name("n")}{{${name("Hex ")}}}`,
      () => `${name("n")} -- ${name("label ")} --> ${name("n")}`,
      () => `${name("n")}["${name("a; end ")}"]; ${name("n")} --> ${name("n")}`]
    )(),
    parts: { sub: { open: () => `subgraph ${name("s")}`, close: "end", holds: ["sub"] } },
    top: ["sub"]
  },
  agentflow: {
    header: () => "agentflow",
    leaf: () => `${name("n")} --> ${name("n")}`,
    parts: { flow: { open: () => `flow ${name("f")}`, close: "end", holds: ["flow"], least: 1 } },
    top: ["flow"]
  },
  sequence: {
    header: () => "sequenceDiagram",
    leaf: () => pick([() => `A->>B: ${name("hello ")}`, () => `B-->>A: ${name("back ")}`, () => "Note over A,B: a note"])(),
    parts: {
      block: {
        open: () => `${pick(["loop", "alt", "opt", "par", "critical", "break", "rect rgb(200, 220, 255)"])} ${name("why ")}`,
        close: "end", holds: ["block"]
      }
    },
    top: ["block"]
  },
  class: {
    header: () => "classDiagram",
    leaf: (part) => part === "body" ? pick(["+int count", "-String name", "+go(int n) bool", "#List~int~ items"])
      : pick([() => `${name("C")} <|-- ${name("C")}`, () => `class ${name("C")}`, () => `${name("C")} --> ${name("C")} : uses`])(),
    parts: {
      body: { open: () => `class ${name("K")} {`, close: "}", holds: [] },
      namespace: { open: () => `namespace ${name("N")} {`, close: "}", holds: ["body"], bare: () => `class ${name("K")}`, least: 1 }
    },
    top: ["body", "namespace"]
  },
  state: {
    header: () => pick(["stateDiagram-v2", "stateDiagram"]),
    leaf: () => pick([() => `${name("s")} --> ${name("s")}`, () => `[*] --> ${name("s")}`, () => `${name("s")} : ${name("doing { ")}`,
      () => `note right of ${name("s")}\n  a note { held\nend note`])(),
    parts: { state: { open: () => `state ${name("S")} {`, close: "}", holds: ["state"] } },
    top: ["state"]
  },
  requirement: {
    header: () => "requirementDiagram",
    leaf: (part) => part === "requirement" ? pick([`id: ${below(99)}`, "text: the text", "risk: high", "verifymethod: test"])
      : part === "element" ? pick(["type: simulation", "docref: a/b"])
      : `${name("r")} - satisfies -> ${name("e")}`,
    parts: {
      requirement: { open: () => `${pick(["requirement", "functionalRequirement", "designConstraint"])} ${name("r")} {`, close: "}", holds: [] },
      element: { open: () => `element ${name("e")} {`, close: "}", holds: [] }
    },
    top: ["requirement", "element"]
  },
  er: {
    header: () => "erDiagram",
    leaf: (part) => part === "entity" ? pick(["string name", "int id PK", "string code UK \"the code\""])
      : `${name("E")} ${pick(["||--o{", "}|..|{", "|o--|{", "}o--||"])} ${name("E")} : ${pick(["has", "\"is in\""])}`,
    parts: {
      entity: { open: () => `${name("E")}${pick(["", "[\"an alias\"]"])} {`, close: "}", holds: [] },
      group: { open: () => `subgraph ${name("G")}`, close: "end", holds: ["entity", "group"] }
    },
    top: ["entity", "group"]
  },
  block: {
    header: () => "block-beta",
    leaf: () => `${name("b")} ${name("b")}`,
    parts: { block: { open: () => `block:${name("g")}`, close: "end", holds: ["block"], least: 1 } },
    top: ["block"]
  },
  c4: {
    header: () => "C4Context",
    leaf: () => pick([() => `Person(${name("p")}, "Person")`, () => `System(${name("s")}, "System", "does things")`])(),
    parts: {
      boundary: { open: () => `${pick(["Boundary", "Enterprise_Boundary", "System_Boundary"])}(${name("b")}, "B") {`, close: "}", holds: ["boundary"], least: 1 }
    },
    top: ["boundary"]
  }
};

// Blank lines and comments anywhere.
function filler(out, indent) {
  while (chance(0.3)) {
    if (chance(0.5)) out.push(chance(0.5) ? "" : indent + "  ");
    else out.push(indent + "%% " + name("remark "));
  }
}

// The statements of a part of type `part` (or the top, for null), each closed, at `depth`.
function statements(kind, part, depth, out) {
  const shape = part ? kind.parts[part] : null;
  const indent = "  ".repeat(depth + 1);
  const holds = shape ? shape.holds : kind.top;
  const count = (shape && shape.least || 0) + below(4);
  for (let i = 0; i < count; i++) {
    filler(out, indent);
    if (holds.length > 0 && depth < 3 && chance(0.35)) {
      const inner = pick(holds);
      out.push(indent + kind.parts[inner].open());
      statements(kind, inner, depth + 1, out);
      filler(out, indent);
      out.push(indent + kind.parts[inner].close);
    } else if (shape && shape.bare) {
      out.push(indent + shape.bare());
    } else {
      out.push(...kind.leaf(part).split("\n").map((line) => indent + line));
    }
  }
}

// Text before the diagram that the library takes off itself.
function preamble(out) {
  if (chance(0.2)) out.push("---", "title: " + name("T"), "---");
  if (chance(0.2)) out.push("%%{init: {\"theme\": \"forest\"}}%%");
  filler(out, "");
}

// A diagram with parts open at its end: { text, line (of the innermost opening), closed (the
// same text with every part closed) }.
function leftOpen(kind) {
  const out = [];
  preamble(out);
  out.push(kind.header());
  statements(kind, null, 0, out);
  const closers = [];
  let holds = kind.top, depth = 0, line = 0;
  do {
    filler(out, "  ".repeat(depth + 1));
    const part = pick(holds);
    out.push("  ".repeat(depth + 1) + kind.parts[part].open());
    line = out.length;
    statements(kind, part, depth + 1, out);
    closers.unshift("  ".repeat(depth + 1) + kind.parts[part].close);
    holds = kind.parts[part].holds;
    depth += 1;
  } while (holds.length > 0 && chance(0.4));
  filler(out, "  ".repeat(depth + 1));
  return { out, line, closed: out.concat(closers) };
}

// A sankey diagram with blank lines and comments between its rows and a fault on one of them.
function sankeyFault() {
  const out = [];
  preamble(out);
  out.push(pick(["sankey-beta", "sankey"]));
  const rows = 2 + below(5);
  const faultAt = below(rows);
  let line = 0;
  const sound = [...out];
  for (let i = 0; i < rows; i++) {
    while (chance(0.4)) out.push(chance(0.7) ? "" : "%% " + name("remark "));
    const row = `${name("From")},${name("To")},${1 + below(50)}`;
    if (i === faultAt) {
      out.push(pick([`${name("From")},${name("To")}`, `${row},7`, ",,", name("Lone")]));
      line = out.length;
    } else {
      out.push(row);
      sound.push(row);
    }
  }
  while (chance(0.4)) out.push("");
  return { out, line, closed: sound };
}

const joined = (list, crlf) => list.join(crlf ? "\r\n" : "\n") + (chance(0.5) ? (crlf ? "\r\n" : "\n") : "");

async function failureOf(text) {
  try {
    await mermaid.parse(text);
    return null;
  } catch (error) {
    return error;
  }
}

let failures = 0, runs = 0;
const cases = Object.entries(KINDS).map(([label, kind]) => [label, () => leftOpen(kind)]);
cases.push(["sankey", sankeyFault]);
for (const [label, make] of cases) {
  for (let i = 0; i < perKind; i++) {
    const made = make();
    const crlf = chance(0.2);
    const text = joined(made.out, crlf);
    const problem = (what) => {
      failures += 1;
      // The first few in full: the rest are most often the same fault again.
      if (failures <= 5) console.error(`FAIL ${label} (seed ${seed}, case ${i}): ${what}\n--- source ---\n${text}\n--------------`);
      else console.error(`FAIL ${label} (seed ${seed}, case ${i}): ${what.split("\n")[0]}`);
    };
    // The generator's own check: the diagram is sound but for what it left open.
    if (await failureOf(joined(made.closed, crlf))) {
      problem("the generator made a diagram that fails without its fault:\n" + joined(made.closed, false));
      continue;
    }
    const error = await failureOf(text);
    runs += 1;
    if (!error) {
      problem("the library drew it");
      continue;
    }
    const reported = lines.failureLine(text, error);
    if (reported !== made.line)
      problem(`reported line ${reported}, expected ${made.line}; the library said: ${String(error.message).split("\n")[0]}`);
  }
}
console.log(`${runs} failures located, ${failures} wrong (seed ${seed})`);
process.exit(failures === 0 && runs > 0 ? 0 : 1);
