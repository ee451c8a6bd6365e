#include <gtest/gtest.h>
#include "core/sched.h"
TEST(Sched, Placeholder) { EXPECT_EQ(calctimo(), nullptr); }
