/*
 * Tests the identifier helpers. newId must give distinct ids that isId accepts, and isId must
 * match only a whole lower-case version 4 UUID text and agree with uuidPattern under regex_search.
 * secureRandom must stay within its inclusive bound.
 */
#include "protocol/model/ids.h"

#include <gtest/gtest.h>

#include <set>

namespace bexel {
namespace {

TEST(Ids, NewIdsMatchThePatternAndDiffer) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = newId();
        EXPECT_TRUE(isId(id)) << id;
        ids.insert(id);
    }
    // All 1000 ids must differ; a set holding fewer means a repeat.
    EXPECT_EQ(ids.size(), 1000u);
}

TEST(Ids, PatternMatchesOnlyWholeLowerCaseV4Ids) {
    struct Case {
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},  // upper case
        {" 0f8fad5b-d9cb-469f-a165-70867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950e ", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950e\n", false},  // the end anchor is the very end
        {"\n0f8fad5b-d9cb-469f-a165-70867728950e", false},
        {"0f8fad5b-d9cb-169f-a165-70867728950e", false},  // version 1
        {"0f8fad5b-d9cb-469f-c165-70867728950e", false},  // wrong variant
        {"0f8fad5bd9cb469fa16570867728950e", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isId(c.text), c.matches) << '"' << c.text << '"';
}

TEST(Ids, IsIdAgreesWithThePatternOnEveryOneCharacterChange) {
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // At every position, including one past the end, each test character is tried as a replacement
    // and as an insertion. At the last position both become the same append.
    for (std::size_t i = 0; i <= id.size(); ++i) {
        for (const char c : std::string("-0489abfgAF \n")) {
            for (const std::string& text :
                 {id.substr(0, i) + c + id.substr(std::min(i + 1, id.size())),
                  id.substr(0, i) + c + id.substr(i)}) {
                EXPECT_EQ(isId(text), std::regex_search(text, uuidPattern())) << '"' << text << '"';
            }
        }
    }
}

TEST(Ids, SecureRandomStaysInRangeAndCoversIt) {
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        // The bound is inclusive, so 7 allows eight values, 0 to 7, and 2000 draws must hit all of
        // them.
        const std::uint32_t value = secureRandom(7);
        ASSERT_LE(value, 7u);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 8u);
    // A bound just below 2^31 is checked only for staying in range.
    EXPECT_LE(secureRandom(0x7FFFFFFE), 0x7FFFFFFEu);
}

}  // namespace
}  // namespace bexel
