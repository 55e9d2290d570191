#pragma once
// Template glue between record descriptions and the reader and writer; included by
// json.hpp only. The scanner, string decoding, skipping, escaping and error texts are
// plain functions in json_reader.cpp and json_writer.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

namespace kelvora::json::detail {

template <class R>
concept Described = requires {
    Schema<R>::fields;
};

template <class>
inline constexpr bool unsupported = false;

// ---------------------------------------------------------------------------------------
// Reading

enum class Kind : unsigned char { Null, Boolean, Number, String, Array, Object };
enum class Expected : unsigned char { String, Boolean, Array, Object };
// What comes next in an object or an array: a member or element, the end, or a fault.
enum class Next : unsigned char { Item, End, Fail };

// Where a value sits, for the wrong-kind message: a chain of frames on the stack of the
// decoding functions, turned into text only for the first error.
struct Path {
    const Path* parent;
    std::string_view key; // a field key or a map member's key, unless element
    std::size_t index;    // a list position, when element
    bool element;
};

// One pass over the document. Every function that returns bool returns false on a syntax
// error (or on nesting deeper than maxDepth), after which the document is dead and the
// caller only unwinds. Wrong kinds are recorded and do not stop the reader.
class Reader {
public:
    explicit Reader(std::string_view document);

    // Before the value: refuses an empty document and a byte-order mark.
    bool start();
    // After the value: only white space may follow.
    bool finish();
    // The syntax error if there was one, else the first wrong kind, else success.
    Status status() const;

    // Skips white space and tells the kind of the value there, which it does not consume.
    bool peek(Kind& kind);
    // Each consumes a value whose kind peek() has just told.
    bool readNull();
    bool readBoolean(bool& out);
    bool readString(std::string& out);
    bool skipValue();
    // Records a wrong kind at `path` and skips the value.
    bool mismatch(const Path* path, Expected expected);

    // Consume the '{' or '[' that peek() has just told.
    bool enterObject();
    bool enterArray();
    // The next member: its key (valid until the reader reads another string) and the
    // colon, or the closing brace (End). `first` is true for the call right after entering.
    Next member(bool first, std::string_view& key);
    // The next element, left for the caller to read, or the closing bracket (End).
    Next element(bool first);

private:
    bool string(std::string_view& text);
    bool escape();
    bool literal(std::string_view word);
    bool open(bool object);
    void skipSpace();
    std::string byteNumber() const;
    // Each records the syntax error (only the first counts) and returns false.
    bool fatal(std::string text);
    bool syntax(std::string_view pattern);               // pattern filled with the current byte
    bool fail(const char* at, std::string_view pattern); // syntax() at `at`
    bool stringFault(const char* at);                    // where a skipped string failed
    bool tooDeep(const char* at);                        // at the bracket one level too deep
    bool unexpected();
    Next stop(); // unexpected(), for member() and element()

