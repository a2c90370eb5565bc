#pragma once

#include <QObject>
#include <QPointer>
#include <initializer_list>
#include <vector>

// Blocks the signals of some objects for the life of one scope, so that the program can update
// widgets without its own change handlers running. The end of the scope unblocks every object it
// blocked, whatever state it was in before.
class SignalBlocker
{
public:
    explicit SignalBlocker(QObject* object);
    SignalBlocker(std::initializer_list<QObject*> objects);
    ~SignalBlocker();

    SignalBlocker(const SignalBlocker&) = delete;
    SignalBlocker& operator=(const SignalBlocker&) = delete;

    void blockObject(QObject* object);

private:
    // Guarded: an object deleted while blocked is skipped at the end of the scope.
    std::vector<QPointer<QObject>> m_objects;
};
