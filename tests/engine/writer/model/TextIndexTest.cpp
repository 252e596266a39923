#include "writer/model/TextIndex.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "writer/xls/XlsGlobals.h"

namespace {

/// Texts that collide in a small table, repeat, differ only in length or are empty; enough
/// of them that the table grows several times.
std::vector<std::string> Texts() {
    std::vector<std::string> texts{"", "a", "a ", "A", std::string(1, '\0'), std::string("x\0y", 3)};
    for (int i = 0; i < 5000; ++i) texts.push_back("text " + std::to_string(i % 3000));
    return texts;
}

TEST(TextIndex, NumbersEachDistinctTextOnceInTheOrderFirstMet) {
    std::deque<std::string> kept;
    CTextIndex index;
    std::vector<std::string> firstMet;
    for (const std::string& text : Texts()) {
        const size_t before = index.Texts().size();
        const uint32_t number = index.Intern(text, [&kept](std::string_view t) -> std::string_view {
            return kept.emplace_back(t);
        });
        if (index.Texts().size() > before) firstMet.push_back(text);
        ASSERT_LT(number, firstMet.size());
        ASSERT_EQ(firstMet[number], text);
        ASSERT_EQ(index.Find(text), number);
    }
    EXPECT_EQ(firstMet.size(), 3006u);
    EXPECT_EQ(index.Find("text 3000"), std::nullopt);
    EXPECT_EQ(index.Find("b"), std::nullopt);
    // What the index holds are the kept copies, whatever became of the texts interned.
    for (size_t i = 0; i < firstMet.size(); ++i) EXPECT_EQ(index.Texts()[i], firstMet[i]);
}

TEST(TextIndex, ReservingKeepsWhatIsThere) {
    CTextIndex index;
    const auto same = [](std::string_view t) { return t; };
    EXPECT_EQ(index.Intern("one", same), 0u);
    EXPECT_EQ(index.Intern("two", same), 1u);
    index.Reserve(100000);
    EXPECT_EQ(index.Find("one"), 0u);
    EXPECT_EQ(index.Intern("two", same), 1u);
    EXPECT_EQ(index.Intern("three", same), 2u);
}

TEST(XlsSharedStrings, OneEntryPerSourceNumberOrPerUnnumberedText) {
    // Texts the source numbered are known by their numbers; the others by their text.
    const std::vector<std::string> texts{"alpha", "beta", "alpha", "gamma", "beta"};
    const struct {
        uint32_t text;
        uint32_t id;
    } uses[] = {{0, 7}, {1, CXlsValue::NO_TEXT_ID}, {0, 7}, {1, 3}, {3, 0}, {4, 3}, {2, CXlsValue::NO_TEXT_ID},
                {4, CXlsValue::NO_TEXT_ID}};
    CXlsSharedStrings strings;
    for (const auto& u : uses) strings.Add(texts[u.text], u.id);
    EXPECT_EQ(strings.Texts(), (std::vector<std::string_view>{"alpha", "beta", "beta", "gamma", "alpha"}));
    EXPECT_EQ(strings.Uses(), 8u);
    for (const auto& u : uses)
        EXPECT_EQ(strings.Texts()[strings.IndexOf(texts[u.text], u.id)], texts[u.text]) << u.text << " " << u.id;
    EXPECT_EQ(strings.IndexOf("alpha", 7), 0u);
    EXPECT_EQ(strings.IndexOf("beta", CXlsValue::NO_TEXT_ID), 1u);
    EXPECT_EQ(strings.IndexOf("beta", 3), 2u);
}

}  // namespace
