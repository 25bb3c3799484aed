#include "cuZEMRA3DReader/Reader/Lexer.h"

#include <array>
#include <charconv>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <locale.h>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"

namespace {

enum ByteClass : uint8_t {
    Invalid = 0,
    End = 1,
    Blank = 2,
    CommentMark = 3,
    LineEnd = 4,
    ExponentLetter = 5,
    Letter = 6,
    Digit = 7,
    Point = 8,
    Sign = 9,
    EqualsSign = 10,
    Quote = 11,
};

constexpr std::array<uint8_t, 256> MakeByteClasses()
{
    std::array<uint8_t, 256> c{};  // everything not named below is invalid
    c[0] = End;
    c['\t'] = c[' '] = c[','] = Blank;
    c['$'] = c['%'] = c[';'] = CommentMark;
    c['\n'] = c['\r'] = LineEnd;
    for (int b = 'a'; b <= 'z'; ++b)
        c[b] = c[b - 'a' + 'A'] = Letter;
    c['_'] = Letter;
    c['e'] = c['E'] = ExponentLetter;
    for (int b = '0'; b <= '9'; ++b)
        c[b] = Digit;
    c['.'] = Point;
    c['+'] = c['-'] = Sign;
    c['='] = EqualsSign;
    c['"'] = Quote;
    return c;
}

constexpr std::array<uint8_t, 256> ByteClasses = MakeByteClasses();

// Below 128: next state, byte consumed. 128 + k: token of kind k, byte consumed. 192 + k: token of
// kind k, byte pushed back. 224 to 228: lexical errors.
constexpr unsigned InComment = 10;  // the state of that name below
constexpr uint8_t Transitions[12][12] = {
    /* Start               */ {224, 129, 0, 10, 0, 1, 1, 2, 8, 11, 131, 9},
    /* InKeyword           */ {225, 196, 132, 132, 132, 1, 1, 1, 196, 196, 196, 196},
    /* IntegerDigits       */ {226, 197, 133, 133, 133, 5, 226, 2, 3, 197, 197, 197},
    /* AfterPoint          */ {226, 197, 133, 133, 133, 5, 226, 4, 226, 197, 197, 197},
    /* FractionDigits      */ {226, 197, 133, 133, 133, 5, 226, 4, 226, 197, 197, 197},
    /* AfterExponentLetter */ {226, 227, 226, 226, 228, 226, 226, 7, 226, 6, 226, 226},
    /* AfterExponentSign   */ {226, 227, 226, 226, 228, 226, 226, 7, 226, 226, 226, 226},
    /* ExponentDigits      */ {226, 197, 133, 133, 133, 226, 226, 7, 226, 197, 197, 197},
    /* LeadingPoint        */ {226, 227, 226, 226, 228, 226, 226, 4, 226, 226, 226, 226},
    /* InString            */ {225, 227, 9, 9, 228, 9, 9, 9, 9, 9, 9, 134},
    /* InComment           */ {10, 129, 10, 10, 130, 10, 10, 10, 10, 10, 10, 10},
    /* AfterSign           */ {224, 226, 11, 226, 228, 226, 226, 2, 8, 226, 226, 226},
};

// Byte classes of the integer fast path.
enum NaturalClass : uint8_t { NaturalOther = 0, NaturalLineFeed = 1, NaturalBlank = 2, NaturalDigit = 3 };

constexpr std::array<uint8_t, 256> MakeNaturalClasses()
{
    std::array<uint8_t, 256> c{};
    c['\n'] = NaturalLineFeed;
    c['\t'] = c['\r'] = c[' '] = c[','] = NaturalBlank;
    for (int b = '0'; b <= '9'; ++b)
        c[b] = NaturalDigit;
    return c;
}

constexpr std::array<uint8_t, 256> NaturalClasses = MakeNaturalClasses();

// C-locale decimal conversion; the grammar guarantees [sign]digits[.digits][e[sign]digits] or
// [sign].digits.
double ConvertNumber(const std::string& text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    const bool negative = first != last && *first == '-';
    if (first != last && (*first == '+' || *first == '-'))
        ++first;
    double value = 0.0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the double range: rounded the way strtod rounds (infinity or zero).
#ifdef _WIN32
        _locale_t c = _create_locale(LC_ALL, "C");
        value = c ? _strtod_l(first, nullptr, c) : std::strtod(first, nullptr);
        if (c)
            _free_locale(c);
#else
        locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        value = c ? strtod_l(first, nullptr, c) : std::strtod(first, nullptr);
        if (c)
            freelocale(c);
#endif
    }
    return negative ? -value : value;
}

int Clamp(int64_t v)
{
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

}  // namespace

Lexer::~Lexer()
{
    CloseAll();
}

uint8_t Lexer::ReadByte()
{
    LexerFile& f = *current;
    f.previousColumn = f.column;
    if (f.next == f.end && !f.Fill()) {
        f.lastWasEnd = true;
        f.lastWasLineFeed = false;
        ++f.column;
        return 0;
    }
    const uint8_t b = f.buffer[f.next++];
    f.lastWasEnd = false;
    f.lastWasLineFeed = b == '\n';
    if (b == '\n') {
        ++f.line;
        f.column = 0;
    } else {
        ++f.column;
    }
    return b;
}

void Lexer::PushBack()
{
    LexerFile& f = *current;
    f.column = f.previousColumn;
    if (f.lastWasLineFeed)
        --f.line;
    if (!f.lastWasEnd)
        --f.next;
}

void Lexer::RecordPosition()
{
    tokenFile = current->index;
    tokenLine = current->line;
    tokenColumn = current->column + 1;
}