    const char* begin_;
    const char* p_;
    const char* end_;
    int depth_ = 0;
    // Whether each open level inside skipValue is an object (bit set) or an array.
    std::array<std::uint64_t, (maxDepth + 64) / 64> objects_{};
    std::string scratch_; // a decoded string that had escapes or non-ASCII bytes
    std::string syntaxError_;
    std::string kindError_;
    bool failed_ = false;
    bool mismatched_ = false;
};

// The index of the field that `key` names among `keys`: an exact match first, otherwise
// one under simple case folding; keys.size() when none.
std::size_t matchKey(std::string_view key, std::span<const std::string_view> keys);

bool read(Reader& r, std::string& out, const Path* path);
bool read(Reader& r, bool& out, const Path* path);

template <class T>
bool read(Reader&, T&, const Path*) {
    static_assert(unsupported<T>, "json: unsupported field type");
    return false;
}

template <class C>
void makeAbsent(C& c) {
    c.clear();
}
template <class C>
void makeAbsent(std::optional<C>& c) {
    c.reset();
}
template <class C>
C& makePresent(C& c) {
    return c;
}
template <class C>
C& makePresent(std::optional<C>& c) {
    if (!c) c.emplace();
    return *c;
}

// L is a std::vector<T> or an optional one.
template <class T, class L>
bool readList(Reader& r, L& out, const Path* path) {
    Kind kind;
    if (!r.peek(kind)) return false;
    if (kind == Kind::Null) {
        makeAbsent(out);
        return r.readNull();
    }
    if (kind != Kind::Array) return r.mismatch(path, Expected::Array);
    if (!r.enterArray()) return false;
    std::vector<T>& list = makePresent(out);
    list.clear();
    for (bool first = true;; first = false) {
        const Next next = r.element(first);
        if (next != Next::Item) return next == Next::End;
        const Path here{path, {}, list.size(), true};
        T item{}; // not in place: std::vector<bool> has no references to its elements
        if (!read(r, item, &here)) return false;
        list.push_back(std::move(item));
    }
}

// M is a std::map<std::string, T> or an optional one.
template <class T, class M>
bool readMap(Reader& r, M& out, const Path* path) {
    Kind kind;
    if (!r.peek(kind)) return false;
    if (kind == Kind::Null) {
        makeAbsent(out);
        return r.readNull();
    }
    if (kind != Kind::Object) return r.mismatch(path, Expected::Object);
    if (!r.enterObject()) return false;
    std::map<std::string, T>& map = makePresent(out);
    map.clear();
    std::string_view key;
    for (bool first = true;; first = false) {
        const Next next = r.member(first, key);
        if (next != Next::Item) return next == Next::End;
        auto& entry = *map.insert_or_assign(std::string(key), T{}).first;
        const Path here{path, entry.first, 0, false};
        if (!read(r, entry.second, &here)) return false;
    }
}

template <class T>
bool read(Reader& r, std::vector<T>& out, const Path* path) {
    return readList<T>(r, out, path);
}
template <class T>
bool read(Reader& r, std::optional<std::vector<T>>& out, const Path* path) {
    return readList<T>(r, out, path);
}
template <class T>
bool read(Reader& r, std::map<std::string, T>& out, const Path* path) {
    return readMap<T>(r, out, path);
}
template <class T>
bool read(Reader& r, std::optional<std::map<std::string, T>>& out, const Path* path) {
    return readMap<T>(r, out, path);
}

template <class R>
using FieldTuple = std::remove_cvref_t<decltype(Schema<R>::fields)>;

template <class R>
inline constexpr std::size_t fieldCount = std::tuple_size_v<FieldTuple<R>>;

template <class R>
inline constexpr auto keysOf = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{std::get<I>(Schema<R>::fields).key...};
}
(std::make_index_sequence<fieldCount<R>>{});

// Field keys are ASCII (the case-insensitive match relies on it) and distinct.
template <class R>
consteval bool validKeys() {
    const auto& keys = keysOf<R>;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (const char c : keys[i])
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (keys[i] == keys[j]) return false;
    }
    return true;
}

template <class R, std::size_t I>
bool readField(Reader& r, R& out, const Path* path) {
    constexpr const auto& f = std::get<I>(Schema<R>::fields);
    const Path here{path, f.key, 0, false};
    return read(r, out.*(f.member), &here);
}

template <class R, std::size_t... I>
bool readFieldAt(Reader& r, R& out, std::size_t i, const Path* path, std::index_sequence<I...>) {
    bool ok = true;
    const bool known = ((i == I && (ok = readField<R, I>(r, out, path), true)) || ...);
    return known ? ok : r.skipValue();
}

// The members of an object into `out`, which is not reset first: the caller decides.
template <class R>
bool readMembers(Reader& r, R& out, const Path* path) {
    static_assert(validKeys<R>(), "json: field keys must be ASCII and distinct");
    if (!r.enterObject()) return false;
    std::string_view key;
    for (bool first = true;; first = false) {
        const Next next = r.member(first, key);
        if (next != Next::Item) return next == Next::End;
        const std::size_t i = matchKey(key, keysOf<R>);
        if (!readFieldAt(r, out, i, path, std::make_index_sequence<fieldCount<R>>{})) return false;
    }
}

