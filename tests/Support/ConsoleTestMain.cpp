#include <gtest/gtest.h>
#include <windows.h>

// A pseudo console's child takes the console in place of the standard handles that are a console's in its
// parent, at least under wine; a test program's are pipes under CTest, so it takes a console of its own.
// Its own output still goes to the pipes, which the C runtime took at start.
int main(int argc, char** argv) {
    FreeConsole();
    AllocConsole();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
