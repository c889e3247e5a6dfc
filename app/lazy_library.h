#pragma once
// Libraries opened when first needed instead of at program start: each one loaded at start
// brings its own dependencies, and the loader's work for all of them delays the first frame.
#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// A set of shared libraries and the functions taken from them, opened together on first use.
class LazyLibraries {
public:
    // what names the set in the log line when it cannot be opened.
    LazyLibraries(const char* what, std::initializer_list<const char*> libraries,
                  std::initializer_list<const char*> functions);

    // Opens the libraries and finds every function, once; later calls give the first answer.
    // False, said in the log once, when a library or a function is missing.
    bool load();
    // The address of a function of the set; null when the set could not be opened.
    void* symbol(const char* name);

private:
    void open();

    const char* what_;
    std::vector<const char*> libraries_;
    std::vector<const char*> functions_;
    std::once_flag once_;
    bool loaded_ = false;
    std::unordered_map<std::string, void*> symbols_; // written once under once_
};

// A function of a lazily opened set, called with the library's own signature. Call the set's
// load() first: a function of a set that could not be opened must not be called.
template <class F>
class LazyFn;

template <class R, class... A>
class LazyFn<R (*)(A...)> {
public:
    constexpr LazyFn(LazyLibraries& (*set)(), const char* name) : set_(set), name_(name) {}
    R operator()(A... args) const {
        R (*f)(A...) = fn_.load(std::memory_order_acquire);
        if (!f) {
            f = reinterpret_cast<R (*)(A...)>(set_().symbol(name_));
            fn_.store(f, std::memory_order_release);
        }
        return f(args...);
    }

private:
    LazyLibraries& (*set_)();
    const char* name_;
    mutable std::atomic<R (*)(A...)> fn_{nullptr};
};
