// The rules' word lists: every name once, no list empty, no word twice in one list.

#include "qv-agents/rule_lists.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using qv::agents::rule_lists;

// The tables are typed in by hand: a list twice under one name, an empty list or a
// word written twice in one list is a slip.
TEST(RuleLists, NamesUniqueListsFilledWordsOnce) {
    std::set<std::string_view> names;
    for (const auto& list : rule_lists()) {
        EXPECT_TRUE(names.insert(list.name).second) << list.name;
        EXPECT_FALSE(list.items.empty()) << list.name;
        std::set<std::string_view> items(list.items.begin(), list.items.end());
        EXPECT_EQ(items.size(), list.items.size()) << list.name;
    }
}
