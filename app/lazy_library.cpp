#include "app/lazy_library.h"

#include "app/log.h"

#include <dlfcn.h>

LazyLibraries::LazyLibraries(const char* what, std::initializer_list<const char*> libraries,
                             std::initializer_list<const char*> functions)
    : what_(what), libraries_(libraries), functions_(functions) {}

bool LazyLibraries::load() {
    std::call_once(once_, [this] { open(); });
    return loaded_;
}

void* LazyLibraries::symbol(const char* name) {
    if (!load()) return nullptr;
    auto it = symbols_.find(name);
    return it == symbols_.end() ? nullptr : it->second;
}

void LazyLibraries::open() {
    std::vector<void*> handles;
    for (const char* library : libraries_) {
        void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            logError(std::string(what_) + " nicht ladbar: " + (why ? why : library));
            return;
        }
        handles.push_back(handle);
    }
    std::unordered_map<std::string, void*> found;
    for (const char* name : functions_) {
        void* address = nullptr;
        for (void* handle : handles)
            if ((address = dlsym(handle, name))) break;
        if (!address) {
            logError(std::string(what_) + "-Funktion fehlt: " + name);
            return;
        }
        found.emplace(name, address);
    }
    // The libraries stay loaded for the rest of the run: their users may work until the very end.
    symbols_ = std::move(found);
    loaded_ = true;
}
