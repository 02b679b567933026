// The incremental update: finding the file's last cross-reference section, and writing new
// objects, a section of the same kind and a trailer after the file's own bytes.
#include "IncrementalUpdate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace folvex {

namespace {

// Builds the text to append to a PDF so that objects are added or replaced without touching the
// existing bytes. The constructor follows the last startxref to its section and keeps that
// section's kind, offset, size and carried trailer entries. put() and setTrailerEntry() then only
// collect changes, and bytes() serializes them through objectText(), noting each object's offset
// for the new cross-reference section. The parsing rests on a small Lexer, which the dictionary
// helpers and encryptStrings share, so strings and nesting are treated alike in all of them.
bool isWhite(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// strchr also matches the terminating NUL of its search string, so NUL has to be ruled out;
// isWhite counts it as white space.
bool isDelimiter(char c)
{
    return std::strchr("()<>[]{}/%", c) != nullptr && c != '\0';
}

enum class Tok { End, Name, Literal, Hex, DictOpen, DictClose, ArrayOpen, ArrayClose, Word };

// A half-open range [begin, end) into the lexed text, with the delimiters of a string or the slash
// of a name included. At the end of input, kind stays End and the range is empty.
struct Token {
    Tok kind = Tok::End;
    size_t begin = 0, end = 0;
};

// A lexer over PDF text from a start position; strings, comments and nesting of parentheses
// are handled so that a ">>" inside a string does not end a dictionary.
class Lexer {
public:
    Lexer(const char* data, size_t length, size_t at) : m_p(data), m_n(length), m_at(at) {}

    // Skips white space and comments, then takes one token by its first characters. The double
    // brackets are tested before the single "<", or "<<" would be read as a hex string. Each pass
    // over remaining input moves m_at forward by at least one character, so callers that loop
    // until End do finish. A string left open runs to the end of the input and is still returned
    // as a string.
    Token next()
    {
        for (;;) {
            while (m_at < m_n && isWhite(m_p[m_at]))
                ++m_at;
            if (m_at < m_n && m_p[m_at] == '%') {
                while (m_at < m_n && m_p[m_at] != '\n' && m_p[m_at] != '\r')
                    ++m_at;
                continue;
            }
            break;
        }
        Token t;
        t.begin = m_at;
        if (m_at >= m_n)
            return t;
        const char c = m_p[m_at];
        if (c == '(') {
            int depth = 0;
            while (m_at < m_n) {
                const char ch = m_p[m_at++];
                // The character after a backslash is stepped over unseen, so in "(a\)b)" the
                // escaped parenthesis does not lower the depth and the token ends at the last one.
                if (ch == '\\') {
                    if (m_at < m_n)
                        ++m_at;
                } else if (ch == '(') {
                    ++depth;
                } else if (ch == ')' && --depth == 0) {
                    break;
                }
            }
            t.kind = Tok::Literal;
        } else if (c == '<' && m_at + 1 < m_n && m_p[m_at + 1] == '<') {
            m_at += 2;
            t.kind = Tok::DictOpen;
        } else if (c == '>' && m_at + 1 < m_n && m_p[m_at + 1] == '>') {
            m_at += 2;
            t.kind = Tok::DictClose;
        } else if (c == '<') {
            while (m_at < m_n && m_p[m_at] != '>')
                ++m_at;
            if (m_at < m_n)
                ++m_at;
            t.kind = Tok::Hex;
        } else if (c == '[' || c == ']') {
            ++m_at;
            t.kind = c == '[' ? Tok::ArrayOpen : Tok::ArrayClose;
        } else if (c == '/') {
            ++m_at;
            while (m_at < m_n && !isWhite(m_p[m_at]) && !isDelimiter(m_p[m_at]))
                ++m_at;
            t.kind = Tok::Name;
        } else {
            while (m_at < m_n && !isWhite(m_p[m_at]) && !isDelimiter(m_p[m_at]))
                ++m_at;
            if (m_at == t.begin)
                ++m_at;  // a stray delimiter such as ")" or "{": one character
            t.kind = Tok::Word;
        }
        t.end = m_at;
        return t;
    }

private:
    const char* m_p;
    size_t m_n;
    size_t m_at;
};

bool opens(Tok k)
{
    return k == Tok::DictOpen || k == Tok::ArrayOpen;
}

bool closes(Tok k)
{
    return k == Tok::DictClose || k == Tok::ArrayClose;
}

// The end of the dictionary that starts at "<<" at position at; npos when it does not close.
size_t dictionaryEnd(const char* data, size_t length, size_t at)
{
    // One depth counter serves dictionaries and arrays. For "<< /A [1 2] >>" it goes 1, 2, 1, 0,
    // and the end of the last token is returned. If the first token opens nothing, the depth is
    // still 0 after it and the search gives up at once.
    Lexer lex(data, length, at);
    int depth = 0;
    for (Token t = lex.next(); t.kind != Tok::End; t = lex.next()) {
        if (opens(t.kind))
            ++depth;
        else if (closes(t.kind) && --depth == 0)
            return t.end;
        if (depth <= 0)
            return std::string::npos;
    }
    return std::string::npos;
}

// The top-level entries of a dictionary's text, as key (without slash) and value text.
std::vector<std::pair<std::string, std::string>> dictionaryEntries(const std::string& dict)
{
    // Tokenizing everything first allows the look-ahead that tells a reference from a plain
    // number. Text that does not start with "<<" gives no entries.
    std::vector<Token> tokens;
    Lexer lex(dict.data(), dict.size(), 0);
    for (Token t = lex.next(); t.kind != Tok::End; t = lex.next())
        tokens.push_back(t);
    std::vector<std::pair<std::string, std::string>> entries;
    if (tokens.empty() || tokens[0].kind != Tok::DictOpen)
        return entries;
    size_t i = 1;
    auto text = [&](size_t b, size_t e) { return dict.substr(tokens[b].begin, tokens[e].end - tokens[b].begin); };
    while (i < tokens.size() && tokens[i].kind != Tok::DictClose) {
        if (tokens[i].kind != Tok::Name) {
            ++i;
            continue;
        }
        // The token's range starts at the slash, so the key begins one character later.
        const std::string key = dict.substr(tokens[i].begin + 1, tokens[i].end - tokens[i].begin - 1);
        ++i;
        if (i >= tokens.size() || tokens[i].kind == Tok::DictClose)
            break;
        size_t last = i;
        // A nested dictionary or array is one value: last moves on to the bracket that balances
        // the opening one. If there is none, the entry is dropped and the scan ends.
        if (opens(tokens[i].kind)) {
            int depth = 0;
            for (; last < tokens.size(); ++last) {
                if (opens(tokens[last].kind))
                    ++depth;
                else if (closes(tokens[last].kind) && --depth == 0)
                    break;
            }
            if (last >= tokens.size())
                break;
        } else if (i + 2 < tokens.size() && tokens[i].kind == Tok::Word && tokens[i + 1].kind == Tok::Word &&
                   tokens[i + 2].kind == Tok::Word &&
                   dict.compare(tokens[i + 2].begin, tokens[i + 2].end - tokens[i + 2].begin, "R") == 0) {
            last = i + 2;
        }
        entries.emplace_back(key, text(i, last));
        i = last + 1;
    }
    return entries;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes a string token stands for.
std::string stringBytes(const char* p, size_t n, Tok kind)
{
    std::string out;
    // The loop starts behind "<" and skips whatever is not a hex digit, the closing ">" included.
    // A last digit without a partner counts as the high half: <4A5> gives the bytes 4A and 50.
    if (kind == Tok::Hex) {
        int high = -1;
        for (size_t i = 1; i < n; ++i) {
            const int d = hexDigit(p[i]);
            if (d < 0)
                continue;
            if (high < 0) {
                high = d;
            } else {
                out += static_cast<char>(high * 16 + d);
                high = -1;
            }
        }
        if (high >= 0)
            out += static_cast<char>(high * 16);
        return out;
    }
    // Literal: drop the outer parentheses, undo the escapes, normalise line ends.
    const size_t end = (n >= 2 && p[n - 1] == ')') ? n - 1 : n;
    for (size_t i = 1; i < end; ++i) {
        char c = p[i];
        // A bare CR and a CR LF pair both become a single LF, so the pair must be consumed
        // together.
        if (c == '\r') {
            out += '\n';
            if (i + 1 < end && p[i + 1] == '\n')
                ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= end) {
            out += c;
            continue;
        }
        c = p[++i];
        switch (c) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            // A backslash before a line end continues the string on the next line: neither the
            // backslash nor the line end reaches the result.
            case '\r':
                if (i + 1 < end && p[i + 1] == '\n')
                    ++i;
                break;
            case '\n': break;
            default:
                // Up to three octal digits form one byte, so \101 gives 65. Three digits can
                // exceed a byte, and the mask keeps the low eight bits: \501 is 321 and also gives
                // 65.
                if (c >= '0' && c <= '7') {
                    int v = c - '0';
                    for (int k = 0; k < 2 && i + 1 < end && p[i + 1] >= '0' && p[i + 1] <= '7'; ++k)
                        v = v * 8 + (p[++i] - '0');
                    out += static_cast<char>(v & 0xFF);
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Hex form is used because encrypted bytes may hold parentheses, backslashes or line ends, which a
// literal string would have to escape. The loop variable is unsigned so that bytes from 0x80 up
// give valid indexes into digits.
std::string hexString(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// Reads an unsigned decimal number and leaves at behind its digits, so repeated calls read
// successive numbers. The result is -1 when no digit is found or there are more than 18; 18 digits
// still fit a long long. The digits are copied to a string because the buffer need not end in NUL.
long long parseNumber(const char* p, size_t n, size_t& at)
{
    while (at < n && isWhite(p[at]))
        ++at;
    const size_t start = at;
    while (at < n && p[at] >= '0' && p[at] <= '9')
        ++at;
    if (at == start || at - start > 18)
        return -1;
    return std::strtoll(std::string(p + start, at - start).c_str(), nullptr, 10);
}

bool startsWith(const char* p, size_t n, size_t at, const char* word)
{
    const size_t w = std::strlen(word);
    return at + w <= n && std::memcmp(p + at, word, w) == 0;
}

// Root has to stay first: the constructor checks the front of m_trailer to learn whether it was
// found.
const char* const kCarried[] = {"Root", "Info", "ID", "Encrypt"};

// The trailer of the cross-reference section at offset: the dictionary after "trailer" for a
// table, the stream's own dictionary for a cross-reference stream.
std::string sectionTrailer(const char* data, size_t length, size_t offset, bool& stream)
{
    size_t p = offset;
    while (p < length && isWhite(data[p]))
        ++p;
    if (startsWith(data, length, p, "xref")) {
        stream = false;
        // A table: its trailer follows the last subsection.
        const std::string_view rest(data + p, length - p);
        // The table's entries are not parsed; the search goes straight to the keyword, and 7 is
        // its length.
        const size_t found = rest.find("trailer");
        if (found == std::string_view::npos)
            throw std::runtime_error("no trailer");
        size_t d = p + found + 7;
        while (d < length && isWhite(data[d]))
            ++d;
        const size_t end = startsWith(data, length, d, "<<") ? dictionaryEnd(data, length, d) : std::string::npos;
        if (end == std::string::npos)
            throw std::runtime_error("broken trailer");
        return std::string(data + d, end - d);
    }
    // A cross-reference stream: "n g obj << ... >> stream".
    stream = true;
    size_t q = p;
    // The two calls share q and run in order: for "12 0 obj" the first takes 12, the second 0, and
    // q then stands before "obj".
    if (parseNumber(data, length, q) < 0 || parseNumber(data, length, q) < 0)
        throw std::runtime_error("startxref points at no section");
    while (q < length && isWhite(data[q]))
        ++q;
    if (!startsWith(data, length, q, "obj"))
        throw std::runtime_error("startxref points at no section");
    q += 3;
    while (q < length && isWhite(data[q]))
        ++q;
    const size_t end = startsWith(data, length, q, "<<") ? dictionaryEnd(data, length, q) : std::string::npos;
    if (end == std::string::npos)
        throw std::runtime_error("broken cross-reference stream");
    std::string dict(data + q, end - q);
    // An offset may land on an ordinary object whose dictionary parses well; the type tells it
    // from a cross-reference stream.
    if (dictionaryValue(dict, "Type") != "/XRef")
        throw std::runtime_error("startxref points at no section");
    return dict;
}

}  // namespace

std::string dictionaryValue(const std::string& dictionary, const std::string& key)
{
    // When a key occurs twice, the first entry wins. Nested dictionaries are not searched, as
    // their text is part of one value.
    for (const auto& entry : dictionaryEntries(dictionary))
        if (entry.first == key)
            return entry.second;
    return std::string();
}

std::string encryptStrings(const std::string& text, const std::function<std::string(const std::string&)>& encrypt,
                           bool plainContents)
{
    std::string out;
    Lexer lex(text.data(), text.size(), 0);
    // Input up to copied is already in out. Text between strings is copied verbatim, and a string
    // left as it is needs no step of its own: copied stays put and the next append includes it.
    size_t copied = 0;
    int depth = 0;
    bool afterContentsKey = false;
    for (Token t = lex.next(); t.kind != Tok::End; t = lex.next()) {
        // Taken before this token changes the depth, so it is true for the direct keys and values
        // of the outermost dictionary. A /Contents deeper down does not count, and its string is
        // encrypted.
        const bool keyPosition = depth == 1;
        if (opens(t.kind))
            ++depth;
        else if (closes(t.kind))
            --depth;
        if (t.kind == Tok::Literal || t.kind == Tok::Hex) {
            if (!(plainContents && afterContentsKey && keyPosition)) {
                out.append(text, copied, t.begin - copied);
                out += hexString(encrypt(stringBytes(text.data() + t.begin, t.end - t.begin, t.kind)));
                copied = t.end;
            }
        }
        // Holds for one token only, so just a string that directly follows the key is left plain.
        afterContentsKey = keyPosition && t.kind == Tok::Name &&
                           text.compare(t.begin, t.end - t.begin, "/Contents") == 0;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

IncrementalUpdate::IncrementalUpdate(const char* data, size_t length) : m_length(length)
{
    if (!data || length == 0)
        throw std::runtime_error("empty file");
    // bytes() needs this to decide whether a line break must come before the first object.
    m_endsWithNewline = data[length - 1] == '\n' || data[length - 1] == '\r';
    // The last startxref (usually in the last bytes, but trailing junk is tolerated).
    const std::string_view whole(data, length);
    // An updated file has one startxref per section, and the last belongs to the newest; 9 is the
    // length of the keyword.
    const size_t mark = whole.rfind("startxref");
    if (mark == std::string_view::npos)
        throw std::runtime_error("no startxref");
    size_t at = mark + 9;
    const long long offset = parseNumber(data, length, at);
    if (offset < 0 || static_cast<unsigned long long>(offset) >= length)
        throw std::runtime_error("startxref outside the file");
    m_prev = offset;

    bool stream = false;
    const std::string trailer = sectionTrailer(data, length, static_cast<size_t>(offset), stream);
    m_xrefStream = stream;
    const std::string size = dictionaryValue(trailer, "Size");
    size_t s = 0;
    const long long n = parseNumber(size.data(), size.size(), s);
    // The number becomes the first free object number, so without a usable value new objects could
    // collide with existing ones.
    if (n <= 0 || n > 0x7FFFFFFF)
        throw std::runtime_error("trailer without /Size");
    m_size = static_cast<unsigned>(n);
    // Every trailer should repeat the entries of the one before; writers that dropped some
    // are common, so what the last trailer lacks is looked up along its /Prev chain.
    std::string current = trailer;
    // Offsets already read for the current key. They stop a /Prev chain that loops back on itself,
    // and the size test limits the walk to 64 earlier sections.
    std::vector<long long> visited{offset};
    for (const char* key : kCarried) {
        std::string v = dictionaryValue(current, key);
        while (v.empty()) {
            const std::string prev = dictionaryValue(current, "Prev");
            size_t q = 0;
            const long long at = parseNumber(prev.data(), prev.size(), q);
            if (at < 0 || static_cast<unsigned long long>(at) >= length || visited.size() > 64 ||
                std::find(visited.begin(), visited.end(), at) != visited.end())
                break;
            visited.push_back(at);
            bool ignored = false;
            try {
                current = sectionTrailer(data, length, static_cast<size_t>(at), ignored);
            } catch (const std::runtime_error&) {
                // An earlier section that cannot be read ends the search for this key but does not
                // reject the file; only a missing Root does that, below.
                break;
            }
            v = dictionaryValue(current, key);
        }
        // Each key starts again from the last trailer, so a newer value is found before an older
        // one.
        current = trailer;
        visited.assign(1, offset);
        if (!v.empty())
            m_trailer.emplace_back(key, v);
    }
    if (m_trailer.empty() || m_trailer.front().first != "Root")
        throw std::runtime_error("trailer without /Root");
}

// Replaces the whole entry for that number, its generation and flags included. Nothing is
// serialized or encrypted until bytes() runs.
void IncrementalUpdate::put(UpdateObject object)
{
    const unsigned number = object.number;
    m_objects[number] = std::move(object);
}

// A replaced entry keeps its place in the list. Size and Prev are composed by bytes() and must not
// be set here, or they would be written twice.
void IncrementalUpdate::setTrailerEntry(const std::string& key, const std::string& value)
{
    for (auto& entry : m_trailer) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_trailer.emplace_back(key, value);
}

// The map is sorted, so its last key is the highest number put so far: with m_size 10 and object
// 12 put, the result is 13. The number is not reserved, and a second call before put() returns it
// again.
unsigned IncrementalUpdate::nextObjectNumber() const
{
    unsigned next = m_size;
    if (!m_objects.empty())
        next = std::max(next, m_objects.rbegin()->first + 1);
    return next;
}

std::string IncrementalUpdate::objectText(const UpdateObject& o) const
{
    std::string value = o.value;
    std::string data = o.streamData;
    // Encryption comes before the length is taken, since /Length has to count the bytes as stored
    // and a cipher may change their number.
    if (m_encrypt) {
        value = encryptStrings(
            value, [&](const std::string& plain) { return m_encrypt(o.number, o.generation, plain); },
            o.plainContents);
        if (o.isStream)
            data = m_encrypt(o.number, o.generation, data);
    }
    std::string out = std::to_string(o.number) + " " + std::to_string(o.generation) + " obj\n";
    if (o.isStream) {
        // The last ">>" closes the stream's own dictionary; earlier ones may belong to nested
        // dictionaries. Twelve stored bytes turn "<< /Filter /X >>" into one that ends in "/Length
        // 12 >>".
        const size_t close = value.rfind(">>");
        if (close == std::string::npos)
            throw std::runtime_error("stream without a dictionary");
        value.insert(close, " /Length " + std::to_string(data.size()) + " ");
        out += value + "\nstream\n" + data + "\nendstream";
    } else {
        out += value;
    }
    return out + "\nendobj\n";
}

// Starts afresh at each call and leaves the collected objects alone, so a second call describes
// the same update and does not add to the first.
std::string IncrementalUpdate::bytes() const
{
    m_offsets.clear();
    // The added line break counts in the offsets: after an original of 1000 bytes without a final
    // line end, the first object starts at 1001.
    std::string out = m_endsWithNewline ? std::string() : std::string("\n");
    const long long base = static_cast<long long>(m_length);
    for (const auto& entry : m_objects) {
        m_offsets[entry.first] = base + static_cast<long long>(out.size());
        out += objectText(entry.second);
    }
    const long long sectionOffset = base + static_cast<long long>(out.size());

    // Runs of consecutive object numbers.
    std::vector<std::pair<unsigned, unsigned>> runs;  // first, count
    std::map<unsigned, long long> entries = m_offsets;
    unsigned size = nextObjectNumber();
    unsigned xrefNumber = 0;
    // A cross-reference stream is an object too, so it takes the next free number and lists
    // itself. With m_size 10 and objects 4, 10 and 11 put, it becomes 12 and /Size becomes 13.
    if (m_xrefStream) {
        xrefNumber = size;
        entries[xrefNumber] = sectionOffset;
        size = xrefNumber + 1;
    }
    // The map yields ascending numbers, so comparing with the end of the last run is enough: 4,
    // 10, 11, 12 become the runs (4, 1) and (10, 3).
    for (const auto& e : entries) {
        if (!runs.empty() && runs.back().first + runs.back().second == e.first)
            ++runs.back().second;
        else
            runs.emplace_back(e.first, 1u);
    }
    // The cross-reference stream is not in m_objects and gets generation 0.
    auto generation = [&](unsigned number) -> unsigned {
        auto it = m_objects.find(number);
        return it == m_objects.end() ? 0u : it->second.generation;
    };
    std::string carried;
    for (const auto& entry : m_trailer)
        carried += " /" + entry.first + " " + entry.second;
    const std::string common = "/Size " + std::to_string(size) + " /Prev " + std::to_string(m_prev) + carried;

    if (!m_xrefStream) {
        out += "xref\n";
        for (const auto& run : runs) {
            out += std::to_string(run.first) + " " + std::to_string(run.second) + "\n";
            for (unsigned k = 0; k < run.second; ++k) {
                char line[32];
                // An entry has a fixed 20 bytes, since readers compute its position: ten digits, a
                // space, five digits, a space, "n" and the two-byte line end. The mask keeps the
                // generation within five digits.
                std::snprintf(line, sizeof line, "%010lld %05u n\r\n", entries[run.first + k],
                              generation(run.first + k) & 0xFFFF);
                out += line;
            }
        }
        out += "trailer\n<< " + common + " >>\n";
    } else {
        // The section follows the objects, so its offset is the largest one listed, and a width
        // that holds it holds the others.
        const int width = sectionOffset > 0xFFFFFFFFLL ? 8 : 4;
        std::string data;
        std::string index;
        for (const auto& run : runs) {
            index += (index.empty() ? "" : " ") + std::to_string(run.first) + " " + std::to_string(run.second);
            for (unsigned k = 0; k < run.second; ++k) {
                const long long off = entries[run.first + k];
                const unsigned gen = generation(run.first + k);
                // Each row is a type byte 1 for an object stored at an offset, then the offset and
                // a two-byte generation, high byte first. With width 4, offset 1001 is written as
                // 00 00 03 E9 and a row takes 7 bytes, matching the /W array below.
                data += '\x01';
                for (int b = width - 1; b >= 0; --b)
                    data += static_cast<char>((off >> (8 * b)) & 0xFF);
                data += static_cast<char>((gen >> 8) & 0xFF);
                data += static_cast<char>(gen & 0xFF);
            }
        }
        // The cross-reference stream itself is never encrypted.
        out += std::to_string(xrefNumber) + " 0 obj\n<< /Type /XRef " + common + " /Index [" + index +
               "] /W [1 " + std::to_string(width) + " 2] /Length " + std::to_string(data.size()) +
               " >>\nstream\n" + data + "\nendstream\nendobj\n";
    }
    // Points at the new section, whose /Prev leads to the former last one, so readers that start
    // from the end of the file meet the new objects first.
    out += "startxref\n" + std::to_string(sectionOffset) + "\n%%EOF\n";
    return out;
}

}  // namespace folvex
