#pragma once

// A shared library the program is not linked against, loaded with the first
// call that needs it: the one place the program loads a library. The text
// libraries are loaded this way and given back once no text shows; the sound
// libraries stay once loaded. For the text libraries, the program's functions of the same names as the
// library's catch FLTK's calls (FLTK is linked in, its calls bind to them)
// and pass each on to the real one, looked up with Real<>.
//
// Without the library the program cannot do what the call asks: it is
// installed with it, as it would not start without it had it been linked to
// it, and a failed load or lookup ends the program (Fl::fatal).
class TLazyLibrary {
public:
    // beforeLoad, when given, runs just before each load.
    constexpr explicit TLazyLibrary(const char* soname, void (*beforeLoad)() = nullptr)
        : FSoname(soname), FBeforeLoad(beforeLoad)
    {
    }

    // Loads it now if it is not loaded: false when it can't be, for a caller
    // that can do without it.
    bool Load();
    void* Symbol(const char* name);
    // name in the loaded library or in a library it loaded; null when not
    // loaded or not found.
    void* Find(const char* name) const;
    // Why the last load or lookup failed.
    static const char* Error();
    bool Loaded() const { return FHandle != nullptr; }
    void Unload();

    // Changes with each unload: an address looked up before is void after.
    unsigned Generation() const { return FGeneration; }

private:
    const char* FSoname;
    void (*FBeforeLoad)();
    void* FHandle = nullptr;
    unsigned FGeneration = 1;
};

// The real function behind one of the program's, looked up once per load.
// Function is the program's own, and gives the type.
template <auto Function>
auto Real(TLazyLibrary& library, const char* name)
{
    static decltype(Function) real = nullptr;
    static unsigned generation = 0;
    if (!real || generation != library.Generation()) {
        real = reinterpret_cast<decltype(Function)>(library.Symbol(name));
        generation = library.Generation();
    }
    return real;
}
