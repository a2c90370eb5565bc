/*
 * Switches off the signals of the given objects and notes each one for the destructor to switch on
 * again; null pointers are passed over.
 */
#include "widgets/signalblocker.h"

SignalBlocker::SignalBlocker(QObject* object)
{
    blockObject(object);
}

SignalBlocker::SignalBlocker(std::initializer_list<QObject*> objects)
{
    for (QObject* object : objects)
        blockObject(object);
}

SignalBlocker::~SignalBlocker()
{
    for (const QPointer<QObject>& object : m_objects) {
        if (object)
            object->blockSignals(false);
    }
}

void SignalBlocker::blockObject(QObject* object)
{
    if (!object)
        return;
    object->blockSignals(true);
    m_objects.push_back(object);
}
