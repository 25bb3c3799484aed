#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/JsonWriter.h"

TEST(JsonWriter, NestsWithCommasAndIndentation)
{
    JsonWriter json;
    json.BeginObject();
    json.Key("a").Value(1);
    json.Key("list").BeginArray().Value("x").Value(true).Null().EndArray();
    json.Key("empty").BeginObject().EndObject();
    json.Key("none").BeginArray().EndArray();
    json.Key("n").Value(2.5);
    json.EndObject();
    EXPECT_EQ(json.Text(), "{\n"
                           "  \"a\": 1,\n"
                           "  \"list\": [\n"
                           "    \"x\",\n"
                           "    true,\n"
                           "    null\n"
                           "  ],\n"
                           "  \"empty\": {},\n"
                           "  \"none\": [],\n"
                           "  \"n\": 2.5\n"
                           "}");
}

TEST(JsonWriter, EscapesStringsAndRepairsInvalidUtf8)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir", "\"C:\\\\dir\""},
        {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80", "\"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"bad \xff end", "\"bad \\ufffd end\""},
        {"cut \xe2\x82", "\"cut \\ufffd\\ufffd\""},
        {"overlong \xc0\xaf", "\"overlong \\ufffd\\ufffd\""},
        {"surrogate \xed\xa0\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonWriter::Quote(c.in), c.out) << c.in;
}

TEST(JsonWriter, NumbersRoundTripAndNonFiniteBecomeNull)
{
    JsonWriter json;
    json.BeginArray()
        .Value(0.1)
        .Value(-1e300)
        .Value(std::numeric_limits<double>::infinity())
        .Value(std::nan(""))
        .Value(static_cast<int64_t>(-9007199254740993))
        .Value(static_cast<uint64_t>(18446744073709551615u))
        .EndArray();
    EXPECT_EQ(json.Text(), "[\n  0.1,\n  -1e+300,\n  null,\n  null,\n"
                           "  -9007199254740993,\n  18446744073709551615\n]");
}
