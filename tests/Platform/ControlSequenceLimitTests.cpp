/*
 * Feeds terminal output through ControlSequenceLimit and checks that a control sequence keeps its
 * first sixteen parameters and loses the rest, while its intermediates, its final byte and all
 * other text pass unchanged. Each input is split in two at every position, so the count has to
 * survive between calls to apply.
 */
#include "Platform/ControlSequenceLimit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantle::ControlSequenceLimitTests {

TEST(ControlSequenceLimit, KeepsSixteenParametersWhereverTheStreamIsCut) {
    struct Case {
        const char* name;
        std::string input;
        std::string kept;
    };
    const std::string sixteen = "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16";
    // Parameters are counted by their separators, and empty ones count: 15 semicolons already make
    // 16 parameters, so 40 are cut to 15. A colon after the limit is dropped along with the
    // digits.
    const std::vector<Case> table{
        {"sixteen", "a\x1b[" + sixteen + "mb", "a\x1b[" + sixteen + "mb"},
        {"more, with intermediates", "\x1b[?" + sixteen + ";17:18;19 qz", "\x1b[?" + sixteen + " qz"},
        {"separators alone", "\x1b[" + std::string(40, ';') + "H", "\x1b[" + std::string(15, ';') + "H"},
        {"the count starts again", "\x1b[" + sixteen + ";17m\x1b[1;2m", "\x1b[" + sixteen + "m\x1b[1;2m"},
        {"bytes libvterm ignores between the escape and the bracket", "\x1b\x8f\x01[" + sixteen + ";17;18m",
         "\x1b\x8f\x01[" + sixteen + "m"},
        {"an escape ends the sequence", "\x1b[" + sixteen + ";17\x1b[1;2;3m", "\x1b[" + sixteen + "\x1b[1;2;3m"},
        {"not a control sequence", "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18\x1b]0;1;2;3;4;5;6;7;8;9;10;"
                                   "11;12;13;14;15;16;17\x07",
         "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18\x1b]0;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\x07"},
    };
    for (const Case& test : table) {
        SCOPED_TRACE(test.name);
        // Both ends are included, so one of the two pieces is also tried empty.
        for (std::size_t cut = 0; cut <= test.input.size(); ++cut) {
            ControlSequenceLimit limit;
            std::string output(limit.apply(std::string_view(test.input).substr(0, cut)));
            output += limit.apply(std::string_view(test.input).substr(cut));
            EXPECT_EQ(output, test.kept) << "cut at " << cut;
        }
    }
}

} // namespace vantle::ControlSequenceLimitTests
