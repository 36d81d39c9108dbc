/*
 * Runs StrToInt over a table of texts: a valid row must convert to its value, any other must throw
 * EConvertError with a message quoting the text.
 */
#include <gtest/gtest.h>

#include "platform/system/Exceptions.h"
#include "platform/system/SysUtils.h"

using platform::StrToInt;

struct Conversion {
    const char* text;
    bool valid;
    // Compared only when valid is true; refused rows carry 0 as filler.
    int32_t value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Conversion's namespace.
inline void PrintTo(const Conversion& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class StrToIntCases : public testing::TestWithParam<Conversion> {};

TEST_P(StrToIntCases, ConvertsOrRefuses) {
    const Conversion c = GetParam();
    if (c.valid) {
        EXPECT_EQ(StrToInt(c.text), c.value) << '"' << c.text << '"';
    } else {
        try {
            StrToInt(c.text);
            // Reached only when nothing was thrown; an exception of another type passes the catch
            // and GoogleTest reports it as a failure.
            ADD_FAILURE() << '"' << c.text << "\" was accepted";
        } catch (const platform::EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid integer value");
        }
    }
}

// Decimal rows stop at the signed 32-bit limits, while hex rows fill all 32 bits: $FFFFFFFF wraps
// to -1, and $100000000, needing 33 bits, is refused. Leading spaces pass; a leading tab or
// trailing space does not.
INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntCases,
    testing::Values(Conversion{"0", true, 0}, Conversion{"12", true, 12}, Conversion{"007", true, 7},
                    Conversion{"   42", true, 42}, Conversion{"-5", true, -5}, Conversion{"+5", true, 5},
                    Conversion{"2147483647", true, 2147483647}, Conversion{"-2147483648", true, INT32_MIN},
                    Conversion{"2147483648", false, 0}, Conversion{"-2147483649", false, 0},
                    Conversion{"99999999999999999999", false, 0}, Conversion{"$FF", true, 255},
                    Conversion{"x1a", true, 26}, Conversion{"X1A", true, 26}, Conversion{"0x10", true, 16},
                    Conversion{"0X10", true, 16}, Conversion{"$FFFFFFFF", true, -1},
                    Conversion{"$0000000FF", true, 255}, Conversion{"$100000000", false, 0},
                    Conversion{"-$10", false, 0}, Conversion{"$", false, 0}, Conversion{"0x", false, 0},
                    Conversion{"", false, 0}, Conversion{"   ", false, 0}, Conversion{"-", false, 0},
                    Conversion{"12 ", false, 0}, Conversion{"1a", false, 0}, Conversion{"\t1", false, 0},
                    Conversion{"$G", false, 0}));
