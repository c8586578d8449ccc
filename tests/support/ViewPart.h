#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>

// The part of a view that answers to an object name, the way a style sheet or an accessibility
// tool finds it: tests reach a view's widgets through the widget tree, not through accessors the
// program itself never calls. A missing part stops the test with its name.
template <class T>
T* viewPart(const QObject* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s named \"%s\" under %s", T::staticMetaObject.className(), name,
               root->metaObject()->className());
    return found;
}
