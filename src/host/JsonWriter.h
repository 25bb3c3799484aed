#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Builds an indented JSON text. Keys and values are appended in order; nesting is tracked so that
// commas and indentation come out right. Strings are escaped and made valid UTF-8.
class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view name);
    JsonWriter& Value(std::string_view text);
    JsonWriter& Value(const char* text) { return Value(std::string_view(text)); }
    JsonWriter& Value(double number);  // non-finite numbers have no JSON form: written as null
    JsonWriter& Value(int64_t number);
    JsonWriter& Value(int number) { return Value(static_cast<int64_t>(number)); }
    JsonWriter& Value(uint64_t number);
    JsonWriter& Value(bool flag);
    JsonWriter& Null();

    const std::string& Text() const { return out; }

    // The quoted, escaped form of `text`; bytes that are not UTF-8 become U+FFFD.
    static std::string Quote(std::string_view text);

private:
    void BeforeValue();
    void Newline();

    std::string out;
    std::vector<bool> firstInScope;  // one per open object or array
    bool afterKey = false;
};
