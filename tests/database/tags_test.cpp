// The tag commands: name order, SQLite's own constraint texts behind the commands' prefixes,
// and what links survive which deletion.
#include <gtest/gtest.h>

#include "database/plugin_rows.hpp"
#include "database/tags.hpp"
#include "db_fixture.hpp"
#include "support/open_library_quietly.hpp"

namespace vosterly {
namespace {

using test::RawDb;
using test::ScratchHome;

class Tags : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::open_library_quietly().has_value());
    }

    // Checks success with EXPECT rather than ASSERT. A failing command records a failure and
    // answers an empty Json, and the test goes on to its next checks.
    static Json answer(const CommandResult& result) {
        EXPECT_TRUE(result.has_value()) << result.error();
        return result ? std::get<Json>(*result) : Json();
    }

    // Tag names in the order the answer lists them.
    static std::vector<std::string> names(const Json& data) {
        std::vector<std::string> out;
        for (const Json& tag : data["tags"]) out.push_back(tag["name"].get<std::string>());
        return out;
    }

    // ASSERT inside a helper ends only the helper, so the test body continues even when the upsert
    // fails.
    void add_plugin(const std::string& id) {
        PluginRow row;
        row.id = id;
        row.name = row.manufacturer = row.version = row.format = row.path = "x";
        ASSERT_TRUE(upsert_plugin(row).has_value());
    }

    ScratchHome home;
};

TEST_F(Tags, ListedInBinaryNameOrderWithoutCreationTime) {
    answer(create_tag("alpha", "#000001"));
    answer(create_tag("Zeta", "#000002"));
    const Json data = answer(get_tags());
    // Seven tags exist after opening. With the two made here, the list sorts by bytes: 'Z' (0x5A)
    // comes before 'a' (0x61), which puts Zeta before alpha.
    EXPECT_EQ(names(data), (std::vector<std::string>{"CPU Heavy", "Favorite", "Go-To", "Legacy", "Mastering", "Mixing",
                                                     "Writing", "Zeta", "alpha"}));
    const std::string first = to_compact_json(data["tags"][0]);
    // Each tag carries only id, name and color, in that order.
    EXPECT_TRUE(first.starts_with(R"({"id":")") && first.ends_with(R"(","name":"CPU Heavy","color":"#E74C3C"})")) << first;
    EXPECT_EQ(to_compact_json(data["plugin_tags"]), "{}");
    EXPECT_TRUE(to_compact_json(data).starts_with(R"({"tags":[)"));
}

TEST_F(Tags, ADuplicateNameFailsWithSqlitesUniqueText) {
    // Mixing is one of the seven opening tags, so the insert breaks the unique name, and SQLite's
    // own text follows the command's prefix.
    auto created = create_tag("Mixing", "#ffffff");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), "Failed to create tag: UNIQUE constraint failed: tags.name");
    const Json made = answer(create_tag("mixing", "not a colour"));  // case differs: another tag, colour unchecked
    EXPECT_EQ(made["color"], "not a colour");
    RawDb raw(home.db_file());
    // Seven opening tags plus the lowercase mixing make eight.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM tags"), "8");
}

TEST_F(Tags, LinkingToAnUnknownPluginFailsWithSqlitesForeignKeyText) {
    const std::string tag_id = answer(create_tag("Bass", "#010101"))["id"].get<std::string>();
    // Foreign keys are checked on both columns of a link: an unknown plug-in and an unknown tag
    // fail alike.
    auto added = add_tag_to_plugin("no-such-plugin", tag_id);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), "Failed to add tag: FOREIGN KEY constraint failed");
    add_plugin("p1");
    auto unknown_tag = add_tag_to_plugin("p1", "no-such-tag");
    ASSERT_FALSE(unknown_tag.has_value());
    EXPECT_EQ(unknown_tag.error(), "Failed to add tag: FOREIGN KEY constraint failed");
}

TEST_F(Tags, LinksAreListedOnceAndGoWithTheirTag) {
    add_plugin("p1");
    add_plugin("p2");
    const std::string bass = answer(create_tag("Bass", "#010101"))["id"].get<std::string>();
    const std::string lead = answer(create_tag("Lead", "#020202"))["id"].get<std::string>();
    EXPECT_TRUE(answer(add_tag_to_plugin("p1", bass)).is_null());
    EXPECT_TRUE(answer(add_tag_to_plugin("p1", bass)).is_null());  // again: still one link
    answer(add_tag_to_plugin("p1", lead));
    answer(add_tag_to_plugin("p2", bass));
    RawDb raw(home.db_file());
    raw.exec("UPDATE plugins SET deleted_at = 'x' WHERE id = 'p2'");  // soft-deleted plug-ins keep their links

    Json links = answer(get_tags())["plugin_tags"];
    // p1 lists both of its tags, and p2 lists its one link even though it is soft-deleted.
    EXPECT_EQ(links["p1"], Json::parse("[\"" + bass + "\",\"" + lead + "\"]"));
    EXPECT_EQ(links["p2"], Json::parse("[\"" + bass + "\"]"));

    EXPECT_TRUE(answer(remove_tag_from_plugin("p1", lead)).is_null());
    EXPECT_TRUE(answer(remove_tag_from_plugin("p1", lead)).is_null());  // no such link: still fine
    // Deleting Bass also removes its links on p1 and p2, which leaves plugin_tags empty while both
    // plug-in rows stay. Deleting an id that does not exist answers null.
    EXPECT_TRUE(answer(delete_tag(bass)).is_null());
    EXPECT_TRUE(answer(delete_tag("no-such-tag")).is_null());

    const Json data = answer(get_tags());
    EXPECT_EQ(to_compact_json(data["plugin_tags"]), "{}");
    for (const Json& tag : data["tags"]) EXPECT_NE(tag["id"], bass);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM plugins"), "2");
}

TEST_F(Tags, AFailingLinkDeleteIsReportedWithItsPrefix) {
    RawDb raw(home.db_file());
    // The trigger makes every link delete fail. delete_tag fails too, under its own prefix,
    // because deleting a linked tag deletes its links, and the tag row remains.
    raw.exec("CREATE TRIGGER no_unlink BEFORE DELETE ON plugin_tags BEGIN SELECT RAISE(ABORT, 'locked'); END");
    add_plugin("p1");
    const std::string tag_id = answer(create_tag("Bass", "#010101"))["id"].get<std::string>();
    answer(add_tag_to_plugin("p1", tag_id));
    auto removed = remove_tag_from_plugin("p1", tag_id);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(), "Failed to remove tag: locked");
    auto deleted = delete_tag(tag_id);
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error(), "Failed to delete tag: locked");
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM tags WHERE id = '" + tag_id + "'"), "1");
}

}  // namespace
}  // namespace vosterly
