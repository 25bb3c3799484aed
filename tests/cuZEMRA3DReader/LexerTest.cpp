#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ReaderFixture.h"
#include "cuZEMRA3DReader/Reader/Lexer.h"

namespace {

struct Scanned {
    TokenKind kind;
    std::string text;
    double value;
    int line;
    int column;
};

// Tokens of a one-file text by NextToken, up to and including EndOfInput.
std::vector<Scanned> Tokens(const TempDir& dir, const std::string& text)
{
    Lexer lexer;
    lexer.BaseDirectory = dir.dir.string() + "/";
    lexer.PushFile(dir.Write("in.txt", text));
    std::vector<Scanned> out;
    Token t;
    do {
        lexer.NextToken(t);
        out.push_back({t.kind, t.text, t.kind == Number ? t.value : 0.0, lexer.TokenLine(), lexer.TokenColumn()});
    } while (t.kind != EndOfInput && out.size() < 100);
    return out;
}

// The code of the error that scanning the text to its end raises, 0 if none.
int ScanError(const TempDir& dir, const std::string& text)
{
    try {
        Tokens(dir, text);
    } catch (const Exception& e) {
        return e.code();
    }
    return 0;
}

}  // namespace

TEST(Lexer, KeywordEqualsAndNumber)
{
    TempDir dir;
    const auto t = Tokens(dir, "CellSize=1E-3");
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].kind, Keyword);
    EXPECT_EQ(t[0].text, "cellsize");
    EXPECT_EQ(t[1].kind, Equals);
    EXPECT_EQ(t[2].kind, Number);
    EXPECT_EQ(t[2].value, 0.001);
    EXPECT_EQ(t[3].kind, EndOfInput);
}

TEST(Lexer, CommentMarkAfterNumberIsSwallowed)
{
    TempDir dir;
    const auto t = Tokens(dir, "timestep 5;this");
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].text, "timestep");
    EXPECT_EQ(t[1].value, 5.0);
    EXPECT_EQ(t[2].kind, Keyword);
    EXPECT_EQ(t[2].text, "this");
}

TEST(Lexer, NumberForms)
{
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"- 5", -5.0},
        {"+7", 7.0},
        {"5.", 5.0},
        {".25", 0.25},
        {"-\t.5", -0.5},
        {"1.5e+2", 150.0},
        {"2E-1", 0.2},
        {"007", 7.0},
        {"3,", 3.0},
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1e-400", 0.0},
        {"123456789012", 123456789012.0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const auto t = Tokens(dir, c.text);
        ASSERT_GE(t.size(), 2u) << c.text;
        EXPECT_EQ(t[0].kind, Number) << c.text;
        EXPECT_EQ(t[0].value, c.value) << c.text;
        EXPECT_EQ(t[1].kind, EndOfInput) << c.text;
    }
}

TEST(Lexer, StringsKeepOnlyNameCharacters)
{
    TempDir dir;
    const auto t = Tokens(dir, "\"Steel Plate, 2\" \"a-b_c.TXT\" \"$x;y%\"");
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].kind, String);
    EXPECT_EQ(t[0].text, "steelplate2");
    EXPECT_EQ(t[1].text, "a-b_c.txt");
    EXPECT_EQ(t[2].text, "xy");
}

TEST(Lexer, LexicalErrors)
{
    struct Case {
        const char* text;
        int code;
    };
    const Case cases[] = {
        {"#", 105},
        {"- #", 105},
        {"- x", 107},
        {"abc#", 106},
        {"\"a/b.txt\"", 106},
        {"\"a:b\"", 106},
        {"5abc", 107},
        {"1e ", 107},
        {"1.2.3", 107},
        {"- -5", 107},
        {"1e", 108},
        {"1e+", 108},
        {"\"abc", 108},
        {".", 108},
        {"-\n5", 109},
        {"\"abc\nd\"", 109},
        {"1e\n", 109},
        {"include 5", 110},
        {"include\n\"\"", 110},
        {"ok \x80", 105},
        {"a(", 106},
    };
    TempDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(ScanError(dir, c.text), c.code) << c.text;
    }
}

