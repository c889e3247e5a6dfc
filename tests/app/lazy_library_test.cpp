#include "app/lazy_library.h"

#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

LazyLibraries& maths() {
    static LazyLibraries set("Mathe", {"libm.so.6"}, {"cbrt", "hypot"});
    return set;
}
const LazyFn<double (*)(double)> cubeRoot{maths, "cbrt"};
const LazyFn<double (*)(double, double)> hypotenuse{maths, "hypot"};

LazyLibraries& missingLibrary() {
    static LazyLibraries set("Fehlt", {"libm.so.6", "libvrl-none-such.so.1"}, {"cbrt"});
    return set;
}

LazyLibraries& missingFunction() {
    static LazyLibraries set("Lücke", {"libm.so.6"}, {"cbrt", "vrl_no_such_function"});
    return set;
}

} // namespace

TEST(LazyLibraries, FunctionsAreCalledWithTheirOwnSignaturesOnceOpened) {
    ASSERT_TRUE(maths().load());
    EXPECT_DOUBLE_EQ(cubeRoot(27.0), 3.0);
    EXPECT_DOUBLE_EQ(hypotenuse(3.0, 4.0), 5.0);
    EXPECT_NE(maths().symbol("cbrt"), nullptr);
    EXPECT_EQ(maths().symbol("sqrt"), nullptr) << "only the functions of the set are looked up";
}

// A set with a part missing is refused whole, said once in the log, and never half used.
TEST(LazyLibraries, MissingPartsRefuseTheSetAndAreLoggedOnce) {
    struct Case {
        LazyLibraries& (*set)();
        const char* line;
    };
    const Case cases[] = {{missingLibrary, "ERROR Fehlt nicht ladbar: libvrl-none-such.so.1"},
                          {missingFunction, "ERROR Lücke-Funktion fehlt: vrl_no_such_function"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        testsupport::LogCapture log;
        EXPECT_FALSE(c.set().load());
        EXPECT_FALSE(c.set().load());
        EXPECT_EQ(c.set().symbol("cbrt"), nullptr);
        EXPECT_EQ(testsupport::occurrences(log.text(), c.line), 1u) << log.text();
    }
}