// A nested record: an object replaces it whole, null leaves it.
template <Described R>
bool read(Reader& r, R& out, const Path* path) {
    Kind kind;
    if (!r.peek(kind)) return false;
    if (kind == Kind::Null) return r.readNull();
    if (kind != Kind::Object) return r.mismatch(path, Expected::Object);
    out = R{};
    return readMembers(r, out, path);
}

// The top record is filled in place: members the document leaves out keep their values.
template <class T>
bool readDocument(Reader& r, T& out) {
    if constexpr (Described<T>) {
        Kind kind;
        if (!r.peek(kind)) return false;
        if (kind == Kind::Null) return r.readNull();
        if (kind != Kind::Object) return r.mismatch(nullptr, Expected::Object);
        return readMembers(r, out, nullptr);
    } else {
        return read(r, out, nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Writing

class Writer {
public:
    explicit Writer(Layout layout) : indented_(layout == Layout::Indented) {}

    // '{' or '['.
    void open(char bracket);
    // Before each member or element: the comma, and in the indented layout the new line.
    void item(bool& first);
    // '}' or ']'; `empty` when no item was written, which keeps "[]" and "{}" on one line.
    void close(char bracket, bool empty);
    void key(std::string_view key);
    void string(std::string_view text);
    void boolean(bool value) { out_ += value ? "true" : "false"; }
    void null() { out_ += "null"; }

    std::string take() { return std::move(out_); }

private:
    std::string out_;
    int depth_ = 0;
    bool indented_;
};

inline void write(Writer& w, const std::string& text) {
    w.string(text);
}
inline void write(Writer& w, bool value) {
    w.boolean(value);
}

template <class T>
void write(Writer&, const T&) {
    static_assert(unsupported<T>, "json: unsupported field type");
}

template <class T>
void write(Writer& w, const std::vector<T>& list) {
    w.open('[');
    bool first = true;
    for (const T& item : list) { // const T&, not auto: std::vector<bool> hands out proxies
        w.item(first);
        write(w, item);
    }
    w.close(']', first);
}

template <class T>
void write(Writer& w, const std::map<std::string, T>& map) {
    w.open('{'); // std::map keeps its keys in byte order already
    bool first = true;
    for (const auto& [key, value] : map) {
        w.item(first);
        w.key(key);
        write(w, value);
    }
    w.close('}', first);
}

// Only lists and maps can be absent, as in reading.
template <class C>
void writeOptional(Writer& w, const std::optional<C>& value) {
    if (value)
        write(w, *value);
    else
        w.null();
}
template <class T>
void write(Writer& w, const std::optional<std::vector<T>>& list) {
    writeOptional(w, list);
}
template <class T>
void write(Writer& w, const std::optional<std::map<std::string, T>>& map) {
    writeOptional(w, map);
}

template <class T>
bool isEmpty(const T& value) {
    if constexpr (std::is_same_v<T, bool>)
        return !value;
    else if constexpr (Described<T>)
        return false;
    else
        return value.empty();
}
template <class T>
bool isEmpty(const std::optional<T>& value) {
    return !value || isEmpty(*value);
}

template <Described R>
void write(Writer& w, const R& record) {
    static_assert(validKeys<R>(), "json: field keys must be ASCII and distinct");
    w.open('{');
    bool first = true;
    std::apply(
        [&](const auto&... f) {
            const auto one = [&](const auto& field) {
                const auto& value = record.*(field.member);
                if (field.omit == Omit::WhenEmpty && isEmpty(value)) return;
                w.item(first);
                w.key(field.key);
                write(w, value);
            };
            (one(f), ...);
        },
        Schema<R>::fields);
    w.close('}', first);
}

} // namespace kelvora::json::detail

namespace kelvora::json {

template <class T>
Status decode(std::string_view document, T& record) {
    detail::Reader r(document);
    T copy = record;
    if (r.start() && detail::readDocument(r, copy) && r.finish()) record = std::move(copy);
    return r.status();
}

template <class T>
std::string encode(const T& record, Layout layout) {
    detail::Writer w(layout);
    detail::write(w, record);
    return w.take();
}

} // namespace kelvora::json