TEST(Lexer, LastTokenWithoutLineEndAndTrailingComment)
{
    TempDir dir;
    for (const char* text : {"end", "12", "end ; comment without line end", "end\n% only a comment"}) {
        const auto t = Tokens(dir, text);
        ASSERT_EQ(t.size(), 2u) << text;
        EXPECT_EQ(t[1].kind, EndOfInput) << text;
    }
}

TEST(Lexer, NulByteEndsTheText)
{
    TempDir dir;
    const auto t = Tokens(dir, std::string("alpha\0beta", 10));
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].text, "alpha");
    EXPECT_EQ(t[1].kind, EndOfInput);
}

TEST(Lexer, PositionsAreTheSameForLfAndCrLf)
{
    TempDir dir;
    const std::string lf = "analysis\n\tcellsize = 0.5\n\n\ttimestep 1 ; note\nend\n";
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const auto a = Tokens(dir, lf);
    const auto b = Tokens(dir, crlf);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].line, b[i].line) << i;
        EXPECT_EQ(a[i].column, b[i].column) << i;
    }
    // analysis, cellsize, =, 0.5, timestep, 1, end
    EXPECT_EQ(a[1].line, 2);
    EXPECT_EQ(a[1].column, 2);
    EXPECT_EQ(a[4].line, 4);
    EXPECT_EQ(a[6].line, 5);
    EXPECT_EQ(a[6].column, 1);
}

TEST(Lexer, TokenPositionFollowsControlBytesNotSpaces)
{
    // Spaces between tokens do not move the recorded start; tabs and line ends do.
    TempDir dir;
    const auto t = Tokens(dir, "a   b\t\tc\n   d");
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].column, 1);
    EXPECT_EQ(t[1].column, 3);  // the blank that ended a is consumed with it
    EXPECT_EQ(t[2].column, 8);
    EXPECT_EQ(t[3].line, 2);
    EXPECT_EQ(t[3].column, 1);
}

TEST(Lexer, IncludeContinuesTheTokenStreamAndReturns)
{
    TempDir dir;
    dir.Write("part.txt", "= 0.5\n");
    const auto t = Tokens(dir, "cellsize include \"part.txt\" timestep");
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].text, "cellsize");
    EXPECT_EQ(t[1].kind, Equals);
    EXPECT_EQ(t[2].value, 0.5);
    EXPECT_EQ(t[3].text, "timestep");
    EXPECT_EQ(t[4].kind, EndOfInput);
}

TEST(Lexer, IncludedNamesAreRelativeToTheMainFile)
{
    TempDir dir;
    std::filesystem::create_directories(dir.dir / "sub");
    dir.Write("sub/inner.txt", "found");
    dir.Write("outer.txt", "x");  // beside, not in, the main file's directory
    Lexer lexer;
    lexer.BaseDirectory = (dir.dir / "sub").string() + "/";
    lexer.PushFile(dir.Write("sub/main.txt", "include \"inner.txt\" include \"outer.txt\""));
    Token t;
    lexer.NextToken(t);
    EXPECT_EQ(t.text, "found");
    EXPECT_EQ(lexer.CurrentFileName(), "inner.txt");
    try {
        lexer.NextToken(t);
        FAIL() << "outer.txt opened";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 103);
        EXPECT_EQ(std::string(e.what()), "Unable to open '" + (dir.dir / "sub").string() + "/outer.txt' input file.");
    }
}

TEST(Lexer, OneCharacterNamesAreRelativeToTheMainFileToo)
{
    TempDir dir;
    dir.Write("a", "inside");
    const auto t = Tokens(dir, "include \"a\"");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].text, "inside");
}

