#include <gtest/gtest.h>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"

TEST(Exception, FormatsMessageAndKeepsBaseNameOfSource)
{
    const Exception e("Reader\\Lexer", 12, ReaderMessages::MaterialNotDefined.code,
                      ReaderMessages::MaterialNotDefined.text, 7);
    EXPECT_STREQ(e.what(), "Material no.7 is not defined.");
    EXPECT_STREQ(e.file(), "Lexer");
    EXPECT_EQ(e.line(), 12);
    EXPECT_EQ(e.code(), 151);
}

TEST(Exception, PositionDecorationKeepsCodeAndSource)
{
    const Exception inner("src/x.cpp", 3, ReaderMessages::LexInvalidChar.code, "%s",
                          ReaderMessages::LexInvalidChar.text);
    Exception outer(inner, "a.txt", 4, 9);
    EXPECT_STREQ(outer.what(), "Error in file \"a.txt\", line 4, column 9:\nInvalid character.");
    EXPECT_EQ(outer.code(), 105);
    EXPECT_STREQ(outer.file(), "x.cpp");
    EXPECT_STREQ(outer.description(), "Error in file \"a.txt\", line 4, column 9:\nInvalid character.\n\n"
                                      "[Exception thrown in source file 'x.cpp', line 3]");
}

TEST(Exception, MessageIsCutAt4095Characters)
{
    const std::string longText(5000, 'a');
    const Exception e("f", 1, 102, "%s", longText.c_str());
    EXPECT_EQ(e.message.size(), 4095u);
}

TEST(Exception, ThrowMacroUsesTableEntry)
{
    try {
        ZEMRA_THROW(ReaderMessages::TableIDReused, 42);
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 161);
        EXPECT_STREQ(e.what(), "Table ID = 42 reused.");
        return;
    }
    FAIL() << "nothing thrown";
}
