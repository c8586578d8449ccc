/*
 * Builds random SVG drawings as a tree of nodes whose names are picked mostly from
 * MermaidSvgCheck's allow list, then may plant one thing outside that list at a random node. make
 * grows the tree with fill, lets spoil add the foreign part and describe it in words, and then
 * writes the tree out as text with attributesText and childrenText. A node marked html stands for
 * a page element under foreignObject and is written with the xhtml namespace. One
 * QRandomGenerator, seeded in the constructor, drives every choice, so the same seed and the same
 * calls give the same drawings.
 */
#pragma once

#include "tools/mermaid/MermaidSvgCheck.h"

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <utility>

// Random drawings made only of what the library writes, and the same with one thing it never
// writes put in at a random place.
class MermaidRandomDrawing {
public:
    // none makes a clean drawing and the others name the kind of thing spoil plants; the test
    // walks them by integer value, with none as 0 and escape last.
    enum class Foreign { none, element, attribute, property, function, address, escape };

    // A fixed seed makes each run repeatable, so a failing seed and round can be replayed.
    explicit MermaidRandomDrawing(quint32 seed) : m_random(seed) {}

    // A drawing, with `foreign` put in somewhere; `what` says what and where.
    QString make(Foreign foreign, QString& what)
    {
        // The root is always an svg element, and make writes its start tag by hand with both
        // namespaces, so the node's own name is never written out.
        Node root{QStringLiteral("svg"), {}, {}, {}};
        fill(root, 0);
        // For none, what is left untouched.
        if (foreign != Foreign::none)
            what = spoil(root, foreign);
        return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"")
            + attributesText(root) + u'>' + root.text.toHtmlEscaped() + childrenText(root) + QStringLiteral("</svg>");
    }