TEST(Lexer, RepeatedIncludeIsRecursive)
{
    TempDir dir;
    dir.Write("a.txt", "1");
    EXPECT_EQ(ScanError(dir, "include \"a.txt\" include \"a.txt\""), 111);
    EXPECT_EQ(ScanError(dir, "include \"in.txt\""), 111);
    EXPECT_EQ(ScanError(dir, "include \"A.TXT\""), 0);
    EXPECT_EQ(ScanError(dir, "include \"missing.txt\""), 103);
}

TEST(Lexer, ReadNaturalStopsAtAnythingButDigits)
{
    TempDir dir;
    Lexer lexer;
    lexer.BaseDirectory = dir.dir.string() + "/";
    lexer.PushFile(dir.Write("n.txt", "data 12, 7\r\n\t99999999999 3 -4 end"));
    Token t;
    lexer.NextToken(t);
    EXPECT_EQ(t.text, "data");
    int32_t v = -1;
    ASSERT_TRUE(lexer.ReadNatural(v));
    EXPECT_EQ(v, 12);
    ASSERT_TRUE(lexer.ReadNatural(v));
    EXPECT_EQ(v, 7);
    ASSERT_TRUE(lexer.ReadNatural(v));
    EXPECT_EQ(v, INT32_MAX);  // beyond 32 bits: stuck at the maximum
    ASSERT_TRUE(lexer.ReadNatural(v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(lexer.ReadNatural(v));
    lexer.NextToken(t);
    EXPECT_EQ(t.kind, Number);
    EXPECT_EQ(t.value, -4.0);
    EXPECT_EQ(lexer.TokenLine(), 2);
    EXPECT_FALSE(lexer.ReadNatural(v));
    lexer.NextToken(t);
    EXPECT_EQ(t.text, "end");
    EXPECT_FALSE(lexer.ReadNatural(v));
    lexer.NextToken(t);
    EXPECT_EQ(t.kind, EndOfInput);
}

TEST(Lexer, ReadNaturalPushesBackTheLineFeedAfterANumber)
{
    TempDir dir;
    Lexer lexer;
    lexer.BaseDirectory = dir.dir.string() + "/";
    lexer.PushFile(dir.Write("n.txt", "5\nend"));
    int32_t v = 0;
    ASSERT_TRUE(lexer.ReadNatural(v));
    Token t;
    lexer.NextToken(t);
    EXPECT_EQ(t.text, "end");
    EXPECT_EQ(lexer.TokenLine(), 2);
    EXPECT_EQ(lexer.TokenColumn(), 1);
}

TEST(Lexer, CurrentFileNameIsEmptyBeforeTheFirstScan)
{
    TempDir dir;
    Lexer lexer;
    EXPECT_EQ(lexer.CurrentFileName(), "");
    lexer.BaseDirectory = dir.dir.string() + "/";
    lexer.PushFile(dir.Write("Main.Txt", "x"));
    EXPECT_EQ(lexer.CurrentFileName(), "");
    Token t;
    lexer.NextToken(t);
    EXPECT_EQ(lexer.CurrentFileName(), "Main.Txt");
    lexer.CloseAll();
}

// A token cut at the kept length would be read as another one (two million digits of 0.000...1 as
// 0): it is an error. A comment may run on; its text is not kept.
TEST(Lexer, OverlongTokensAreAnErrorAndOverlongCommentsAreNot)
{
    TempDir dir;
    const std::string word(Lexer::MaxTokenText + 1000, 'k');
    EXPECT_EQ(ScanError(dir, word + " next"), 185);
    EXPECT_EQ(ScanError(dir, "x 0." + std::string(2 * Lexer::MaxTokenText, '0') + "1"), 185);
    EXPECT_EQ(ScanError(dir, "\"" + word + "\""), 185);
    EXPECT_EQ(ScanError(dir, std::string(Lexer::MaxTokenText, 'k')), 0);
    const auto t = Tokens(dir, "% " + word + "\nnext");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].text, "next");
    try {
        Tokens(dir, "x\n  " + word);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Token longer than 1048576 characters.");
    }
}

