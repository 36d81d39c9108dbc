// The statements that propagate an error: the first failing step's error comes back unchanged
// and no step after it runs; on success the value is declared or assigned by a move.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/system/Result.h"

using platform::Result;

namespace {

struct Steps {
    int failing = -1;  // the step that fails; -1: none does
    std::vector<int> ran;

    Result<int> step(int n) {
        ran.push_back(n);
        if (n == failing) return platform::fail("step " + std::to_string(n) + " failed");
        return 10 * (n + 1);
    }
};

// One of each form: a declaration, an assignment to a member, a check alone, and a check as
// an unbraced branch before an else.
Result<int> run(Steps& steps) {
    QZ_TRY_ASSIGN(const int first, steps.step(0));
    struct {
        int value = 0;
    } second;
    QZ_TRY_ASSIGN(second.value, steps.step(1));
    QZ_TRY_CHECK(steps.step(2));
    if (first == 10)
        QZ_TRY_CHECK(steps.step(3));
    else
        QZ_TRY_CHECK(steps.step(99));
    return first + second.value;
}

struct Row {
    int failing;
    bool ok;
    std::string error;
    std::vector<int> ran;
};

class PropagatedError : public ::testing::TestWithParam<Row> {};

TEST_P(PropagatedError, IsTheFirstFailingStepsAndNoLaterStepRuns) {
    const Row& row = GetParam();
    Steps steps;
    steps.failing = row.failing;
    const Result<int> result = run(steps);
    ASSERT_EQ(result.ok(), row.ok);
    if (row.ok)
        EXPECT_EQ(result.value(), 30);
    else
        EXPECT_EQ(result.error().what, row.error);
    EXPECT_EQ(steps.ran, row.ran);
}

INSTANTIATE_TEST_SUITE_P(Result, PropagatedError,
                         ::testing::Values(Row{-1, true, "", {0, 1, 2, 3}}, Row{0, false, "step 0 failed", {0}},
                                           Row{1, false, "step 1 failed", {0, 1}},
                                           Row{2, false, "step 2 failed", {0, 1, 2}},
                                           Row{3, false, "step 3 failed", {0, 1, 2, 3}}));

Result<std::unique_ptr<int>> boxed(int value) { return std::make_unique<int>(value); }

Result<int> unboxed(int value) {
    QZ_TRY_ASSIGN(const std::unique_ptr<int> box, boxed(value));
    return *box;
}

TEST(Result, AValueThatCanOnlyBeMovedIsDeclaredFromTheResult) {
    const Result<int> result = unboxed(7);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), 7);
}

}  // namespace