void Lexer::ScanToken(Token& token)
{
    token.kind = None;
    token.text.clear();
    token.written.clear();
    if (!current) {
        token.kind = EndOfInput;
        return;
    }
    RecordPosition();
    endedAtPushBack = false;
    unsigned state = 0;
    for (;;) {
        const uint8_t b = ReadByte();
        const uint8_t cls = ByteClasses[b];
        const uint8_t e = Transitions[state][cls];
        if (e < 192) {
            if (cls >= ExponentLetter && b != '"') {
                if (token.text.size() < MaxTokenText) {
                    token.text.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b));
                    // Enough of it for a message.
                    if (token.written.size() < MaxWrittenText)
                        token.written.push_back(static_cast<char>(b));
                } else if (state != InComment)  // a cut number or name would be read as another one
                    ZEMRA_THROW(ReaderMessages::LexTokenTooLong, static_cast<int>(MaxTokenText));
            }
            if (e < 128) {
                state = e;
                if (b < 14)
                    RecordPosition();
                continue;
            }
            token.kind = static_cast<TokenKind>(e - 128);
            break;
        }
        if (e < 224) {
            PushBack();
            endedAtPushBack = true;
            token.kind = static_cast<TokenKind>(e - 192);
            break;
        }
        switch (e) {
        case 224:
            ZEMRA_THROW(ReaderMessages::LexInvalidChar);
        case 225:
            ZEMRA_THROW(ReaderMessages::LexInvalidCharKeyword);
        case 226:
            ZEMRA_THROW(ReaderMessages::LexInvalidCharNumber);
        case 227:
            ZEMRA_THROW(ReaderMessages::LexUnexpectedEOF);
        default:
            ZEMRA_THROW(ReaderMessages::LexUnexpectedEOL);
        }
    }
    if (token.kind == Number)
        token.value = ConvertNumber(token.text);
}

void Lexer::NextToken(Token& token)
{
    for (;;) {
        ScanToken(token);
        if (token.kind == EndOfInput) {
            if (current->parent < 0)
                return;
            current->Close();
            current = files[static_cast<std::size_t>(current->parent)].get();
            continue;
        }
        if (token.kind == Comment)
            continue;
        if (token.kind == Keyword && token.text == "include") {
            ScanToken(token);
            if (token.kind != String || token.text.empty())
                ZEMRA_THROW(ReaderMessages::IncludeFNameMissing);
            PushFile(token.text);
            continue;
        }
        return;
    }
}

char Lexer::TakeSign()
{
    if (!current || !endedAtPushBack)
        return 0;
    endedAtPushBack = false;
    const uint8_t b = ReadByte();
    if (b == '+' || b == '-')
        return char(b);
    PushBack();
    return 0;
}

bool Lexer::ReadNatural(int32_t& out)
{
    LexerFile& f = *current;
    // Blanks and line feeds are skipped block by block with the position kept in locals. The byte
    // that ends a number is looked at, not taken, which is what reading and pushing it back would
    // leave behind.
    for (;;) {
        if (f.next == f.end && !f.Fill())
            return false;
        const uint8_t* buffer = f.buffer.get();
        std::size_t i = f.next;
        const std::size_t end = f.end;
        int64_t line = f.line;
        int64_t column = f.column;
        uint8_t cls = NaturalOther;
        while (i < end && (cls = NaturalClasses[buffer[i]]) != NaturalDigit) {
            if (cls == NaturalOther)
                break;
            if (cls == NaturalLineFeed) {
                ++line;
                column = 0;
            } else {
                ++column;
            }
            ++i;
        }
        f.next = i;
        f.line = line;
        f.column = column;
        if (i < end) {
            if (cls == NaturalOther)
                return false;
            break;
        }
    }
    // Values past the 32-bit range stick at its maximum, so callers' range checks reject them.
    int64_t value = 0;
    for (;;) {
        const uint8_t* buffer = f.buffer.get();
        std::size_t i = f.next;
        const std::size_t end = f.end;
        while (i < end) {
            const unsigned digit = static_cast<unsigned>(buffer[i]) - '0';
            if (digit > 9)
                break;
            value = value * 10 + digit;
            if (value > INT32_MAX)
                value = INT32_MAX;
            ++i;
        }
        f.column += static_cast<int64_t>(i - f.next);
        f.next = i;
        if (i < end || !f.Fill())
            break;
    }
    out = static_cast<int32_t>(value);
    return true;
}

void Lexer::PushFile(const std::string& name)
{
    std::string path = name;
    const bool absolute = (path.size() > 1 && (path.compare(0, 2, "\\\\") == 0 || path.compare(0, 2, "//") == 0))
                          || (path.size() > 1 && path[1] == ':') || (!path.empty() && path[0] == '/');
    if (!absolute)
        path = BaseDirectory + path;

    const int depth = current ? current->depth + 1 : 0;
    if (depth > MaxIncludeDepth)
        ZEMRA_THROW(ReaderMessages::IncludeTooDeep, MaxIncludeDepth);
    // The file is opened before it joins the list, so a failure still points at the include.
    auto file = std::make_unique<LexerFile>(current ? current->index : -1, static_cast<int>(files.size()), path);
    file->Open();
    // The same file under any name (links, `..`, another case on a case-blind file system).
    if (!opened.emplace(file->device, file->inode).second)
        ZEMRA_THROW(ReaderMessages::RecursvieInclude);
    file->depth = depth;
    files.push_back(std::move(file));
    current = files.back().get();
}

std::string Lexer::CurrentFileName() const
{
    if (tokenFile < 0)
        return std::string();
    const std::string& path = files[static_cast<std::size_t>(tokenFile)]->path;
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

int Lexer::TokenLine() const
{
    return Clamp(tokenLine);
}

int Lexer::TokenColumn() const
{
    return Clamp(tokenColumn);
}

void Lexer::CloseAll()
{
    files.clear();
    opened.clear();
    current = nullptr;
}