TEST(Lexer, ByteOrderMarkBeforeTheTextIsSkipped)
{
    TempDir dir;
    const std::string bom = "\xEF\xBB\xBF";
    dir.Write("part.txt", bom + "timestep\n");
    dir.Write("empty.txt", bom);
    const auto t = Tokens(dir, bom + "cellsize include \"part.txt\" include \"empty.txt\" 5");
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].text, "cellsize");
    EXPECT_EQ(t[0].line, 1);
    EXPECT_EQ(t[0].column, 1);  // columns count from the first character after the mark
    EXPECT_EQ(t[1].text, "timestep");
    EXPECT_EQ(t[1].column, 1);
    EXPECT_EQ(t[2].value, 5.0);
    EXPECT_EQ(t[3].kind, EndOfInput);
    // Anywhere but at the very start the bytes are what they always were.
    EXPECT_EQ(ScanError(dir, "a " + bom), 105);
    EXPECT_EQ(ScanError(dir, "\xEF\xBB" + std::string("x")), 105);
}

// The same file reached under another name is still a repeated include.
TEST(Lexer, RepeatedIncludeUnderAnotherName)
{
    TempDir dir;
    dir.Write("a.txt", "1");
    std::filesystem::create_symlink("a.txt", dir.dir / "alias.txt");
    std::filesystem::create_hard_link(dir.dir / "a.txt", dir.dir / "twin.txt");
    EXPECT_EQ(ScanError(dir, "include \"a.txt\" include \"alias.txt\""), 111);
    EXPECT_EQ(ScanError(dir, "include \"twin.txt\" include \"a.txt\""), 111);
    EXPECT_EQ(ScanError(dir, "include \"alias.txt\""), 0);
}

// Every include error, also of an empty name or a directory, points at the include itself.
TEST(Lexer, IncludeOfNothingOrADirectoryReportsTheInclude)
{
    TempDir dir;
    std::filesystem::create_directories(dir.dir / "sub.d");
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"ANALYSIS\ninclude \"\"", At("main.txt", 2, 9, "Include filename missing")},
        {"ANALYSIS\ninclude \" , \"", At("main.txt", 2, 9, "Include filename missing")},
        {"ANALYSIS\ninclude \"sub.d\"", At("main.txt", 2, 9, "Unable to open '" + dir.Path("sub.d") + "' input file.")},
        {"ANALYSIS\ninclude \".\"",
         At("main.txt", 2, 9, "Unable to open '" + (dir.dir / ".").string() + "' input file.")},
    };
    for (const auto& c : cases) {
        Model model;
        const ReadResult r = ReadInto(model, dir.Write("main.txt", c.text));
        EXPECT_EQ(r.message, c.message) << c.text;
    }
    // The main file itself a directory: nothing was read, so no position either.
    Model model;
    const ReadResult r = ReadInto(model, dir.Path("sub.d"));
    EXPECT_EQ(r.code, 103);
    EXPECT_EQ(r.message, "Unable to open '" + dir.Path("sub.d") + "' input file.");
}

// An include chain deeper than any model needs ends with a clear message at the include that
// goes one level too deep, long before file handles or memory run out.
TEST(Lexer, IncludeDepthIsBounded)
{
    TempDir dir;
    const int levels = 2 * Lexer::MaxIncludeDepth;
    for (int i = 0; i < levels; ++i)
        dir.Write("level" + std::to_string(i) + ".txt", "include \"level" + std::to_string(i + 1) + ".txt\"\n");
    dir.Write("level" + std::to_string(levels) + ".txt", "");
    Model model;
    const ReadResult r = ReadInto(model, dir.Write("main.txt", "include \"level0.txt\""));
    // The main file is level 0 of the nesting, level<k>.txt is level k + 1.
    const std::string last = "level" + std::to_string(Lexer::MaxIncludeDepth - 1) + ".txt";
    EXPECT_EQ(r.code, 184);
    EXPECT_EQ(r.message,
              At(last, 1, 9,
                 "Include files nested too deeply (more than " + std::to_string(Lexer::MaxIncludeDepth) + " levels)."));
}
