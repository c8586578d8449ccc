// Runs in a world of its own beside the diagram page, holding the web channel to the program:
// the page's scripts can neither see the channel nor call it. Answers the page posts (calls.js)
// go on to the program with the token of the call they answer; messages made before the channel
// is ready are queued and sent, in order, once it is. A long answer (a PNG's data URL runs to
// megabytes) crosses in parts, so that the program takes in no more than a part at a time on its
// GUI thread. The zoom scale sent on is the one the diagram is drawn at: the page's own report
// when it matches the drawing, else the drawing's. Links reach the program only from here, on a
// click the user made. The SVG and PNG the program hands the user are made here too (below).
(function () {
  "use strict";
  var TAG = "quorrix-bridge";
  var PART = 262144;
  var queue = [];
  var target = null;
  function sendReply(id, token, ok, value) {
    var at = 0;
    if (typeof value === "string") {
      while (value.length - at > PART) {
        var end = at + PART;
        // A surrogate pair stays in one part, whatever the channel would make of half of one.
        var c = value.charCodeAt(end - 1);
        if (c >= 0xD800 && c <= 0xDBFF) end -= 1;
        target.replyPart(id, value.slice(at, end));
        at = end;
      }
    }
    target.reply(id, token, ok, at > 0 ? value.slice(at) : value);
  }
  function flush() {
    while (queue.length > 0) {
      var item = queue.shift();
      if (item[0] === "state") target.viewState(item[1]);
      else if (item[0] === "link") target.openLink(item[1]);
      else sendReply(item[1], item[2], item[3], item[4]);
    }
  }
  function enqueue(item) {
    queue.push(item);
    if (target) flush();
  }
  function connect() {
    if (typeof qt === "undefined" || !qt.webChannelTransport || typeof QWebChannel === "undefined") {
      setTimeout(connect, 5);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      target = channel.objects.diagram;
      flush();
    });
  }
  // The scale the diagram on show is drawn at: its drawn width over its own (its view box).
  var stage = null;
  function drawnScale() {
    if (!stage) stage = document.getElementById("stage");
    var svg = stage ? stage.firstElementChild : null;
    if (!svg || svg.localName !== "svg" || !svg.viewBox || !svg.viewBox.baseVal) return null;
    var width = svg.viewBox.baseVal.width;
    if (!(width > 0)) return null;
    var scale = svg.getBoundingClientRect().width / width;
    return scale > 0 && isFinite(scale) ? { scale: scale, pixel: 1 / width } : null;
  }
  // The page starts at 100 %.
  var claimed = 1;
  var reported = null;
  function settle() {
    var drawn = drawnScale();
    if (!drawn) return;
    var scale = Math.abs(claimed - drawn.scale) <= drawn.pixel ? claimed : drawn.scale;
    if (scale === reported) return;
    reported = scale;
    enqueue(["state", scale]);
  }
  function watchStage() {
    var node = document.getElementById("stage");
    if (!node) return false;
    new MutationObserver(settle).observe(node, { childList: true });
    return true;
  }
  if (!watchStage()) document.addEventListener("DOMContentLoaded", watchStage, { once: true });

  // Only answers and zoom scales come from the page; a link never does. Taken before any
  // listener of the page's, which therefore cannot hold an answer back.
  window.addEventListener("message", function (event) {
    var message = event.data;
    if (event.source !== window || !message || typeof message !== "object" || message.tag !== TAG) return;
    if (message.kind === "state" && typeof message.body === "number") {
      claimed = message.body;
      settle();
    } else if (message.kind === "reply" && typeof message.id === "number" && typeof message.token === "string") {
      enqueue(["reply", message.id, message.token, message.ok === true, message.value]);
    }
  }, true);
  // The engine reports a script's move of the page as a clicked link, so only a click the user
  // made (a trusted event) on a web link reaches the program, which opens it in the browser.
  // Nothing a link names is ever loaded here.
  document.addEventListener("click", function (event) {
    var node = event.target;
    while (node && node.nodeType === 1 && node.localName !== "a") node = node.parentNode;
    if (!node || node.nodeType !== 1) return;
    event.preventDefault();
    if (!event.isTrusted || event.button !== 0) return;
    var href = node.href && typeof node.href === "object" ? node.href.baseVal : node.getAttribute("href");
    if (!href) href = node.getAttributeNS("http://www.w3.org/1999/xlink", "href");
    if (typeof href !== "string") return;
    var url;
    try { url = new URL(href, window.location.href); } catch (error) { return; }
    if (url.protocol === "http:" || url.protocol === "https:") enqueue(["link", url.href]);
  }, true);
  document.addEventListener("auxclick", function (event) {
    var node = event.target;
    while (node && node.nodeType === 1 && node.localName !== "a") node = node.parentNode;
    if (node && node.nodeType === 1) event.preventDefault();
  }, true);
  // The page's thread is free: what it owes the program is still coming. A page stuck in a
  // render sends none of these, and the program gives up on it.
  // The diagram on show handed to the program as SVG, and as PNG drawn from SVG the program has
  // checked: made here, with this world's own built-ins, so that no script of the page's
  // (replacing XMLSerializer, cloneNode or Promise.prototype.then, or watching the page) can
  // make them. The copy holds only what the diagram library draws: the program's check
  // (MermaidSvgCheck) allows the same list, which a test compares with this one.
  var ALLOWED = {
    svgElements: ["a", "circle", "clipPath", "defs", "desc", "ellipse", "feDropShadow", "filter", "foreignObject", "g",
      "line", "linearGradient", "marker", "path", "polygon", "rect", "stop", "style", "svg", "switch", "symbol",
      "text", "title", "tspan"],
    htmlElements: ["div"],
    attributes: ["alignment-baseline", "class", "clip-path", "clip-rule", "cx", "cy", "d", "dominant-baseline",
      "dx", "dy", "fill", "fill-opacity", "fill-rule", "filter", "flood-color", "flood-opacity", "font-family",
      "font-size", "font-style", "font-weight", "gradientUnits", "height", "id", "marker-end", "marker-start",
      "markerHeight", "markerUnits", "markerWidth", "name", "offset", "opacity", "orient", "overflow", "points",
      "preserveAspectRatio", "r", "refX", "refY", "role", "rx", "ry", "stdDeviation", "stop-color", "stop-opacity",
      "stroke", "stroke-dasharray", "stroke-linejoin", "stroke-opacity", "stroke-width", "style", "text-anchor",
      "title", "transform", "transform-origin", "viewBox", "width", "x", "x1", "x2", "y", "y1", "y2", "xlink:href",
      "xml:space", "data-*", "aria-*"],
    properties: ["--mermaid-*", "-webkit-box-orient", "align-items", "alignment-baseline", "animation",
      "background", "background-color", "border", "border-bottom", "border-radius", "box-shadow", "color",
      "cursor", "display", "dominant-baseline", "dy", "fill", "fill-opacity", "filter", "font-family", "font-size",
      "font-style", "font-weight", "height", "justify-content", "line-height", "margin", "max-width",
      "mix-blend-mode", "opacity", "overflow", "padding", "paint-order", "pointer-events", "position", "rx", "ry",
      "scale", "shape-rendering", "stroke", "stroke-dasharray", "stroke-dashoffset", "stroke-linecap",
      "stroke-linejoin", "stroke-miterlimit", "stroke-opacity", "stroke-width", "text-align", "text-anchor",
      "text-decoration", "text-overflow", "transform", "transition-duration", "vertical-align", "white-space",
      "width", "z-index"],
    functions: ["brightness", "drop-shadow", "hsl", "rgb", "rgba", "rotate", "scale", "translate", "url", "var"],
    atRules: ["keyframes"]
  };
  var SVG_NS = "http://www.w3.org/2000/svg";
  var HTML_NS = "http://www.w3.org/1999/xhtml";
  var XLINK_NS = "http://www.w3.org/1999/xlink";
  var XML_NS = "http://www.w3.org/XML/1998/namespace";
  var WORD_ATTRIBUTES = ["id", "class", "name", "title", "role", "xml:space"];
  // This engine's side limit for a canvas, and an area (about 480 MB of pixels) past which
  // memory, not the engine, would give out.
  var MAX_CANVAS_SIDE = 32767;
  var MAX_CANVAS_AREA = 120000000;
  var NOTHING_SHOWN = "There is no diagram to export.";

  function allowed(list, name) {
    return ALLOWED[list].indexOf(name) >= 0;
  }
  function isNameChar(c) {
    return /[\w\u0080-\uffff-]/.test(c);
  }
  // Where the CSS string that opens at `at` ends: past its closing quote, or at a line break.
  function stringEnd(css, at) {
    for (var i = at + 1; i < css.length; i++) {
      if (css[i] === css[at]) return i + 1;
      if (css[i] === "\n" || css[i] === "\r" || css[i] === "\f") return i;
    }
    return css.length;
  }
  // A CSS value: no escape or comment (the library writes none), every function on the list and
  // every url() naming a part of the drawing.
  function valueKept(css) {
    if (css.indexOf("\\") >= 0 || css.indexOf("/*") >= 0) return false;
    for (var i = 0; i < css.length; i++) {
      var c = css[i];
      if (c === "\"" || c === "'") { i = stringEnd(css, i) - 1; continue; }
      if (c !== "(") continue;
      var start = i;
      while (start > 0 && isNameChar(css[start - 1])) start--;
      var name = css.slice(start, i).toLowerCase();
      if (name === "") continue;
      if (!allowed("functions", name)) return false;
      if (name !== "url") continue;
      var close = css.indexOf(")", i + 1);
      var argument = css.slice(i + 1, close < 0 ? css.length : close).replace(/^[ \t\n\r\f]+|[ \t\n\r\f]+$/g, "");
      argument = argument.replace(/^(["'])([\s\S]*?)\1?$/, "$2").replace(/^[ \t\n\r\f]+/, "");
      if (argument[0] !== "#") return false;
    }
    return true;
  }
  function declarationKept(text) {
    var colon = text.indexOf(":");
    if (/^\s*@/.test(text)) return false;
    if (colon < 0) return valueKept(text);
    var property = text.slice(0, colon).trim().toLowerCase();
    return (allowed("properties", property) || (/^--mermaid-/.test(property) && allowed("properties", "--mermaid-*")))
      && valueKept(text.slice(colon + 1));
  }
  // CSS less the declarations the list does not allow, split as CSS splits it; null when what is
  // wrong is no declaration (a block a style attribute cannot hold, an at-rule, a selector).
  function cssKept(css, sheet) {
    if (css.indexOf("\\") >= 0 || css.indexOf("/*") >= 0) return null;
    var out = "", segment = 0, depth = 0;
    for (var i = 0; i <= css.length; i++) {
      var c = i < css.length ? css[i] : ";";
      if (c === "\"" || c === "'") { i = stringEnd(css, i) - 1; continue; }
      if (c === "(" || c === "[") { depth++; continue; }
      if (c === ")" || c === "]") { depth = Math.max(0, depth - 1); continue; }
      if (depth > 0 && i < css.length) continue;
      var text = css.slice(segment, i);
      if (c === "{") {
        var prelude = text.trim();
        var rule = /^@([\w-]*)/.exec(prelude);
        if (!sheet || (rule && !allowed("atRules", rule[1].toLowerCase())) || !valueKept(prelude)) return null;
        out += text + c;
        segment = i + 1;
      } else if (c === ";" || c === "}") {
        var keep = text.trim() === "" || declarationKept(text);
        if (keep) out += text;
        if (i < css.length && (keep || c === "}")) out += c;
        segment = i + 1;
      }
    }
    return out;
  }
  function attributeName(attribute) {
    if (!attribute.namespaceURI) return attribute.localName;
    if (attribute.namespaceURI === XLINK_NS) return "xlink:" + attribute.localName;
    if (attribute.namespaceURI === XML_NS) return "xml:" + attribute.localName;
    return null;
  }
  function attributeKept(element, attribute) {
    var name = attributeName(attribute);
    var value = attribute.value;
    if (name === null) return false;
    if (/^(data|aria)-/.test(name)) return true;
    if (!allowed("attributes", name)) return false;
    if (WORD_ATTRIBUTES.indexOf(name) >= 0) return true;
    if (name === "xlink:href")
      return /^\s*#/.test(value) || (element.localName === "a" && /^\s*https?:/i.test(value));
    if (name === "style") {
      var kept = cssKept(value, false);
      if (kept === null) return false;
      if (kept !== value) attribute.value = kept;
      return true;
    }
    return valueKept(value);
  }
  // Keeps in `element` (a copy, never the drawing on show) only what the list allows.
  function keepDrawn(element, insideForeign) {
    var children = Array.prototype.slice.call(element.children);
    children.forEach(function (child) {
      var known = insideForeign
        ? child.namespaceURI === HTML_NS && allowed("htmlElements", child.localName)
        : child.namespaceURI === SVG_NS && allowed("svgElements", child.localName);
      if (!known || element.localName === "style") { child.remove(); return; }
      keepDrawn(child, insideForeign || child.localName === "foreignObject");
    });
    Array.prototype.slice.call(element.attributes).forEach(function (attribute) {
      if (!attributeKept(element, attribute)) element.removeAttributeNode(attribute);
    });
    if (element.localName === "style" && !insideForeign) {
      var sheet = cssKept(element.textContent, true);
      if (sheet === null || sheet.trim() === "") element.remove();
      else if (sheet !== element.textContent) element.textContent = sheet;
    }
  }

  function shownDrawing() {
    var stage = document.getElementById("stage");
    var shown = stage ? stage.firstElementChild : null;
    if (!shown || shown.namespaceURI !== SVG_NS || shown.localName !== "svg") return null;
    var box = shown.viewBox && shown.viewBox.baseVal;
    var natural = box && box.width > 0 && box.height > 0 ? { width: box.width, height: box.height } : null;
    if (!natural) {
      var rect = shown.getBBox();
      natural = { width: Math.max(1, rect.width), height: Math.max(1, rect.height) };
    }
    return { svg: shown, natural: natural, box: box };
  }

  // The diagram on show as a standalone SVG document, `factor` times its natural size (the view
  // box stays), background filled.
  function exportedSVG(factor) {
    var shown = shownDrawing();
    if (!shown) throw new Error(NOTHING_SHOWN);
    var natural = shown.natural, box = shown.box;
    var svg = shown.svg.cloneNode(true);
    // The zoom of the view is no part of the document.
    svg.style.removeProperty("width");
    svg.style.removeProperty("height");
    svg.style.removeProperty("max-width");
    keepDrawn(svg, false);
    svg.setAttribute("xmlns", SVG_NS);
    svg.setAttribute("xmlns:xlink", XLINK_NS);
    svg.setAttribute("width", String(natural.width * factor));
    svg.setAttribute("height", String(natural.height * factor));
    var background = document.documentElement.style.getPropertyValue("--diagram-background").trim();
    var fill = document.createElementNS(SVG_NS, "rect");
    fill.setAttribute("x", box && box.width > 0 ? String(box.x) : "0");
    fill.setAttribute("y", box && box.height > 0 ? String(box.y) : "0");
    fill.setAttribute("width", String(natural.width));
    fill.setAttribute("height", String(natural.height));
    fill.setAttribute("fill", background && valueKept(background) ? background : "#ffffff");
    svg.insertBefore(fill, svg.firstChild);
    return {
      text: new XMLSerializer().serializeToString(svg),
      width: Math.ceil(natural.width * factor),
      height: Math.ceil(natural.height * factor),
      background: fill.getAttribute("fill")
    };
  }

  function tooLarge(width, height) {
    return new Error("The diagram is too large for a PNG image (" + width + " × " + height
      + " pixels); export it as SVG instead.");
  }

  // A PNG data URL of `made` (an exportedSVG answer the program has checked). The engine's
  // encoder reads the canvas where it lies.
  function drawnPNG(made) {
    var width = made.width, height = made.height;
    if (width > MAX_CANVAS_SIDE || height > MAX_CANVAS_SIDE || width * height > MAX_CANVAS_AREA)
      return Promise.reject(tooLarge(width, height));
    return new Promise(function (resolve, reject) {
      var image = new Image();
      image.onload = function () { resolve(image); };
      image.onerror = function () { reject(new Error("The diagram could not be drawn as an image.")); };
      image.src = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(made.text);
    }).then(function (image) {
      var canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      var context = canvas.getContext("2d");
      if (!context) throw tooLarge(width, height);
      context.fillStyle = made.background;
      context.fillRect(0, 0, width, height);
      context.drawImage(image, 0, 0, width, height);
      // No blob when the engine could not make the canvas.
      return new Promise(function (resolve) { canvas.toBlob(resolve, "image/png"); }).then(function (blob) {
        // The pixels go now rather than when the page next collects its garbage.
        canvas.width = 0;
        canvas.height = 0;
        if (!blob || blob.size === 0) throw tooLarge(width, height);
        return new Promise(function (resolve, reject) {
          var reader = new FileReader();
          reader.onload = function () { resolve(reader.result); };
          reader.onerror = function () { reject(new Error("The PNG image could not be read.")); };
          reader.readAsDataURL(blob);
        });
      });
    }).then(function (url) {
      if (typeof url !== "string" || url.indexOf("data:image/png;base64,") !== 0 || url.length <= 22)
        throw tooLarge(width, height);
      return url;
    });
  }

  // The program's export calls, run in this world: "svg" answers the drawing as SVG text, kept
  // here under the call's id; "png" draws the SVG kept under the id it names, which the program
  // has checked meanwhile. Only the last SVG is kept.
  var kept = null;
  Object.defineProperty(window, "__quorrixExport", {
    value: function (id, name, args, token) {
      function answer(ok, value) { enqueue(["reply", id, token, ok, value]); }
      function fail(error) { answer(false, error && error.message ? error.message : String(error)); }
      try {
        if (name === "svg") {
          var factor = Number(args[0]);
          kept = { id: id, made: exportedSVG(factor > 0 && isFinite(factor) ? factor : 1) };
          answer(true, kept.made.text);
        } else if (name === "png") {
          var made = kept && kept.id === args[0] ? kept.made : null;
          kept = null;
          if (!made) throw new Error(NOTHING_SHOWN);
          drawnPNG(made).then(function (url) { answer(true, url); }, fail);
        } else {
          throw new Error("The diagram page has no " + name + ".");
        }
      } catch (error) {
        fail(error);
      }
    },
    writable: false, configurable: false
  });

  setInterval(function () {
    if (target) target.alive();
  }, 1000);
  connect();
})();
