// The main of every test program: the tree's paths are known to each test as
// TWL_SOURCE_DIR and TWL_BINARY_DIR (the environment may override them).
// The modem simulator's SIM is ready at once, so the agent's pause before its
// first PIN query, which waits for a real modem's SIM, is left out
// (TWL_TEST_PIN_DELAY_MS=0) unless the environment or a test sets it.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("TWL_SOURCE_DIR", TWL_TEST_SOURCE_DIR, 0);
    setenv("TWL_BINARY_DIR", TWL_TEST_BINARY_DIR, 0);
    setenv("TWL_TEST_PIN_DELAY_MS", "0", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
