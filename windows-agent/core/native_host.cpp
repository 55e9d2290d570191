#include "core/native_host.hpp"

#include "core/json.hpp"
#include "core/origin.hpp"

namespace kelvora::json {

template <>
struct Schema<NativeHostManifest> {
    static constexpr auto fields = std::tuple{
        field("allowed_origins", &NativeHostManifest::AllowedOrigins),
        field("description", &NativeHostManifest::Description),
        field("name", &NativeHostManifest::Name), field("path", &NativeHostManifest::Path),
        field("type", &NativeHostManifest::Type)};
};

} // namespace kelvora::json

namespace kelvora {

std::string nativeHostManifest(std::string_view extensionId, std::string_view program) {
    const NativeHostManifest manifest{{expectedOrigin(extensionId)},
                                      "Kelvora Windows scheduler",
                                      std::string(hostName),
                                      std::string(program),
                                      "stdio"};
    return json::encode(manifest, json::Layout::Indented);
}

} // namespace kelvora
