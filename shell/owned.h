#pragma once
// App owns its screens through plain pointers; these keep "pointer first, then delete" in one
// place, so a destructor that looks at App never sees a dangling screen.

template <class T>
void deleteOwned(T*& slot) {
    T* old = slot;
    slot = nullptr;
    delete old;
}

template <class T>
void replaceOwned(T*& slot, T* made) {
    T* old = slot;
    slot = made;
    delete old;
}
