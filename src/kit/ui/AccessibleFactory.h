#pragma once

#include <QAccessible>
#include <QObject>

// Gives `object` the interface of type `Interface` that `factory` makes for its class: installs
// the factory once, and drops an interface of another kind that was cached while the object was
// being built, so that the next question about it gets the factory's.
template <typename Interface>
void serveAccessible(QObject* object, QAccessible::InterfaceFactory factory)
{
    static const bool installed = [factory] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    if (face && !dynamic_cast<Interface*>(face))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}
