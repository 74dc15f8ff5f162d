// Work handed from one thread to another through Qt's queues (a thread
// pool's runnable, a queued call) passes through Qt's own mutexes, which
// ThreadSanitizer cannot see inside Qt's uninstrumented libraries: it would
// report everything handed over as a race. These two marks tell it where a
// hand-off is, so that nothing else needs to be hidden from it. Outside a
// thread-sanitized build they are nothing.
#pragma once

#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define TESSIO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSIO_THREAD_SANITIZER 1
#endif
#endif

#ifdef TESSIO_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace tessio {

// On the sending thread, after the last write to what is handed over and
// before it is queued. `key` is any address both sides name.
inline void hand_over([[maybe_unused]] const void* key)
{
#ifdef TESSIO_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(key));
#endif
}

// On the receiving thread, before the first read of what was handed over.
inline void take_over([[maybe_unused]] const void* key)
{
#ifdef TESSIO_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(key));
#endif
}

// A queued call's function that marks its own hand-off: it is marked once it
// sits in the call Qt queues (its last move), taken over where it runs, and
// handed back after it ran, since Qt may free the call on either thread.
// One key for every call: the object's own fields cannot be read before
// the mark.
inline const char queued_call_key = 0;

template <typename F>
class HandedOver {
public:
    explicit HandedOver(F f) : _f(std::move(f)) { hand_over(&queued_call_key); }
    HandedOver(HandedOver&& other) noexcept(std::is_nothrow_move_constructible_v<F>) : _f(std::move(other._f))
    {
        hand_over(&queued_call_key);
    }
    HandedOver(const HandedOver&) = delete;
    HandedOver& operator=(const HandedOver&) = delete;
    HandedOver& operator=(HandedOver&&) = delete;
    ~HandedOver() { take_over(&queued_call_key); }

    void operator()()
    {
        take_over(&queued_call_key);
        _f();
        hand_over(&queued_call_key);
    }

private:
    F _f;
};

// Calls `f` on `context`'s thread, later, unless `context` is gone by then.
template <typename F>
void post(QObject* context, F&& f)
{
    QMetaObject::invokeMethod(context, HandedOver<std::decay_t<F>>(std::forward<F>(f)),
                              Qt::QueuedConnection);
}

// Runs `f` on one of `pool`'s threads. The runnable is made here, not in
// Qt's library, so that everything it holds is written before the mark.
template <typename F>
void run_in(QThreadPool* pool, F&& f)
{
    class Task final : public QRunnable {
    public:
        explicit Task(F&& f) : _f(std::forward<F>(f)) {}
        void run() override
        {
            take_over(this);
            _f();
        }

    private:
        std::decay_t<F> _f;
    };
    auto* task = new Task(std::forward<F>(f));
    hand_over(task);
    pool->start(task);
}

}  // namespace tessio
