#pragma once

class QWidget;

// How assistive technology sees a widget where it should not be a plain element of its own.
namespace AccessibleElement {

// Decoration a screen reader skips (an icon beside a text that already says it): reported
// invisible, with no children.
void hide(QWidget* widget);
// One element for a group: a static text with no children, named by the widget's accessible
// name or, when that is empty, by its visible children's names in order.
void combine(QWidget* widget);
// Qt leaves pop-up windows out of the tree a screen reader walks: `host` reports `popup` as its
// last child while it shows, and the pop-up reads as a dialog whose parent is `host`. Both are
// marked before anything reads them (first in their constructors): Qt keeps an element's first
// reading.
void hostPopups(QWidget* host);
void popup(QWidget* popup);
void showPopupIn(QWidget* popup, QWidget* host);
// A short status that changes while the keys are elsewhere (a verdict): an alert element named
// by the widget's accessible name, with no children.
void alert(QWidget* widget);
// An alert only while `on`: a status that is news in some states (a failure) and not in others.
void alertWhile(QWidget* widget, bool on);
// Has an alert element's new name read out: shown again as an alert is, where the reader
// listens and the widget is on screen.
void announce(QWidget* widget);

} // namespace AccessibleElement
