#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Builds an indented JSON text. Keys and values are appended in order; nesting is tracked so that
// commas and indentation come out right. Strings are escaped and made valid UTF-8.
class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(double number); // non-finite numbers have no JSON form: written as null
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& value(std::uint64_t number);
    JsonWriter& value(bool flag);
    JsonWriter& null();

    const std::string& text() const { return out; }

    // The quoted, escaped form of `text`; bytes that are not UTF-8 become U+FFFD.
    static std::string quote(std::string_view text);

private:
    void beforeValue();
    void newline();

    std::string out;
    std::vector<bool> firstInScope; // one per open object or array
    bool afterKey = false;
};