private:
    // One element before it is written: attributes keep the order they are written in, text is
    // escaped on output and comes before the children, and html marks an element in the xhtml
    // namespace.
    struct Node {
        QString name;
        QList<std::pair<QString, QString>> attributes;
        QString text;
        QList<Node> children;
        bool html = false;
    };

    // Clean names are picked from these lists, so the drawings follow whatever the check allows.
    const MermaidSvgCheck::AllowList& list = MermaidSvgCheck::allowed();
    QRandomGenerator m_random;

    // Uniform over 0 to n-1; callers pass the size of a non-empty list, or a size plus one.
    int below(int n) { return int(m_random.bounded(n)); }
    // chance(30) is true for 30 of the 100 values that below(100) can give.
    bool chance(int percent) { return below(100) < percent; }
    const QString& pick(const QStringList& from) { return from[below(int(from.size()))]; }

    // Includes the empty string, so url( and its argument are sometimes padded and sometimes not.
    QString space()
    {
        static const QStringList spaces{QString(), QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("\n "),
                                        QStringLiteral("  ")};
        return pick(spaces);
    }

    QString word()
    {
        QString text;
        // below(8) gives 0 to 7, so a word has 1 to 8 lowercase letters.
        for (int i = 0, n = 1 + below(8); i < n; ++i)
            text += QChar(u'a' + below(26));
        return text;
    }

    // A name none of `taken` holds, made up or one of `hostile`.
    QString foreignName(const QStringList& taken, const QStringList& hostile)
    {
        // Retries until the name is outside taken; names starting with data- or aria- are refused
        // too, so they never count as foreign. A made-up name such as qx-bm joins two words with a
        // hyphen.
        for (;;) {
            const QString name = chance(50) ? pick(hostile) : word() + QStringLiteral("-") + word();
            if (!taken.contains(name) && !name.startsWith(u"data-") && !name.startsWith(u"aria-"))
                return name;
        }
    }

    // A reference to a part of the same drawing, such as url( '#abc' ), with its quoting and
    // padding varied.
    QString internalURL()
    {
        static const QStringList quotes{QString(), QStringLiteral("'"), QStringLiteral("\"")};
        const QString quote = pick(quotes);
        return QStringLiteral("url(") + space() + quote + u'#' + word() + quote + space() + u')';
    }

    QString cssValue()
    {
        // Seven kinds of value, cases 0 to 5 and the default each with one chance in seven.
        switch (below(7)) {
        case 0: return QString::number(below(500)) + (chance(50) ? QStringLiteral("px") : QString());
        // below(0xfff) padded to three hex digits: 255 gives #0ff.
        case 1: return QStringLiteral("#%1").arg(below(0xfff), 3, 16, QLatin1Char('0'));
        case 2: return QStringLiteral("rgb(%1, %2, %3)").arg(below(256)).arg(below(256)).arg(below(256));
        case 3: return QStringLiteral("hsl(%1, 50%, 40%)").arg(below(360));
        case 4: return internalURL();
        case 5: return QStringLiteral("\"trebuchet ms\", verdana, sans-serif");
        default: return QStringLiteral("translate(%1px, %2px) scale(2)").arg(below(50)).arg(below(50));
        }
    }

    // A listed property ending in a family pattern has its * replaced by a random word, so x-*
    // would give something like x-abc.
    QString property() { return QString(pick(list.properties)).replace(u'*', word()); }

    QString declarations()
    {
        QStringList out;
        for (int i = 0, n = 1 + below(4); i < n; ++i)
            out << property() + u':' + space() + cssValue() + (chance(20) ? QStringLiteral(" !important") : QString());
        // Declarations joined by ; with a trailing ; half the time, e.g. fill:#0ff;stroke: 3px.
        return out.join(u';') + (chance(50) ? QStringLiteral(";") : QString());
    }

    // One to four rules, a quarter of them @keyframes blocks and the rest a selector with :hover,
    // each holding declarations.
    QString sheet()
    {
        QString text;
        for (int i = 0, n = 1 + below(4); i < n; ++i) {
            if (chance(25))
                text += QStringLiteral("@keyframes %1{from{%2}to{%3}}").arg(word(), declarations(), declarations());
            else
                text += QStringLiteral("#%1 .%2 %3:hover>g{%4}").arg(word(), word(), pick(list.svgElements), declarations());
        }
        return text;
    }

    // Chooses the value by the listed name, before any * is replaced; names not matched below fall
    // back to a CSS value.
    QString attributeValue(const QString& name, const QString& element)
    {
        if (name == u"style")
            return declarations();
        if (name == u"xlink:href")
            return element == u"a" && chance(50) ? QStringLiteral("https://example.com/") + word() : u'#' + word();
        if (name == u"id" || name == u"class" || name == u"name" || name == u"title" || name == u"role")
            return word() + u' ' + word();
        if (name == u"xml:space")
            return QStringLiteral("preserve");
        if (name.endsWith(u'*')) // inert: even text that would fetch as CSS
            return QStringLiteral("url(https://example.com/%1)").arg(word());
        return cssValue();
    }

    void addAttributes(Node& node)
    {
        QStringList names;
        // Up to four names, then duplicates dropped, so each name appears at most once on a node
        // and the XML stays well-formed. Html nodes only get class or style.
        for (int i = 0, n = below(5); i < n; ++i)
            names << (node.html ? (chance(50) ? QStringLiteral("class") : QStringLiteral("style")) : pick(list.attributes));
        names.removeDuplicates();
        for (const QString& name : names) {
            QString written = name;
            // A name ending in * is written with a random tail in place of the *, but its value is
            // still chosen by the listed form.
            if (name.endsWith(u'*'))
                written = name.chopped(1) + word();
            node.attributes.append({written, attributeValue(name, node.name)});
        }
    }

    // Grows a subtree. Style elements get a sheet and no children. Title and tspan get label text.
    // foreignObject and html elements get html children. Other svg elements get up to three svg
    // children until depth 3.
    void fill(Node& node, int depth)
    {
        addAttributes(node);
        if (node.name == u"style") {
            node.text = sheet();
            return;
        }
        if (node.name == u"title" || node.name == u"tspan" || node.html) {
            // The label holds markup, a url and @import as plain text; escaping on output keeps
            // them text, and the check has to accept them.
            node.text = QStringLiteral("Label <%1> url(https://example.com/) & @import").arg(word());
            // Html elements go on to get children unless deeper than 4, which bounds html nesting.
            if (!node.html || depth > 4)
                return;
        }
        if (node.name == u"foreignObject" || node.html) {
            for (int i = 0, n = below(3); i < n; ++i) {
                Node child{pick(list.htmlElements), {}, {}, {}, true};
                fill(child, depth + 1);
                node.children << child;
            }
            return;
        }
        // Svg nesting stops at depth 3.
        if (depth >= 3)
            return;
        // below(4) gives 0 to 3 children.
        for (int i = 0, n = below(4); i < n; ++i) {
            Node child{pick(list.svgElements), {}, {}, {}};
            fill(child, depth + 1);
            node.children << child;
        }
    }

    // A node of the tree at random (the root included).
    Node& anyNode(Node& root)
    {
        // At each level it moves to a random child 70% of the time and stops otherwise, so shallow
        // nodes are likelier: a root with children is chosen 30% of the time.
        Node* node = &root;
        while (!node->children.isEmpty() && chance(70))
            node = &node->children[below(int(node->children.size()))];
        return *node;
    }

    // Plants one foreign thing of the given kind at a random node and returns a short description
    // for failure messages.
    QString spoil(Node& root, Foreign foreign)
    {
        Node& node = anyNode(root);
        // Names the check should refuse; foreignName mixes them with made-up names and skips any
        // that the allow list holds.
        static const QStringList hostileElements{
            QStringLiteral("image"), QStringLiteral("use"), QStringLiteral("script"), QStringLiteral("set"),
            QStringLiteral("animate"), QStringLiteral("animateMotion"), QStringLiteral("iframe"), QStringLiteral("feImage"),
            QStringLiteral("meta"), QStringLiteral("img"), QStringLiteral("video"), QStringLiteral("link")};
        static const QStringList hostileAttributes{
            QStringLiteral("srcset"), QStringLiteral("poster"), QStringLiteral("background"), QStringLiteral("href"),
            QStringLiteral("src"), QStringLiteral("onload"), QStringLiteral("onclick"), QStringLiteral("attributeName"),
            QStringLiteral("to"), QStringLiteral("values"), QStringLiteral("begin"), QStringLiteral("http-equiv")};
        static const QStringList hostileProperties{
            QStringLiteral("background-image"), QStringLiteral("list-style-image"), QStringLiteral("content"),
            QStringLiteral("-webkit-mask"), QStringLiteral("behavior"), QStringLiteral("border-image"),
            QStringLiteral("mask-image"), QStringLiteral("-moz-binding")};
        static const QStringList hostileFunctions{
            QStringLiteral("expression"), QStringLiteral("image-set"), QStringLiteral("-webkit-image-set"),
            QStringLiteral("image"), QStringLiteral("element"), QStringLiteral("cross-fade"), QStringLiteral("attr"),
            QStringLiteral("paint"), QStringLiteral("src")};
        const bool inStyle = node.name == u"style";
        // Puts CSS text where the chosen node can hold it. Inside a style element it becomes a new
        // rule. Elsewhere it becomes a style attribute, or, for svg nodes with asValue, half the
        // time a fill attribute holding only the part after the first colon. The removeIf then
        // drops earlier attributes of the same name, so the new one is the only one and the
        // element stays well-formed.
        const auto css = [&](const QString& text, bool asValue = true) {
            if (inStyle) {
                node.text += QStringLiteral(".%1{%2}").arg(word(), text);
                return QStringLiteral("in the style sheet");
            }
            node.attributes.append({node.html || !asValue || chance(50) ? QStringLiteral("style") : QStringLiteral("fill"),
                                    asValue && !node.html ? text.mid(text.indexOf(u':') + 1) : text});
            node.attributes.removeIf([&](const auto& a) { return &a != &node.attributes.back() && a.first == node.attributes.back().first; });
            return QStringLiteral("on %1").arg(node.name);
        };
        switch (foreign) {
        case Foreign::element: {
            // Inside foreignObject or html, the new element is an html one named outside the html
            // list and is written with the xhtml namespace.
            const bool insideForeign = node.html || node.name == u"foreignObject";
            // An element inside a style element is foreign by its place alone, so any allowed svg
            // name will do.
            Node child{inStyle ? pick(list.svgElements)
                               : foreignName(insideForeign ? list.htmlElements : list.svgElements, hostileElements),
                       {}, {}, {}, insideForeign};
            // Any position among the children, the end included: size + 1 choices.
            node.children.insert(below(int(node.children.size()) + 1), child);
            return QStringLiteral("element %1 in %2").arg(child.name, node.name);
        }
        case Foreign::attribute: {
            const QString name = foreignName(list.attributes, hostileAttributes);
            // The attribute goes in at any position, with a web address as its value.
            node.attributes.insert(below(int(node.attributes.size()) + 1), {name, QStringLiteral("https://example.com/")});
            return QStringLiteral("attribute %1 on %2").arg(name, node.name);
        }
        case Foreign::property: {
            const QString name = foreignName(list.properties, hostileProperties);
            // Always in html or a style sheet, and half the time elsewhere, the property goes
            // through css with asValue false, so its name is kept in a style attribute or rule.
            if (node.html || inStyle || chance(50))
                return QStringLiteral("property ") + name + u' ' + css(name + QStringLiteral(": red"), false);
            // Otherwise it follows allowed declarations in a new style attribute, and the older
            // style attribute is removed so only this one remains.
            node.attributes.append({QStringLiteral("style"), declarations() + u';' + name + QStringLiteral(":red")});
            node.attributes.removeIf([&](const auto& a) { return &a != &node.attributes.back() && a.first == u"style"; });
            return QStringLiteral("property ") + name + QStringLiteral(" on ") + node.name;
        }
        case Foreign::function: {
            const QString name = foreignName(list.functions, hostileFunctions);
            // Gives text such as fill:image-set( 'x'), with a random allowed property.
            return QStringLiteral("function ") + name + u' '
                + css(property() + u':' + name + QStringLiteral("(") + space() + QStringLiteral("'x')"));
        }
        case Foreign::address: {
            static const QStringList addresses{QStringLiteral("https://example.com/a.png"), QStringLiteral("//e.com/x"),
                                               QStringLiteral("file:///etc/passwd"), QStringLiteral("data:image/png,x"),
                                               QStringLiteral("a.svg#g"), QStringLiteral(" x#g")};
            const QString address = pick(addresses);
            // On non-root svg nodes, 30% of the time the address becomes the xlink:href, replacing
            // any earlier one. On an a element a script link is used instead, since a web link
            // there is allowed.
            if (node.name != u"svg" && !node.html && !inStyle && chance(30)) {
                node.attributes.removeIf([](const auto& a) { return a.first == u"xlink:href"; });
                node.attributes.append({QStringLiteral("xlink:href"), node.name == u"a" ? QStringLiteral("javascript:x()") : address});
                return QStringLiteral("address on %1").arg(node.name);
            }
            // In a style sheet, 30% of the time the address becomes an @import at the start of the
            // sheet, written as url(...) or quoted.
            if (inStyle && chance(30)) {
                node.text.insert(0, QStringLiteral("@import ") + (chance(50) ? QStringLiteral("url(%1)") : QStringLiteral("'%1'")).arg(address) + u';');
                return QStringLiteral("import");
            }
            static const QStringList quotes{QString(), QStringLiteral("'"), QStringLiteral("\"")};
            const QString quote = pick(quotes);
            // Otherwise it goes into a url() value, padded and quoted like internalURL but
            // pointing outside the drawing.
            return QStringLiteral("address ") + css(QStringLiteral("fill:url(") + space() + quote + address + quote + space() + u')');
        }
        case Foreign::escape: {
            // Each trick writes a value with a CSS escape or a comment, neither of which the
            // library writes.
            static const QStringList tricks{QStringLiteral("fill:\\75 rl(#a)"), QStringLiteral("fill:u/**/rl(#a)"),
                                            QStringLiteral("fill:re\\64"), QStringLiteral("fill:red/* x */")};
            return QStringLiteral("escape ") + css(pick(tricks));
        }
        case Foreign::none:
            break;
        }
        // none, or any value outside the enum, plants nothing.
        return {};
    }

    static QString attributesText(const Node& node)
    {
        QString text;
        if (node.html)
            text += QStringLiteral(" xmlns=\"http://www.w3.org/1999/xhtml\"");
        for (const auto& [name, value] : node.attributes)
            text += u' ' + name + QStringLiteral("=\"") + value.toHtmlEscaped() + u'"';
        return text;
    }

    static QString childrenText(const Node& node)
    {
        QString text;
        // Written depth first, each node's text before its children. A style element's text is
        // escaped as well, so the > in a sheet selector is written as &gt; and read back as >.
        for (const Node& child : node.children)
            text += u'<' + child.name + attributesText(child) + u'>' + child.text.toHtmlEscaped() + childrenText(child)
                + QStringLiteral("</") + child.name + u'>';
        return text;
    }
};
