// Whether a path is there, from what the file system reports of it: a link counts only
// when what it leads to can be opened, and nothing else is opened at all.

#include "core/path_status.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace kelvora;

constexpr std::uint32_t readOnly = 0x1, hidden = 0x2, directory = 0x10, archive = 0x20;
constexpr std::uint32_t link = attributeReparsePoint;

// A path with these attributes (none: the query fails) and a target that opens or not.
class Reported final : public PathReport {
public:
    Reported(std::optional<std::uint32_t> attributes, bool targetOpens)
        : attributes_(attributes), targetOpens_(targetOpens) {}

    Result<std::uint32_t> attributes() override {
        if (!attributes_) return fail("no such path");
        return *attributes_;
    }
    Status openTarget() override {
        ++opens;
        if (!targetOpens_) return fail("the target is gone");
        return {};
    }

    int opens = 0;

private:
    std::optional<std::uint32_t> attributes_;
    bool targetOpens_;
};

TEST(PathStatus, ALinkIsThereOnlyWhenItsTargetIs) {
    const struct {
        const char* name;
        std::optional<std::uint32_t> attributes;
        bool targetOpens;
        std::string expected;
        int opens;
    } cases[] = {
        // Not links: the attributes alone tell, whatever an open would say.
        {"a file", archive, false, "there", 0},
        {"a folder", directory, false, "there", 0},
        {"a read-only hidden file", readOnly | hidden | archive, false, "there", 0},
        {"nothing", std::nullopt, true, "no such path", 0},
        // Links to folders (junctions, symbolic links) and to files.
        {"a link to a folder that is there", directory | link, true, "there", 1},
        {"a link to a folder that is gone", directory | link, false, "the target is gone", 1},
        {"a link to a file that is there", archive | link, true, "there", 1},
        {"a link to a file that is gone", link, false, "the target is gone", 1},
    };
    for (const auto& c : cases) {
        Reported path(c.attributes, c.targetOpens);
        const Status status = pathStatus(path);
        EXPECT_EQ(status ? "there" : status.error().text, c.expected) << c.name;
        EXPECT_EQ(path.opens, c.opens) << c.name;
    }
}

} // namespace
