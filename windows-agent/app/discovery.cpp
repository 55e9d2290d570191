#include "app/discovery.hpp"

#include "platform/directory.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace kelvora {

namespace {

// Discovery's view of the real machine. Every failure is an absence to discovery, so the
// errors stop here.
class Machine final : public DiscoverySystem {
public:
    std::string environment(std::string_view name) const override {
        return platform::environment(name);
    }
    bool exists(const std::string& path) const override {
        return platform::queryPath(path).has_value();
    }
    std::vector<DirectoryEntry> list(const std::string& path) const override {
        return platform::listDirectory(path).entries;
    }
    std::optional<std::string> read(const std::string& path) const override {
        auto bytes = platform::readFile(path);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    }
};

} // namespace

std::vector<Installation> discover() {
    return discover(Machine{});
}

} // namespace kelvora
