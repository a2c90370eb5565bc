#pragma once

// One process-wide instance of T, created on the first get() and destroyed at program exit.
// Services either derive from Singleton<Self> (to make their constructor reachable through a
// friend declaration) or are simply reached as Singleton<T>::get().
template <typename T>
class Singleton
{
public:
    static T& get()
    {
        static T instance;  // thread-safe one-time initialisation
        return instance;
    }

protected:
    Singleton() = default;
    ~Singleton() = default;

public:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;
};
