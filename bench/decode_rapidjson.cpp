// RapidJSON 1.1's SAX reader: once with a handler that does nothing, the reader's own
// floor, and once with a handler that builds the record, which is what ours does.

#include "decode_readers.hpp"

#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>
#include <string_view>

namespace kelvora::bench {

namespace {

struct NoWork : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NoWork> {};

// Follows the path extensions.settings.<id>.{path, manifest.{name, version}} through the
// events: `matched` is how many objects along that path are open, `depth` how many
// containers of any kind; only events at depth == matched can belong to the record.
class RecordBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RecordBuilder> {
public:
    ExtensionMap settings;

    bool StartObject() {
        ++depth_;
        if (depth_ == matched_ + 1 && enters()) ++matched_;
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        if (depth_ == matched_) --matched_;
        --depth_;
        return true;
    }
    bool StartArray() {
        ++depth_;
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        --depth_;
        return true;
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (depth_ == matched_) key_.assign(text, length);
        return true;
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (depth_ != matched_) return true;
        const std::string_view value(text, length);
        if (matched_ == entryLevel && key_ == "path")
            entry_->Path = value;
        else if (matched_ == manifestLevel && key_ == "name")
            entry_->Manifest.Name = value;
        else if (matched_ == manifestLevel && key_ == "version")
            entry_->Manifest.Version = value;
        return true;
    }

private:
    static constexpr int entryLevel = 4, manifestLevel = 5;

    // Whether the object starting now, under key_, is the next one along the path; the
    // last of repeated keys wins, as in ours.
    bool enters() {
        switch (matched_) {
        case 0:
            return true;
        case 1:
            return key_ == "extensions";
        case 2:
            return key_ == "settings";
        case 3:
            entry_ = &settings.insert_or_assign(key_, ExtensionSettings{}).first->second;
            return true;
        case 4:
            if (key_ != "manifest") return false;
            entry_->Manifest = {};
            return true;
        default:
            return false;
        }
    }

    int depth_ = 0;
    int matched_ = 0;
    std::string key_;
    ExtensionSettings* entry_ = nullptr;
};

template <class Handler>
bool parse(const std::string& document, Handler& handler) {
    rapidjson::Reader reader;
    rapidjson::StringStream in(document.c_str());
    return !reader.Parse(in, handler).IsError();
}

void RapidJsonSax(benchmark::State& state) {
    const std::string& document = preferencesDocument();
    for (auto _ : state) {
        NoWork handler;
        benchmark::DoNotOptimize(parse(document, handler));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

void RapidJsonSaxRecord(benchmark::State& state) {
    const std::string& document = preferencesDocument();
    for (auto _ : state) {
        RecordBuilder handler;
        benchmark::DoNotOptimize(parse(document, handler));
        benchmark::DoNotOptimize(handler.settings);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

BENCHMARK(RapidJsonSax)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJsonSaxRecord)->Unit(benchmark::kMillisecond);

} // namespace

std::optional<ExtensionMap> rapidJsonRecord(const std::string& document) {
    RecordBuilder handler;
    if (!parse(document, handler)) return std::nullopt;
    return std::move(handler.settings);
}

} // namespace kelvora::bench
