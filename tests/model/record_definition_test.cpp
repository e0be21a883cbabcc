// The field tables themselves: names, positions, presence and omit rules, expecting texts, and
// the table-driven checks.

#include "model/group_state.hpp"
#include "model/record_checks.hpp"
#include "model/settings.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace velmora::model {
namespace {

static_assert(definition_is_valid<DeviceIdentity>());
static_assert(definition_is_valid<GroupMember>());
static_assert(definition_is_valid<DisplayInfo>());
static_assert(definition_is_valid<LayoutNode>());
static_assert(definition_is_valid<GroupState>());
static_assert(definition_is_valid<GroupInternetPolicy>());
static_assert(definition_is_valid<RemovedMember>());
static_assert(definition_is_valid<AppSettings>());
static_assert(definition_is_valid<GroupSettingsPatch>());
static_assert(denies_unknown_fields<GroupSettingsPatch>);
static_assert(!denies_unknown_fields<AppSettings>);
static_assert(!denies_unknown_fields<GroupState>);

TEST(RecordDefinitionTest, ExpectingTexts)
{
    EXPECT_EQ(expecting_struct<GroupState>(), "struct GroupState");
    EXPECT_EQ(expecting_struct_with_elements<GroupState>(), "struct GroupState with 7 elements");
    EXPECT_EQ(expecting_struct_with_elements<DeviceIdentity>(), "struct DeviceIdentity with 4 elements");
    EXPECT_EQ(expecting_struct_with_elements<GroupMember>(), "struct GroupMember with 7 elements");
    EXPECT_EQ(expecting_struct_with_elements<DisplayInfo>(), "struct DisplayInfo with 7 elements");
    EXPECT_EQ(expecting_struct_with_elements<LayoutNode>(), "struct LayoutNode with 6 elements");
    EXPECT_EQ(
        expecting_struct_with_elements<GroupInternetPolicy>(), "struct GroupInternetPolicy with 4 elements");
    EXPECT_EQ(expecting_struct_with_elements<RemovedMember>(), "struct RemovedMember with 2 elements");
    EXPECT_EQ(expecting_struct_with_elements<AppSettings>(), "struct AppSettings with 12 elements");
    EXPECT_EQ(
        expecting_struct_with_elements<GroupSettingsPatch>(), "struct GroupSettingsPatch with 2 elements");
    EXPECT_EQ(expecting_struct_with_elements<GroupState>(1), "struct GroupState with 1 element");
    EXPECT_EQ(expecting_enum<Platform>(), "enum Platform");
    EXPECT_EQ(expecting_enum<VideoQuality>(), "enum VideoQuality");
}

TEST(RecordDefinitionTest, NamesPositionsAndRules)
{
    EXPECT_EQ(field_names<GroupState>[5], "internet");
    EXPECT_EQ(field_index_by_name<GroupState>("removed"), 6u);
    EXPECT_EQ(field_index_by_name<GroupState>("Removed"), std::nullopt) << "names compare exactly";
    EXPECT_EQ(field_index_by_name<GroupMember>("lastSeenMs"), 6u);
    EXPECT_EQ(enum_from_name<Platform>("macos"), Platform::Macos);
    EXPECT_EQ(enum_from_name<Platform>("MacOS"), std::nullopt);

    constexpr const auto& internet = field_at<GroupState, 5>;
    constexpr const auto& removed = field_at<GroupState, 6>;
    constexpr const auto& paused = field_at<GroupMember, 5>;
    constexpr const auto& last_seen = field_at<GroupMember, 6>;
    static_assert(internet.has_default() && internet.may_be_missing());
    static_assert(removed.has_default() && removed.may_be_missing());
    static_assert(paused.has_default() && paused.may_be_missing());
    static_assert(
        !last_seen.has_default() && last_seen.may_be_missing(), "optional, yet required in the array form");
    static_assert(!field_at<GroupState, 0>.may_be_missing());

    GroupState group;
    EXPECT_TRUE(internet.omitted(group));
    EXPECT_TRUE(removed.omitted(group));
    group.internet = GroupInternetPolicy {};
    group.removed.push_back(RemovedMember {});
    EXPECT_FALSE(internet.omitted(group));
    EXPECT_FALSE(removed.omitted(group));
    GroupMember member;
    EXPECT_FALSE(last_seen.omitted(member)) << "written as null";
}

TEST(RecordDefinitionTest, AllNumbersFinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    GroupState group;
    group.layout.push_back(LayoutNode { "a", 0, 0, 1, 1, {} });
    EXPECT_TRUE(all_numbers_finite(group));
    EXPECT_TRUE(all_numbers_finite(std::optional<GroupState> {}));
    group.layout.push_back(LayoutNode { "b", 1, nan, 1, 1, {} });
    EXPECT_FALSE(all_numbers_finite(group));
    EXPECT_FALSE(all_numbers_finite(std::optional<GroupState>(group)));
    group.layout[1].y = -infinity;
    EXPECT_FALSE(all_numbers_finite(group));
    group.layout[1].y = std::numeric_limits<double>::max();
    EXPECT_TRUE(all_numbers_finite(group));
    EXPECT_TRUE(all_numbers_finite(AppSettings {}));
}

} // namespace
} // namespace velmora::model
