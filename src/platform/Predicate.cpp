/*
 * Turns a condition written as text into a tree of nodes, and tests Values against it.
 * Predicate::parse runs the Lexer, which also puts the arguments into the tokens, then the Parser,
 * which builds the nodes by recursive descent and lets a comparison prepare its constant right
 * side once. Evaluation walks down from the root, reads the left and right values of a comparison
 * and tests them; its buffers and regex matchers are kept per thread, so the tree itself stays
 * unchanged. format writes the tree back as text, and Term gives others a view of it.
 */
#include "platform/Predicate.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "platform/KeyValueCoding.h"
#include "platform/Object.h"
#include "platform/TextFolding.h"
#include "platform/Value.h"

namespace trovex::platform {

// Base of the tree's nodes. Nodes are held through pointers to const and shared between
// predicates, so evaluate must not keep state in the node.
struct Predicate::Node {
    virtual ~Node() = default;
    virtual bool evaluate(const Value& object) const = 0;
    virtual void format(std::string& out) const = 0;
    // Tells an enclosing compound to put parentheses round this node when it is written as text.
    virtual bool isCompound() const { return false; }
};

namespace {

// The parsed tree uses the same names its public view answers.
using Modifier = Predicate::Term::Modifier;
using Op = Predicate::Term::Operator;

// Option bits of a comparison, combined in one byte: "[cd]" gives 1 | 2 = 3.
constexpr uint8_t kCaseless = 1;
constexpr uint8_t kDiacriticless = 2;
// fold does not look at this bit. It is kept so that format can write the "n" back and hasOptions
// can report it; in equal() it also turns off the shortcut for identical bytes.
constexpr uint8_t kNormalized = 4;

// Per-thread scratch buffers for folded texts; evaluation never calls back into key-value coding while
// one of them is in use, so nested predicate evaluation (computed keys that filter) cannot clobber them.
struct Scratch {
    // Two text buffers, because a comparison needs both folded sides at once. A second fold into
    // the same buffer would spoil the view got from the first.
    std::string left;
    std::string right;
    std::u32string likeText;
    std::vector<UChar> utf16;
};

// The reference stays good for the life of the thread, but the contents last only until the next
// use of the same buffer.
Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// The result may point into buffer or into text, so both must stay alive and unchanged while the
// view is read.
std::string_view fold(std::string_view text, uint8_t options, std::string& buffer) {
    return TextFolding::prepare(text, options & kCaseless, options & kDiacriticless, buffer);
}

// ---------------------------------------------------------------------------------------------------------
// LIKE patterns: "?" one character, "*" any run, backslash escapes the next character.

constexpr char32_t kLikeOne = 0xFFFFFFFEu;
// Both marks lie above U+10FFFF, the last code point, so no decoded character can be mistaken for
// a wildcard, and an escaped "*" stays an ordinary character in the same string.
constexpr char32_t kLikeRun = 0xFFFFFFFFu;

// Replaces out with the code points of text. ASCII bytes take the short way; the macro handles the
// rest, moves i past what it read and yields U+FFFD for an ill-formed sequence, so decoding does
// not fail.
void decodeUtf8(std::string_view text, std::u32string& out) {
    out.clear();
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        if (s[i] < 0x80) {
            out.push_back(s[i++]);
            continue;
        }
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
}

// Turns a pattern into one token per character or wildcard. The pattern a\*b* becomes the letter
// a, a literal star, the letter b and a run mark. Working on code points lets "?" stand for a
// whole character and not for one byte of it.
std::u32string compileLike(std::string_view pattern) {
    std::u32string decoded;
    decodeUtf8(pattern, decoded);
    std::u32string tokens;
    tokens.reserve(decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        char32_t c = decoded[i];
        if (c == U'\\') {
            // The extra step of i consumes the escaped character, so it is not looked at again as
            // a wildcard.
            if (i + 1 < decoded.size())
                tokens.push_back(decoded[++i]);
            else
                tokens.push_back(U'\\');  // a trailing backslash stands for itself
        } else if (c == U'?') {
            tokens.push_back(kLikeOne);
        } else if (c == U'*') {
            // Neighbouring stars mean the same as one and are merged. An escaped star is stored as
            // "*" and not as the mark, so \** still gives a literal star followed by a run.
            if (tokens.empty() || tokens.back() != kLikeRun) tokens.push_back(kLikeRun);
        } else {
            tokens.push_back(c);
        }
    }
    return tokens;
}

// The UTF-8 text a LIKE pattern stands for when it has no wildcards (then LIKE is plain equality of the
// folded texts), nothing otherwise.
std::optional<std::string> likeLiteral(std::u32string_view tokens) {
    std::string out;
    out.reserve(tokens.size());
    for (char32_t c : tokens) {
        if (c == kLikeOne || c == kLikeRun) return std::nullopt;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char bytes[U8_MAX_LENGTH];
        int32_t length = 0;
        UBool failed = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(bytes), length, U8_MAX_LENGTH, static_cast<UChar32>(c), failed);
        // A token that has no UTF-8 form leaves the pattern without a literal text, and LIKE then
        // compares tokens.
        if (failed) return std::nullopt;
        out.append(bytes, static_cast<size_t>(length));
    }
    return out;
}

// Matches the whole text without recursion by remembering the latest run mark. For a*bc against
// "abbc", the run first takes nothing, b matches, and c meets the second b. The search then
// returns to just after the star with the run one character longer, where b and c match to the
// end. An earlier star need not be tried again, since the later one can absorb whatever the
// earlier could have.
bool likeMatches(std::u32string_view pattern, std::u32string_view text) {
    size_t p = 0, t = 0;
    size_t starP = std::u32string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] != kLikeRun && (pattern[p] == kLikeOne || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == kLikeRun) {
            starP = p++;
            starT = t;
        } else if (starP != std::u32string_view::npos) {
            // Gives the run one more character and retries the rest of the pattern behind it.
            // starT grows at each retry, which is what makes the loop end.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == kLikeRun) ++p;
    // The text is used up. Run marks left over match nothing and were skipped; another token left
    // over means that the text was too short.
    return p == pattern.size();
}

// ---------------------------------------------------------------------------------------------------------
// MATCHES: ICU regular expressions. A compiled pattern is shared by the tree; each thread keeps its own
// matcher per pattern (matchers are not thread-safe), found by a never-reused identifier.

struct CompiledRegex {
    std::shared_ptr<const icu::RegexPattern> pattern;
    // Key of the per-thread matcher caches. A pattern's address would not do, since a later
    // pattern could be placed at the address of a freed one and meet its matcher.
    uint64_t id = 0;
};

// Starts at 1, so 0 stays the mark of a CompiledRegex that has no number yet. Relaxed order is
// enough, as the numbers need to be distinct and order no other memory.
std::atomic<uint64_t> nextRegexId{1};

// Folds diacritics in the pattern but leaves case to ICU's flag: changing the case of pattern
// letters would turn \D into \d, which means the opposite. The subject is folded the same way in
// regexMatches. On failure the answer is empty, and error is filled when the caller passed one.
std::optional<CompiledRegex> compileRegex(std::string_view pattern, uint8_t options, std::string* error) {
    std::string buffer;
    std::string_view text = fold(pattern, options & kDiacriticless, buffer);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    uint32_t flags = (options & kCaseless) ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(u, flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        if (error) *error = "invalid regular expression \"" + std::string(pattern) + "\": " + u_errorName(status);
        return std::nullopt;
    }
    CompiledRegex r;
    r.pattern = std::shared_ptr<const icu::RegexPattern>(compiled.release());
    r.id = nextRegexId.fetch_add(1, std::memory_order_relaxed);
    return r;
}

// True when the pattern matches the whole subject, not just a part of it. The first use of a
// pattern on a thread creates its matcher, later uses find it by id. An ICU failure at any step
// counts as no match.
bool regexMatches(const CompiledRegex& regex, std::string_view subject, uint8_t options) {
    struct Entry {
        std::shared_ptr<const icu::RegexPattern> pattern;  // keeps the pattern alive as long as its matcher
        std::unique_ptr<icu::RegexMatcher> matcher;
    };
    thread_local std::unordered_map<uint64_t, Entry> matchers;
    auto it = matchers.find(regex.id);
    if (it == matchers.end()) {
        // Limits what one thread keeps, including matchers of patterns whose predicates are gone.
        // Clearing comes before the insertion, so the new entry and its iterator are not affected,
        // and matchers still in use elsewhere in the tree are made again when needed.
        if (matchers.size() >= 64) matchers.clear();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(regex.pattern->matcher(status));
        if (U_FAILURE(status) || !m) return false;
        it = matchers.emplace(regex.id, Entry{regex.pattern, std::move(m)}).first;
    }
    Scratch& s = scratch();
    std::string_view text = fold(subject, options & kDiacriticless, s.left);
    // UTF-16 never needs more units than UTF-8 has bytes: a three-byte character takes one unit
    // and a four-byte one takes two. The additional unit leaves room for the terminator.
    s.utf16.resize(text.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(s.utf16.data(), static_cast<int32_t>(s.utf16.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return false;
    // This constructor refers to the buffer without copying it, so s.utf16 must not change until
    // the matcher has let go of it.
    icu::UnicodeString alias(false, s.utf16.data(), length);
    icu::RegexMatcher& m = *it->second.matcher;
    m.reset(alias);
    bool result = m.matches(status);
    static const icu::UnicodeString empty;
    // reset keeps a reference to its argument and the matcher outlives this call. Without this
    // step it would go on pointing at alias, which ends here; the static empty string remains.
    m.reset(empty);
    return U_SUCCESS(status) && result;
}

// ---------------------------------------------------------------------------------------------------------
// Expressions: constants and key paths.

struct Expr {
    // Constant uses constant, KeyPath uses path with its two lists, and Self needs no further
    // data.
    enum class Kind : uint8_t { Constant, KeyPath, Self };
    Kind kind = Kind::Constant;
    Value constant;
    // The full path as written, kept beside the split form for printing and for handing its tail
    // to key-value coding.
    std::string path;
    std::vector<std::string> components;
    std::vector<size_t> offsets;  // where each component starts in path

    static Expr makeConstant(Value v) {
        Expr e;
        e.constant = std::move(v);
        return e;
    }
    static Expr makeSelf() {
        Expr e;
        e.kind = Kind::Self;
        return e;
    }
    // Splits at the dots once, so evaluation does not have to. "a.bc.d" gives the components a, bc
    // and d with offsets 0, 2 and 5. A path without a dot gives one component at offset 0, and two
    // dots in a row give an empty one.
    static Expr makeKeyPath(std::string p) {
        Expr e;
        e.kind = Kind::KeyPath;
        e.path = std::move(p);
        size_t start = 0;
        while (true) {
            size_t dot = e.path.find('.', start);
            std::string comp = e.path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            e.components.push_back(std::move(comp));
            e.offsets.push_back(start);
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        return e;
    }

    // Walks dictionaries in place (no copies); anything else goes through key-value coding for the rest.
    const Value& eval(const Value& object, Value& storage) const {
        // The returned reference may point at the constant, into object or at storage, so the
        // caller keeps this Expr, object and storage alive while using it.
        if (kind == Kind::Constant) return constant;
        if (kind == Kind::Self) return object;
        const Value* current = &object;
        for (size_t i = 0; i < components.size(); ++i) {
            const std::string& c = components[i];
            // "self" names the value reached so far, so it is a step that goes nowhere:
            // "self.name" reads the same as "name".
            if (c == "self") continue;
            if (current->isDictionary() && !c.empty() && c.front() != '@') {
                const auto& d = current->dictionary();
                auto it = d.find(c);
                // A missing key ends the walk with null, whatever components follow.
                if (it == d.end()) {
                    storage = Value();
                    return storage;
                }
                current = &it->second;
                continue;
            }
            // Passes on the rest of the path, including this component: for "a.bc.d" stopped at
            // index 1, offset 2 gives "bc.d". Keys beginning with "@" come here even on a
            // dictionary, together with what follows them.
            storage = valueForKeyPath(*current, std::string_view(path).substr(offsets[i]));
            return storage;
        }
        return *current;
    }
};

// Declared ahead of the keyword table because formatExpr must know which keys need a "#".
bool isKeyword(std::string_view word);

// Writes a constant in the predicate language where it has a form for it; the remaining types fall
// back to their description. Lists go through this function again for their elements, so nested
// lists work too.
void formatValue(const Value& v, std::string& out) {
    switch (v.type()) {
        case Value::Type::Null: out += "nil"; break;
        case Value::Type::Bool: out += v.boolValue() ? "YES" : "NO"; break;
        case Value::Type::Integer:
        case Value::Type::Double: out += v.stringValue(); break;
        case Value::Type::String:
            out += '"';
            for (char c : v.string()) {
                // The Lexer's quoted() undoes this escape. Without it a quote inside the text
                // would end the constant early when the output is parsed again.
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            out += '"';
            break;
        case Value::Type::Array: {
            out += '{';
            bool first = true;
            for (const Value& e : v.array()) {
                if (!first) out += ", ";
                first = false;
                formatValue(e, out);
            }
            out += '}';
            break;
        }
        default: out += v.description(); break;
    }
}

void formatExpr(const Expr& e, std::string& out) {
    switch (e.kind) {
        case Expr::Kind::Constant: formatValue(e.constant, out); break;
        case Expr::Kind::Self: out += "SELF"; break;
        case Expr::Kind::KeyPath:
            // The whole path is compared, so a key "in" becomes "#in" while "item.in" stays as it
            // is. The Lexer likewise looks for keywords just in words without a dot.
            if (isKeyword(e.path)) out += '#';  // a key spelled like a keyword
            out += e.path;
            break;
    }
}

const char* opName(Op op) {
    switch (op) {
        case Op::Equal: return "==";
        case Op::NotEqual: return "!=";
        case Op::Less: return "<";
        case Op::LessEqual: return "<=";
        case Op::Greater: return ">";
        case Op::GreaterEqual: return ">=";
        case Op::BeginsWith: return "BEGINSWITH";
        case Op::EndsWith: return "ENDSWITH";
        case Op::Contains: return "CONTAINS";
        case Op::Like: return "LIKE";
        case Op::Matches: return "MATCHES";
        case Op::In: return "IN";
        case Op::Between: return "BETWEEN";
    }
    // Not reached for an operator listed above; it gives the function a result for a value outside
    // the enumeration.
    return "?";
}

// ---------------------------------------------------------------------------------------------------------
// Nodes.

struct ConstantNode final : Predicate::Node {
    // The answer does not depend on the object tested. This serves TRUEPREDICATE and
    // FALSEPREDICATE, and the default Predicate.
    explicit ConstantNode(bool v) : value(v) {}
    bool value;
    bool evaluate(const Value&) const override { return value; }
    void format(std::string& out) const override { out += value ? "TRUEPREDICATE" : "FALSEPREDICATE"; }
};

// Joins other nodes by AND, OR or NOT. The terms are shared pointers, so building a larger
// predicate from existing ones copies no subtree.
struct CompoundNode final : Predicate::Node {
    enum class Kind : uint8_t { And, Or, Not };
    Kind kind;
    // May hold any number for And and Or, including none. Not reads just the first.
    std::vector<std::shared_ptr<const Predicate::Node>> terms;

    CompoundNode(Kind k, std::vector<std::shared_ptr<const Predicate::Node>> t) : kind(k), terms(std::move(t)) {}

    bool evaluate(const Value& object) const override {
        switch (kind) {
            // Stops at the first false term, as Or stops at the first true one, so terms placed
            // early can spare the later ones. With no terms, And is true and Or is false.
            case Kind::And:
                for (const auto& t : terms)
                    if (!t->evaluate(object)) return false;
                return true;
            case Kind::Or:
                for (const auto& t : terms)
                    if (t->evaluate(object)) return true;
                return false;
            // A Not without a term is true; Term::kind reports it the same way.
            case Kind::Not: return terms.empty() || !terms.front()->evaluate(object);
        }
        return false;
    }
    bool isCompound() const override { return true; }
    void format(std::string& out) const override {
        // Parentheses go round a nested compound even where precedence would not ask for them, so
        // the text shows the grouping of the tree: an Or inside an And prints as a == 1 AND (b ==
        // 2 OR c == 3).
        auto term = [&](const Predicate::Node& t) {
            if (t.isCompound()) out += '(';
            t.format(out);
            if (t.isCompound()) out += ')';
        };
        if (kind == Kind::Not) {
            out += "NOT ";
            if (!terms.empty()) term(*terms.front());
            return;
        }
        // An empty And or Or has no terms to print, so the constant with the same result is
        // written instead.
        if (terms.empty()) {
            out += kind == Kind::And ? "TRUEPREDICATE" : "FALSEPREDICATE";
            return;
        }
        for (size_t i = 0; i < terms.size(); ++i) {
            if (i) out += kind == Kind::And ? " AND " : " OR ";
            term(*terms[i]);
        }
    }
};

// Gives -1, 0 or 1 for two numbers, two texts or two dates, and nothing for other pairs. Callers
// treat nothing as false, so for a null age both age < 5 and age >= 5 fail; one is not the
// negation of the other.
std::optional<int> orderOf(const Value& l, const Value& r, uint8_t options) {
    if (l.isNumber() && r.isNumber()) return Value::compareNumbers(l, r);
    if (l.isString() && r.isString()) {
        Scratch& s = scratch();
        std::string_view a = fold(l.string(), options, s.left);
        std::string_view b = fold(r.string(), options, s.right);
        // Compares the folded bytes. For UTF-8 this is the order of the code points, not the
        // alphabetical order of a language.
        int c = a.compare(b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (l.isDate() && r.isDate()) {
        double a = l.date().timeIntervalSince1970(), b = r.date().timeIntervalSince1970();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    return std::nullopt;
}

// A test of one left side against one right side, with an optional ANY, ALL or NONE over a
// collection on the left. precompile must run once after op, options and rhs are set and before
// the first evaluation; later changes to those fields would leave the prepared data out of step.
struct ComparisonNode final : Predicate::Node {
    Modifier modifier = Modifier::Direct;
    Op op = Op::Equal;
    uint8_t options = 0;
    Expr lhs, rhs;

    // Precompiled from a constant right side.
    bool rhsFolded = false;
    std::string rhsText;                              // the folded constant text
    std::optional<std::u32string> like;               // LIKE tokens
    std::optional<std::string> likeLiteralText;       // the pattern's text when it has no wildcards
    std::optional<CompiledRegex> regex;               // MATCHES pattern
    std::optional<std::vector<int64_t>> inIntegers;   // sorted, IN over a list of integers
    std::optional<std::vector<std::string>> inTexts;  // sorted, IN over a list of texts without options

    bool evaluate(const Value& object) const override {
        // Separate storage for each side, because both references are in use together during the
        // test.
        Value leftStorage, rightStorage;
        const Value& l = lhs.eval(object, leftStorage);
        const Value& r = rhs.eval(object, rightStorage);
        if (modifier == Modifier::Direct) return test(l, r);
        // Tests the elements one by one and stops as soon as the modifier is decided. For {1, 5}
        // and > 3, ALL fails at 1, ANY succeeds at 5 and NONE fails at 5.
        auto over = [&](auto begin, auto end, auto get) {
            for (auto it = begin; it != end; ++it) {
                bool t = test(get(*it), r);
                if (t && modifier == Modifier::Any) return true;
                if (t && modifier == Modifier::None) return false;
                if (!t && modifier == Modifier::All) return false;
            }
            // No element decided the matter. ALL and NONE then hold and ANY does not, which is
            // also the answer for an empty collection.
            return modifier != Modifier::Any;
        };
        // A null left side counts as an empty collection: ALL and NONE are true, ANY is false.
        if (l.isNull()) return modifier != Modifier::Any;
        if (l.isArray()) {
            const auto& a = l.array();
            return over(a.begin(), a.end(), [](const Value& v) -> const Value& { return v; });
        }
        // A dictionary is a collection of its values here; the keys take no part.
        if (l.isDictionary()) {
            const auto& d = l.dictionary();
            return over(d.begin(), d.end(), [](const auto& kv) -> const Value& { return kv.second; });
        }
        // A single value behaves like a list of one, so ANY and ALL give the plain result and NONE
        // its opposite.
        bool t = test(l, r);
        return modifier == Modifier::None ? !t : t;
    }

    // The right side's text, folded for the options (r is always the evaluated right side).
    std::string_view rightText(const Value& r, std::string& buffer) const {
        // The constant's folded text is returned whatever r holds, so passing anything but the
        // right side would compare the wrong text. member() takes needleIsRight for this reason.
        if (rhsFolded) return rhsText;
        return fold(r.string(), options, buffer);
    }

    // needle is a member of the list (texts compared with the options).
    bool member(const Value& needle, const Value::Array& list, bool needleIsRight) const {
        // Texts compare composed, so the two forms of one text are the same member.
        if (needle.isString()) {
            Scratch& s = scratch();
            // The needle stays in the right buffer while the elements pass through the left one,
            // so it is folded once for the whole list.
            std::string_view n = needleIsRight ? rightText(needle, s.right) : fold(needle.string(), options, s.right);
            for (const Value& e : list) {
                if (!e.isString()) continue;
                if (fold(e.string(), options, s.left) == n) return true;
            }
            return false;
        }
        // Needles that are not text are compared by isEqual, and the options play no part.
        for (const Value& e : list)
            if (e.isEqual(needle)) return true;
        return false;
    }

    bool equal(const Value& l, const Value& r) const {
        if (l.isString() && r.isString()) {
            // Equal bytes are the same text; otherwise texts compare composed (and folded for the options), so
            // that "Ame\u0301lie" equals "Am\u00e9lie".
            if (!options && l.string() == r.string()) return true;
            Scratch& s = scratch();
            return fold(l.string(), options, s.left) == rightText(r, s.right);
        }
        return l.isEqual(r);
    }

    // Tests one pair of values and knows nothing of the modifier. evaluate calls it for the whole
    // left side or for each element, and Term::testLeft for a value supplied from outside. Values
    // of unsuitable types give false instead of an error.
    bool test(const Value& l, const Value& r) const {
        switch (op) {
            case Op::Equal: return equal(l, r);
            case Op::NotEqual: return !equal(l, r);
            case Op::Less: {
                // This case and the next three depend on orderOf having an answer; without one the
                // comparison is false.
                auto c = orderOf(l, r, options);
                return c && *c < 0;
            }
            case Op::LessEqual: {
                auto c = orderOf(l, r, options);
                return c && *c <= 0;
            }
            case Op::Greater: {
                auto c = orderOf(l, r, options);
                return c && *c > 0;
            }
            case Op::GreaterEqual: {
                auto c = orderOf(l, r, options);
                return c && *c >= 0;
            }
            case Op::BeginsWith:
            case Op::EndsWith: {
                if (!l.isString() || !r.isString()) return false;
                Scratch& s = scratch();
                // The two sides use different buffers because both views are read in the return
                // below. An empty right text is a prefix and a suffix of any text.
                std::string_view a = fold(l.string(), options, s.left);
                std::string_view b = rightText(r, s.right);
                return op == Op::BeginsWith ? a.starts_with(b) : a.ends_with(b);
            }
            // The left side decides the meaning: a text is searched for a part, a list for a
            // member, and a dictionary for a value equal to the right side. Another type on the
            // left contains nothing.
            case Op::Contains: {
                if (l.isString()) {
                    if (!r.isString()) return false;
                    Scratch& s = scratch();
                    std::string_view a = fold(l.string(), options, s.left);
                    return a.find(rightText(r, s.right)) != std::string_view::npos;
                }
                // The needle is the right side here, so its prepared text may be used.
                if (l.isArray()) return member(r, l.array(), true);
                if (l.isDictionary()) {
                    for (const auto& kv : l.dictionary())
                        if (kv.second.isEqual(r)) return true;
                }
                return false;
            }
            // The mirror of CONTAINS: the left side is sought in the right one, which may be a
            // list, a text or a dictionary. The sorted lists exist just for suitable constant
            // lists; others are searched from the start.
            case Op::In: {
                if (r.isArray()) {
                    // A boolean is looked up through its integer value, as precompile stored the
                    // booleans of the list in the same way.
                    if (inIntegers && (l.isInteger() || l.isBool()))
                        return std::binary_search(inIntegers->begin(), inIntegers->end(), l.integerValue());
                    if (inTexts && l.isString()) {
                        Scratch& s = scratch();
                        // Folding with no options brings the text to the form in which precompile
                        // stored the list. The search needs both in the same form, as a binary
                        // search misses a value that is ordered differently.
                        return std::binary_search(inTexts->begin(), inTexts->end(), fold(l.string(), 0, s.left));
                    }
                    if (inIntegers || inTexts) {
                        // A constant list of one kind cannot hold a value of another kind.
                        if (inIntegers && l.isDouble()) return member(l, r.array(), false);
                        return false;
                    }
                    return member(l, r.array(), false);
                }
                if (r.isString()) {
                    if (!l.isString()) return false;
                    Scratch& s = scratch();
                    std::string_view needle = fold(l.string(), options, s.left);
                    // The substring test with the roles exchanged: "ell" IN "hello" is true.
                    return rightText(r, s.right).find(needle) != std::string_view::npos;
                }
                if (r.isDictionary()) {
                    for (const auto& kv : r.dictionary())
                        if (kv.second.isEqual(l)) return true;
                }
                return false;
            }
            case Op::Like: {
                if (!l.isString()) return false;
                Scratch& s = scratch();
                // A pattern without wildcards is decided by comparing texts and skips decoding in
                // the usual case.
                if (likeLiteralText) {
                    // Equal bytes decode alike; unequal ones could only decode alike through invalid sequences
                    // read as U+FFFD, which a pattern without that character cannot match.
                    std::string_view text = fold(l.string(), options, s.left);
                    if (text == *likeLiteralText) return true;
                    // These three bytes are U+FFFD in UTF-8. A pattern that holds it goes on to
                    // the token comparison below, where an ill-formed sequence in the text also
                    // reads as that character.
                    if (likeLiteralText->find("\xEF\xBF\xBD") == std::string::npos) return false;
                }
                if (like) {
                    decodeUtf8(fold(l.string(), options, s.left), s.likeText);
                    return likeMatches(*like, s.likeText);
                }
                if (!r.isString()) return false;
                // The right side comes from the object, so its pattern is compiled at each test.
                // compileLike returns its own string, and the text side then has the left buffer
                // to itself.
                std::u32string pattern = compileLike(fold(r.string(), options, s.right));
                decodeUtf8(fold(l.string(), options, s.left), s.likeText);
                return likeMatches(pattern, s.likeText);
            }
            case Op::Matches: {
                if (!l.isString()) return false;
                if (regex) return regexMatches(*regex, l.string(), options);
                if (!r.isString()) return false;
                // A pattern read from the object is compiled for each test and gets a new id, so
                // it takes a fresh place in the matcher cache, whose limit of 64 keeps that
                // bounded. A pattern that does not compile matches nothing.
                auto compiled = compileRegex(r.string(), options, nullptr);
                return compiled && regexMatches(*compiled, l.string(), options);
            }
            case Op::Between: {
                // A list from a key path was not checked while parsing, so its size is checked
                // here.
                if (!r.isArray() || r.array().size() != 2) return false;
                // Both bounds belong to the range: BETWEEN {1, 5} accepts 1 and 5. A value with no
                // order against a bound fails, and so does any value when the first bound is
                // greater than the second.
                auto low = orderOf(l, r.array()[0], options);
                if (!low || *low < 0) return false;
                auto high = orderOf(l, r.array()[1], options);
                return high && *high <= 0;
            }
        }
        return false;
    }

    void format(std::string& out) const override {
        // SOME was read as Any, so it is written back as ANY.
        switch (modifier) {
            case Modifier::Any: out += "ANY "; break;
            case Modifier::All: out += "ALL "; break;
            case Modifier::None: out += "NONE "; break;
            case Modifier::Direct: break;
        }
        formatExpr(lhs, out);
        out += ' ';
        out += opName(op);
        // The letters come out in a fixed order whatever the source had: "[dc]" is written as
        // "[cd]".
        if (options & (kCaseless | kDiacriticless | kNormalized)) {
            out += '[';
            if (options & kCaseless) out += 'c';
            if (options & kDiacriticless) out += 'd';
            if (options & kNormalized) out += 'n';
            out += ']';
        }
        out += ' ';
        formatExpr(rhs, out);
    }

    // Prepares what can be prepared once; false (with error) when the constant right side cannot serve.
    bool precompile(std::string* error) {
        // A right side that depends on the object cannot be prepared, and test() works from its
        // value each time.
        if (rhs.kind != Expr::Kind::Constant) return true;
        const Value& c = rhs.constant;
        if (c.isString()) {
            // Folded once here and held by the node, so rightText can hand out a view of it
            // without using a scratch buffer.
            rhsText = TextFolding::prepared(c.string(), options & kCaseless, options & kDiacriticless);
            rhsFolded = true;
        }
        switch (op) {
            case Op::Like:
                if (c.isString()) {
                    std::string buffer;
                    // The pattern is folded before its wildcards are read, with the options that
                    // test() applies to the text, so both meet in the same form.
                    like = compileLike(fold(c.string(), options, buffer));
                    likeLiteralText = likeLiteral(*like);
                } else if (!c.isNull()) {
                    if (error) *error = "LIKE needs a text pattern";
                    return false;
                }
                break;
            case Op::Matches:
                if (c.isString()) {
                    // compileRegex fills error itself, so a malformed constant pattern fails at
                    // parsing and not silently at evaluation.
                    regex = compileRegex(c.string(), options, error);
                    if (!regex) return false;
                } else if (!c.isNull()) {
                    if (error) *error = "MATCHES needs a text pattern";
                    return false;
                }
                break;
            case Op::Between:
                // Unlike LIKE and MATCHES, this does not accept nil: a constant must be a list of
                // exactly two values.
                if (!c.isArray() || c.array().size() != 2) {
                    if (error) *error = "BETWEEN needs a list of two values";
                    return false;
                }
                break;
            case Op::In:
                // all_of is true for an empty list, so without this test {} would count as a list
                // of integers. It stays unprepared, and member() finds nothing in it.
                if (c.isArray() && !c.array().empty()) {
                    const auto& a = c.array();
                    bool allIntegers =
                        std::all_of(a.begin(), a.end(), [](const Value& v) { return v.isInteger() || v.isBool(); });
                    bool allTexts = std::all_of(a.begin(), a.end(), [](const Value& v) { return v.isString(); });
                    if (allIntegers) {
                        std::vector<int64_t> v;
                        v.reserve(a.size());
                        for (const Value& e : a) v.push_back(e.integerValue());
                        // binary_search in test() needs this order. The list in rhs.constant keeps
                        // its own order, which format prints.
                        std::sort(v.begin(), v.end());
                        inIntegers = std::move(v);
                    } else if (allTexts && !(options & (kCaseless | kDiacriticless))) {
                        // Reached just when neither case nor diacritics are ignored, as the
                        // entries are composed but not folded further. With those options test()
                        // goes through member(), which folds each element.
                        std::vector<std::string> v;
                        v.reserve(a.size());
                        for (const Value& e : a) v.push_back(TextFolding::composed(e.string()));
                        std::sort(v.begin(), v.end());
                        inTexts = std::move(v);
                    }
                }
                break;
            default: break;
        }
        return true;
    }
};

// ---------------------------------------------------------------------------------------------------------
// Lexer.

enum class Keyword : uint8_t {
    // Also given to words that may look like keywords but are meant as keys: those escaped by "#",
    // inserted by %K or joined by dots.
    NotAKeyword,
    And,
    Or,
    Not,
    Any,
    All,
    Some,
    None,
    In,
    Like,
    Contains,
    BeginsWith,
    EndsWith,
    Matches,
    Between,
    Nil,
    Null,
    True,
    False,
    Yes,
    No,
    Self,
    TruePredicate,
    FalsePredicate
};

// Finds a keyword whatever the case of its ASCII letters, so "and", "And" and "AND" are the same.
// The table must stay in capitals, since just the word's letters are raised before comparing.
Keyword keywordOf(std::string_view word) {
    static const std::pair<std::string_view, Keyword> table[] = {
        {"AND", Keyword::And},
        {"OR", Keyword::Or},
        {"NOT", Keyword::Not},
        {"ANY", Keyword::Any},
        {"ALL", Keyword::All},
        {"SOME", Keyword::Some},
        {"NONE", Keyword::None},
        {"IN", Keyword::In},
        {"LIKE", Keyword::Like},
        {"CONTAINS", Keyword::Contains},
        {"BEGINSWITH", Keyword::BeginsWith},
        {"ENDSWITH", Keyword::EndsWith},
        {"MATCHES", Keyword::Matches},
        {"BETWEEN", Keyword::Between},
        {"NIL", Keyword::Nil},
        {"NULL", Keyword::Null},
        {"TRUE", Keyword::True},
        {"FALSE", Keyword::False},
        {"YES", Keyword::Yes},
        {"NO", Keyword::No},
        {"SELF", Keyword::Self},
        {"TRUEPREDICATE", Keyword::TruePredicate},
        {"FALSEPREDICATE", Keyword::FalsePredicate},
    };
    for (const auto& [text, kw] : table) {
        // Equal length is required first, which keeps "IN" from matching the start of "INDEX" and
        // makes text[i] valid in the loop.
        if (text.size() != word.size()) continue;
        bool same = true;
        for (size_t i = 0; i < word.size() && same; ++i) {
            char c = word[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
            same = c == text[i];
        }
        if (same) return kw;
    }
    return Keyword::NotAKeyword;
}

bool isKeyword(std::string_view word) { return keywordOf(word) != Keyword::NotAKeyword; }

struct Token {
    enum class Type : uint8_t {
        End,
        LParen,
        RParen,
        LBrace,
        RBrace,
        Comma,
        Operator,  // text: == != < <= > >=
        Bang,
        AndAnd,
        OrOr,
        Word,      // key path or keyword
        Constant,  // literal or %@ / %d / %f argument
        Options    // text: the letters between [ ]
    };
    // Says which other fields count: text for Operator, Word and Options, value for Constant,
    // keyword for Word.
    Type type = Type::End;
    std::string text;
    Value value;
    Keyword keyword = Keyword::NotAKeyword;
    // Byte offset in the source where the token starts, used in error messages.
    size_t position = 0;
};

// Splits the source into tokens and replaces substitutions by arguments in the order in which they
// appear. It keeps a view and a reference, so the source and the arguments must outlive it. One
// object serves one run, as its positions are not set back.
class Lexer {
public:
    Lexer(std::string_view s, const std::vector<Value>& args) : s_(s), args_(args) {}

    // On success the last token is End, even for empty source; the Parser relies on it to stop. On
    // failure error names the offset of the token that could not be read, and tokens holds those
    // before it.
    bool run(std::vector<Token>& tokens, std::string& error) {
        while (true) {
            skipBlanks();
            Token t;
            t.position = i_;
            if (i_ >= s_.size()) {
                tokens.push_back(std::move(t));
                return true;
            }
            if (!next(t, error)) {
                error += " at offset " + std::to_string(t.position);
                return false;
            }
            // Every token consumes text; one that did not would repeat for ever.
            if (i_ <= t.position) {
                error = "unexpected character at offset " + std::to_string(t.position);
                return false;
            }
            tokens.push_back(std::move(t));
        }
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
    // Bytes from 0x80 up count as letters, so keys may hold UTF-8 text beyond ASCII without being
    // decoded. The test does not depend on the C locale.
    static bool isIdentStart(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    }
    static bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Answers '\0' past the end, so callers can look ahead without checking the length. That
    // character is no digit, letter or sign, so their tests fail by themselves.
    char at(size_t k) const { return k < s_.size() ? s_[k] : '\0'; }
    void skipBlanks() {
        while (i_ < s_.size() && isBlank(s_[i_])) ++i_;
    }

    // Arguments are used up from left to right, by %K as well as by the value substitutions. Too
    // few is an error; surplus ones are not noticed.
    bool takeArgument(Value& v, std::string& error) {
        if (argIndex_ >= args_.size()) {
            error = "missing argument for a substitution";
            return false;
        }
        v = args_[argIndex_++];
        return true;
    }

    // A digit, or a sign and/or a point directly before one ("7", "-7", ".5", "-.5").
    bool startsNumber(size_t k) const {
        if (at(k) == '-' || at(k) == '+') ++k;
        if (at(k) == '.') ++k;
        return isDigit(at(k));
    }

    // Asked for the first segment and again after a dot, so a dot that no segment follows is not
    // taken into the path.
    bool startsKeyPathSegment(size_t k) const {
        char c = at(k);
        return isIdentStart(c) || c == '@' || c == '#' || (c == '%' && at(k + 1) == 'K');
    }

    // Reads one token at i_, which is not a blank. The first character picks the kind; what the
    // switch does not settle is tried as a number and then as a key path.
    bool next(Token& t, std::string& error) {
        char c = s_[i_];
        switch (c) {
            case '(':
                ++i_;
                t.type = Token::Type::LParen;
                return true;
            case ')':
                ++i_;
                t.type = Token::Type::RParen;
                return true;
            case '{':
                ++i_;
                t.type = Token::Type::LBrace;
                return true;
            case '}':
                ++i_;
                t.type = Token::Type::RBrace;
                return true;
            case ',':
                ++i_;
                t.type = Token::Type::Comma;
                return true;
            case '[': {
                // The letters are taken unread up to the first "]"; parseComparison checks them.
                size_t close = s_.find(']', i_);
                if (close == std::string_view::npos) {
                    error = "unterminated options";
                    return false;
                }
                t.type = Token::Type::Options;
                t.text = std::string(s_.substr(i_ + 1, close - i_ - 1));
                i_ = close + 1;
                return true;
            }
            case '=':
                t.type = Token::Type::Operator;
                // "=" and "==" are the same operator, and "=<" and "=>" are read as "<=" and ">=".
                // The Parser thus meets one spelling for each operator.
                if (at(i_ + 1) == '=') {
                    t.text = "==";
                    i_ += 2;
                } else if (at(i_ + 1) == '<') {
                    t.text = "<=";
                    i_ += 2;
                } else if (at(i_ + 1) == '>') {
                    t.text = ">=";
                    i_ += 2;
                } else {
                    t.text = "==";
                    i_ += 1;
                }
                return true;
            case '!':
                if (at(i_ + 1) == '=') {
                    t.type = Token::Type::Operator;
                    t.text = "!=";
                    i_ += 2;
                } else {
                    t.type = Token::Type::Bang;
                    ++i_;
                }
                return true;
            case '<':
                t.type = Token::Type::Operator;
                if (at(i_ + 1) == '=') {
                    t.text = "<=";
                    i_ += 2;
                } else if (at(i_ + 1) == '>') {
                    // "<>" is another way of writing "!=".
                    t.text = "!=";
                    i_ += 2;
                } else {
                    t.text = "<";
                    i_ += 1;
                }
                return true;
            case '>':
                t.type = Token::Type::Operator;
                if (at(i_ + 1) == '=') {
                    t.text = ">=";
                    i_ += 2;
                } else {
                    t.text = ">";
                    i_ += 1;
                }
                return true;
            case '&':
                // A single "&" or "|" leaves the switch and ends as an unexpected character.
                if (at(i_ + 1) != '&') break;
                t.type = Token::Type::AndAnd;
                i_ += 2;
                return true;
            case '|':
                if (at(i_ + 1) != '|') break;
                t.type = Token::Type::OrOr;
                i_ += 2;
                return true;
            case '\'':
            case '"': return quoted(t, error);
            case '$': error = "substitution variables are not supported"; return false;
            case '%':
                if (at(i_ + 1) == 'K') return keyPath(t, error);
                return argument(t, error);
            default: break;
        }
        if (startsNumber(i_)) return number(t, error);
        if (startsKeyPathSegment(i_)) return keyPath(t, error);
        error = std::string("unexpected character '") + c + "'";
        return false;
    }

    // Reads a text up to the quote that opened it; the other kind of quote may stand inside
    // without an escape. The text becomes a Constant, so words in it are not looked up as
    // keywords.
    bool quoted(Token& t, std::string& error) {
        char quote = s_[i_++];
        std::string text;
        while (true) {
            if (i_ >= s_.size()) {
                error = "unterminated quoted text";
                return false;
            }
            char c = s_[i_++];
            if (c == quote) break;
            if (c != '\\') {
                text += c;
                continue;
            }
            if (i_ >= s_.size()) {
                error = "unterminated quoted text";
                return false;
            }
            char e = s_[i_++];
            switch (e) {
                case 'n': text += '\n'; break;
                case 't': text += '\t'; break;
                case 'r': text += '\r'; break;
                // Two backslashes become one here, and LIKE reads escapes once more. A pattern for
                // a single backslash is therefore written with four: this step leaves two, and
                // compileLike leaves one.
                case '\\': text += '\\'; break;
                case '\'': text += '\''; break;
                case '"': text += '"'; break;
                default:
                    // Unknown escapes stay as written, so LIKE and regular-expression escapes survive.
                    text += '\\';
                    text += e;
                    break;
            }
        }
        t.type = Token::Type::Constant;
        t.value = Value(std::move(text));
        return true;
    }

    // Reads hexadecimal integers, decimal integers and reals, each with an optional sign. Integers
    // must fit in 64 bits with sign; a larger one is an error and is not turned into a rounded
    // real.
    bool number(Token& t, std::string& error) {
        size_t start = i_;
        if (s_[i_] == '-' || s_[i_] == '+') ++i_;
        if (at(i_) == '0' && (at(i_ + 1) == 'x' || at(i_ + 1) == 'X')) {
            i_ += 2;
            size_t digits = i_;
            while (std::isxdigit(static_cast<unsigned char>(at(i_)))) ++i_;
            uint64_t v = 0;
            auto [p, ec] = std::from_chars(s_.data() + digits, s_.data() + i_, v, 16);
            // Digits must follow "0x". Overflow is let through here so that the range check below
            // can report it in its own words.
            if (digits == i_ || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
                error = "malformed number";
                return false;
            }
            // The magnitude is negated as unsigned, so "-0x8000000000000000" is the smallest integer and
            // nothing beyond the 64-bit signed range wraps round to another number.
            bool negative = s_[start] == '-';
            uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
            if (ec == std::errc::result_out_of_range || v > limit) {
                error = "number out of range";
                return false;
            }
            t.type = Token::Type::Constant;
            // Unsigned subtraction wraps by definition: for "-0x10", 0 - 16 is 2^64 - 16, which
            // becomes -16 as a signed number.
            t.value = Value(static_cast<int64_t>(negative ? 0 - v : v));
            return true;
        }
        bool isReal = false;
        size_t digits = i_;
        while (isDigit(at(i_))) ++i_;
        // A point belongs to the number just when a digit follows it, so "5." is read as 5 and the
        // point is left in the source.
        if (at(i_) == '.' && isDigit(at(i_ + 1))) {
            isReal = true;
            ++i_;
            while (isDigit(at(i_))) ++i_;
        }
        if (i_ == digits) {
            error = "malformed number";
            return false;
        }
        // The exponent is looked at before anything is consumed. An "e" without digits behind it
        // stays unread and is refused by the check below.
        if ((at(i_) == 'e' || at(i_) == 'E') &&
            (isDigit(at(i_ + 1)) || ((at(i_ + 1) == '-' || at(i_ + 1) == '+') && isDigit(at(i_ + 2))))) {
            isReal = true;
            // Steps over the "e" and either the sign or the first digit; the loop takes the
            // remaining digits in both cases.
            i_ += 2;
            while (isDigit(at(i_))) ++i_;
        }
        // Refuses "12abc" as a whole instead of reading the number 12 followed by a key abc.
        if (isIdentChar(at(i_))) {
            error = "malformed number";
            return false;
        }
        std::string text(s_.substr(start, i_ - start));
        // std::from_chars accepts a leading "-" but no "+".
        if (text.front() == '+') text.erase(0, 1);
        t.type = Token::Type::Constant;
        if (!isReal) {
            int64_t v = 0;
            auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (ec == std::errc::result_out_of_range) {
                error = "number out of range";
                return false;
            }
            if (ec == std::errc() && p == text.data() + text.size()) {
                t.value = Value(v);
                return true;
            }
        }
        double v = doubleFromText(text);
        // A real too large for a double, such as 1e999, is an error and does not become infinity.
        if (std::isinf(v)) {
            error = "number out of range";
            return false;
        }
        t.value = Value(v);
        return true;
    }

    // Puts the next argument in place of a substitution. The argument becomes a Constant and is
    // never split into tokens, so quotes or keywords inside a text argument stay part of that
    // text.
    bool argument(Token& t, std::string& error) {
        size_t k = i_ + 1;
        if (at(k) == '@') {
            i_ = k + 1;
            t.type = Token::Type::Constant;
            // %@ keeps the argument's own type, so a list given for IN %@ arrives as a list, while
            // %d and %f convert theirs to a number.
            return takeArgument(t.value, error);
        }
        while (at(k) == 'l' || at(k) == 'h' || at(k) == 'q' || at(k) == 'z') ++k;
        char conv = at(k);
        Value arg;
        switch (conv) {
            case 'd':
            case 'i':
            case 'u':
                if (!takeArgument(arg, error)) return false;
                t.value = Value(arg.integerValue());
                break;
            case 'f':
            case 'g':
            case 'e':
                if (!takeArgument(arg, error)) return false;
                t.value = Value(arg.doubleValue());
                break;
            default: error = "unsupported substitution"; return false;
        }
        t.type = Token::Type::Constant;
        i_ = k + 1;
        return true;
    }

    // A key path: segments separated by dots, each an identifier, an "@operator", a "#"-escaped keyword,
    // or %K (which may itself hold dots).
    bool keyPath(Token& t, std::string& error) {
        std::string path;
        // Stays true for a single bare word, the one form that may be a keyword.
        bool plainWord = true;
        while (true) {
            if (at(i_) == '%' && at(i_ + 1) == 'K') {
                Value arg;
                if (!takeArgument(arg, error)) return false;
                if (!arg.isString() || arg.string().empty()) {
                    error = "%K needs a key path text";
                    return false;
                }
                // The argument is added as it stands, dots included; "a.b" is split later by
                // makeKeyPath.
                path += arg.string();
                plainWord = false;
                i_ += 2;
            } else {
                size_t start = i_;
                if (at(i_) == '#') {
                    plainWord = false;
                    // The "#" is left out of the path, so "#in" gives the key in. An "@" is kept,
                    // because start was set before stepping over it.
                    start = ++i_;
                } else if (at(i_) == '@') {
                    ++i_;
                }
                while (isIdentChar(at(i_))) ++i_;
                // Both "#" and "@" need at least one identifier character behind them.
                if (i_ == start || (s_[start] == '@' && i_ == start + 1)) {
                    error = "key expected";
                    return false;
                }
                path.append(s_.substr(start, i_ - start));
            }
            if (at(i_) == '.' && startsKeyPathSegment(i_ + 1)) {
                path += '.';
                plainWord = false;
                ++i_;
                continue;
            }
            break;
        }
        t.type = Token::Type::Word;
        t.keyword = plainWord ? keywordOf(path) : Keyword::NotAKeyword;
        t.text = std::move(path);
        return true;
    }

    std::string_view s_;
    const std::vector<Value>& args_;
    size_t i_ = 0;
    // Index of the next argument not yet used.
    size_t argIndex_ = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Parser.

using NodePtr = std::shared_ptr<const Predicate::Node>;

// Builds the tree by recursive descent, with one method for each level of precedence: OR binds
// loosest, then AND, then NOT. A method that fails sets error and returns null or false, and its
// callers return at once, so the first problem found is the one reported.
class Parser {
public:
    // The list must end with an End token, as Lexer::run leaves it; peek and take rely on that.
    Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    NodePtr parse(std::string& error) {
        NodePtr node = parseOr(error);
        if (!node) return nullptr;
        // Catches what a complete predicate leaves over, as in a == 1 b == 2, which would
        // otherwise be ignored.
        if (peek().type != Token::Type::End) {
            fail(error, "unexpected text after the predicate");
            return nullptr;
        }
        return node;
    }

private:
    // One limit for every recursive rule (parentheses, NOT, {...} lists), so that no nesting of any kind
    // can exhaust the stack.
    static constexpr int kMaxDepth = 200;

    class Level {
    public:
        // Counts one level for as long as it lives. The destructor takes it back on any return, so
        // the early exits on errors need no care.
        explicit Level(int& depth) : depth_(depth) { ++depth_; }
        ~Level() { --depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        int& depth_;
    };

    [[nodiscard]] bool withinDepth(std::string& error) {
        // Level has already counted the current call, so 200 levels pass and the next one is
        // refused.
        if (depth_ <= kMaxDepth) return true;
        fail(error, "predicate nested too deeply");
        return false;
    }

    const Token& peek() const { return tokens_[pos_]; }
    // Stays on the End token once it is reached, so pos_ remains a valid index however often this
    // is called. The reference stays good because tokens_ does not change during parsing.
    const Token& take() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
    bool isKeyword(Keyword k) const { return peek().type == Token::Type::Word && peek().keyword == k; }

    void fail(std::string& error, const std::string& what) {
        // Uses the offset of the token that is next in line, so the message points at the
        // offending token when fail is called before take.
        error = what + " at offset " + std::to_string(peek().position);
    }

    // Collects a chain into one node: a OR b OR c becomes an Or with three terms, not two nested
    // ones. Since its terms come from parseAnd, a OR b AND c groups as a OR (b AND c).
    NodePtr parseOr(std::string& error) {
        std::vector<NodePtr> terms;
        NodePtr first = parseAnd(error);
        if (!first) return nullptr;
        terms.push_back(std::move(first));
        while (isKeyword(Keyword::Or) || peek().type == Token::Type::OrOr) {
            take();
            NodePtr next = parseAnd(error);
            if (!next) return nullptr;
            terms.push_back(std::move(next));
        }
        // A lone term is returned as it is, so the tree has no compound around a single
        // comparison.
        if (terms.size() == 1) return terms.front();
        return std::make_shared<CompoundNode>(CompoundNode::Kind::Or, std::move(terms));
    }

    NodePtr parseAnd(std::string& error) {
        std::vector<NodePtr> terms;
        NodePtr first = parseNot(error);
        if (!first) return nullptr;
        terms.push_back(std::move(first));
        while (isKeyword(Keyword::And) || peek().type == Token::Type::AndAnd) {
            take();
            NodePtr next = parseNot(error);
            if (!next) return nullptr;
            terms.push_back(std::move(next));
        }
        if (terms.size() == 1) return terms.front();
        return std::make_shared<CompoundNode>(CompoundNode::Kind::And, std::move(terms));
    }

    // Reads one term: a negation, a group in parentheses, a constant predicate or a comparison.
    // NOT takes just the term behind it, so NOT a == 1 AND b == 2 negates the first comparison
    // alone.
    NodePtr parseNot(std::string& error) {
        Level level(depth_);
        if (!withinDepth(error)) return nullptr;
        if (isKeyword(Keyword::Not) || peek().type == Token::Type::Bang) {
            take();
            // Calls itself, so repeated negations nest; each counts towards the depth limit.
            NodePtr inner = parseNot(error);
            if (!inner) return nullptr;
            return std::make_shared<CompoundNode>(CompoundNode::Kind::Not, std::vector<NodePtr>{inner});
        }
        if (peek().type == Token::Type::LParen) {
            take();
            // Starts again at the loosest level. Parentheses leave no node of their own, as the
            // shape of the tree holds the grouping.
            NodePtr inner = parseOr(error);
            if (!inner) return nullptr;
            if (peek().type != Token::Type::RParen) {
                fail(error, "')' expected");
                return nullptr;
            }
            take();
            return inner;
        }
        if (isKeyword(Keyword::TruePredicate) || isKeyword(Keyword::FalsePredicate)) {
            bool v = take().keyword == Keyword::TruePredicate;
            return std::make_shared<ConstantNode>(v);
        }
        return parseComparison(error);
    }

    // Reads the optional modifier, left side, operator, options and right side in that order. The
    // node is filled in here and returned as a pointer to const.
    NodePtr parseComparison(std::string& error) {
        auto node = std::make_shared<ComparisonNode>();
        if (isKeyword(Keyword::Any) || isKeyword(Keyword::Some))
            node->modifier = Modifier::Any;
        else if (isKeyword(Keyword::All))
            node->modifier = Modifier::All;
        else if (isKeyword(Keyword::None))
            node->modifier = Modifier::None;
        if (node->modifier != Modifier::Direct) take();

        if (!parseExpr(node->lhs, error)) return nullptr;

        // The operator's text and keyword are read through this reference before take() moves on.
        const Token& opToken = peek();
        if (opToken.type == Token::Type::Operator) {
            const std::string& o = opToken.text;
            // The Lexer produces six operator texts, so what is none of the first five is ">=".
            node->op = o == "=="   ? Op::Equal
                       : o == "!=" ? Op::NotEqual
                       : o == "<"  ? Op::Less
                       : o == "<=" ? Op::LessEqual
                       : o == ">"  ? Op::Greater
                                   : Op::GreaterEqual;
        } else if (opToken.type == Token::Type::Word) {
            switch (opToken.keyword) {
                case Keyword::BeginsWith: node->op = Op::BeginsWith; break;
                case Keyword::EndsWith: node->op = Op::EndsWith; break;
                case Keyword::Contains: node->op = Op::Contains; break;
                case Keyword::Like: node->op = Op::Like; break;
                case Keyword::Matches: node->op = Op::Matches; break;
                case Keyword::In: node->op = Op::In; break;
                case Keyword::Between: node->op = Op::Between; break;
                default: fail(error, "comparison operator expected"); return nullptr;
            }
        } else {
            fail(error, "comparison operator expected");
            return nullptr;
        }
        take();

        if (peek().type == Token::Type::Options) {
            // Letters count in either case and may repeat or be separated by spaces. Any other
            // character is an error, so a mistyped option is not quietly ignored.
            for (char c : peek().text) {
                switch (c) {
                    case 'c':
                    case 'C': node->options |= kCaseless; break;
                    case 'd':
                    case 'D': node->options |= kDiacriticless; break;
                    case 'n':
                    case 'N': node->options |= kNormalized; break;
                    case ' ': break;
                    default: fail(error, std::string("unknown option '") + c + "'"); return nullptr;
                }
            }
            take();
        }

        if (!parseExpr(node->rhs, error)) return nullptr;
        std::string why;
        // Must come last, since what is prepared depends on the operator, the options and the
        // right side.
        if (!node->precompile(&why)) {
            fail(error, why);
            return nullptr;
        }
        return node;
    }

    // Reads a constant, a {...} list, a key path or SELF; either side of a comparison may be any
    // of these. A list calls this again for its items, so nested lists count towards the depth
    // limit.
    bool parseExpr(Expr& expr, std::string& error) {
        Level level(depth_);
        if (!withinDepth(error)) return false;
        const Token& t = peek();
        switch (t.type) {
            case Token::Type::Constant:
                expr = Expr::makeConstant(t.value);
                take();
                return true;
            case Token::Type::LBrace: {
                take();
                Value::Array items;
                // An empty list is allowed. After a comma another item is required, so {1, 2,}
                // fails at the brace.
                if (peek().type != Token::Type::RBrace) {
                    while (true) {
                        Expr item;
                        if (!parseExpr(item, error)) return false;
                        // The list becomes one constant Value, which has no room for an item that
                        // depends on the object. A nested list is a constant itself and is
                        // accepted.
                        if (item.kind != Expr::Kind::Constant) {
                            fail(error, "only constants may stand in a {...} list");
                            return false;
                        }
                        items.push_back(std::move(item.constant));
                        if (peek().type == Token::Type::Comma) {
                            take();
                            continue;
                        }
                        break;
                    }
                }
                if (peek().type != Token::Type::RBrace) {
                    fail(error, "'}' expected");
                    return false;
                }
                take();
                expr = Expr::makeConstant(Value(std::move(items)));
                return true;
            }
            case Token::Type::Word:
                switch (t.keyword) {
                    case Keyword::NotAKeyword: {
                        std::string path = t.text;
                        // SELF at the head of a dotted path is the evaluated object itself.
                        if (path.size() > 5 && keywordOf(std::string_view(path).substr(0, 4)) == Keyword::Self &&
                            path[4] == '.')
                            path.replace(0, 4, "self");
                        // The first segment was put in the spelling that Expr::eval skips, so
                        // "SELF.name" and "self.name" become the same path.
                        expr = Expr::makeKeyPath(std::move(path));
                        break;
                    }
                    case Keyword::Nil:
                    case Keyword::Null: expr = Expr::makeConstant(Value()); break;
                    case Keyword::True:
                    case Keyword::Yes: expr = Expr::makeConstant(Value(true)); break;
                    case Keyword::False:
                    case Keyword::No: expr = Expr::makeConstant(Value(false)); break;
                    case Keyword::Self: expr = Expr::makeSelf(); break;
                    // A keyword such as IN cannot serve as a key here; written "#in" it reaches
                    // this method as an ordinary word.
                    default: fail(error, "unexpected keyword '" + t.text + "'"); return false;
                }
                take();
                return true;
            case Token::Type::End: fail(error, "unexpected end of the predicate"); return false;
            default: fail(error, "value or key path expected"); return false;
        }
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
    int depth_ = 0;
};

// Two nodes made on first use and shared by all constant predicates made here. They hold no
// changing state, so sharing them is invisible to their users.
std::shared_ptr<const Predicate::Node> sharedConstant(bool value) {
    static const auto yes = std::make_shared<const ConstantNode>(true);
    static const auto no = std::make_shared<const ConstantNode>(false);
    return value ? yes : no;
}

}  // namespace

// A default predicate accepts any object.
Predicate::Predicate() : node_(sharedConstant(true)) {}

// Answers the predicate, or nothing with the reason in error when the caller passed one; on
// success error is left alone. The tree holds its own copies of texts and arguments, so format and
// arguments need not outlive the call.
std::optional<Predicate> Predicate::parse(std::string_view format, const std::vector<Value>& arguments,
                                          std::string* error) {
    std::string why;
    std::vector<Token> tokens;
    Lexer lexer(format, arguments);
    if (!lexer.run(tokens, why)) {
        if (error) *error = why;
        return std::nullopt;
    }
    Parser parser(std::move(tokens));
    NodePtr node = parser.parse(why);
    if (!node) {
        if (error) *error = why;
        return std::nullopt;
    }
    return Predicate(std::move(node));
}

Predicate Predicate::truePredicate() { return Predicate(sharedConstant(true)); }
Predicate Predicate::falsePredicate() { return Predicate(sharedConstant(false)); }

// Shares the terms' nodes and keeps their order, which is the order of evaluation. An empty list
// gives a predicate that accepts everything.
Predicate Predicate::andPredicate(const std::vector<Predicate>& terms) {
    std::vector<NodePtr> nodes;
    nodes.reserve(terms.size());
    for (const Predicate& p : terms) nodes.push_back(p.node_);
    return Predicate(std::make_shared<CompoundNode>(CompoundNode::Kind::And, std::move(nodes)));
}

// Built like andPredicate, but an empty list gives a predicate that accepts nothing.
Predicate Predicate::orPredicate(const std::vector<Predicate>& terms) {
    std::vector<NodePtr> nodes;
    nodes.reserve(terms.size());
    for (const Predicate& p : terms) nodes.push_back(p.node_);
    return Predicate(std::make_shared<CompoundNode>(CompoundNode::Kind::Or, std::move(nodes)));
}

Predicate Predicate::notPredicate(const Predicate& term) {
    return Predicate(std::make_shared<CompoundNode>(CompoundNode::Kind::Not, std::vector<NodePtr>{term.node_}));
}

bool Predicate::evaluate(const Value& object) const { return node_->evaluate(object); }

// ---------------------------------------------------------------------------------------------------------
// Terms: the tree as others may read it.

Predicate::Term::Kind Predicate::Term::kind() const {
    if (const auto* c = dynamic_cast<const ConstantNode*>(node_.get())) return c->value ? Kind::True : Kind::False;
    if (const auto* c = dynamic_cast<const CompoundNode*>(node_.get())) {
        switch (c->kind) {
            case CompoundNode::Kind::And: return Kind::And;
            case CompoundNode::Kind::Or: return Kind::Or;
            // Matches CompoundNode::evaluate, which answers true for a Not without a term, so a
            // reader of a Not may expect a subterm.
            case CompoundNode::Kind::Not: return c->terms.empty() ? Kind::True : Kind::Not;
        }
    }
    // The other two node types were ruled out above, which leaves a comparison.
    return Kind::Comparison;
}

// Gives the direct terms of a compound in evaluation order, each sharing its part of the tree.
// Comparisons and constants have none.
std::vector<Predicate::Term> Predicate::Term::subterms() const {
    std::vector<Term> out;
    if (const auto* c = dynamic_cast<const CompoundNode*>(node_.get())) {
        for (const auto& t : c->terms) out.push_back(Term(t));
    }
    return out;
}

namespace {
// Null for nodes that are no comparison; the accessors below turn that into a neutral answer.
const ComparisonNode* comparisonOf(const std::shared_ptr<const Predicate::Node>& node) {
    return dynamic_cast<const ComparisonNode*>(node.get());
}
}  // namespace

Predicate::Term::Modifier Predicate::Term::modifier() const {
    const ComparisonNode* c = comparisonOf(node_);
    return c ? c->modifier : Modifier::Direct;
}

// Equal is also the answer for a term that is no comparison, so kind() has to be asked first to
// tell the two apart.
Predicate::Term::Operator Predicate::Term::comparisonOperator() const {
    const ComparisonNode* c = comparisonOf(node_);
    return c ? c->op : Operator::Equal;
}

bool Predicate::Term::caseInsensitive() const {
    const ComparisonNode* c = comparisonOf(node_);
    return c && (c->options & kCaseless);
}

bool Predicate::Term::diacriticInsensitive() const {
    const ComparisonNode* c = comparisonOf(node_);
    return c && (c->options & kDiacriticless);
}

// True for "[n]" as well, which neither of the two methods above reports.
bool Predicate::Term::hasOptions() const {
    const ComparisonNode* c = comparisonOf(node_);
    return c && c->options != 0;
}

// Empty when the left side is a constant or SELF alone, and for terms that are no comparison. A
// path written "SELF.name" gives self and name.
std::vector<std::string> Predicate::Term::leftKeyPath() const {
    const ComparisonNode* c = comparisonOf(node_);
    if (!c || c->lhs.kind != Expr::Kind::KeyPath) return {};
    return c->lhs.components;
}

// Null means that there is no constant, while a comparison with nil gives a pointer to a null
// Value. The pointer leads into the node, so it is good for as long as a Predicate or Term holds
// that tree.
const Value* Predicate::Term::rightConstant() const {
    const ComparisonNode* c = comparisonOf(node_);
    return c && c->rhs.kind == Expr::Kind::Constant ? &c->rhs.constant : nullptr;
}

// Tests a left value that the caller already has, with the prepared right side. The modifier is
// not applied: for ANY, ALL and NONE the answer concerns this one value. A right side that is not
// constant gives false.
bool Predicate::Term::testLeft(const Value& left) const {
    const ComparisonNode* c = comparisonOf(node_);
    return c && c->rhs.kind == Expr::Kind::Constant && c->test(left, c->rhs.constant);
}

// Keeps the order of the input and any duplicates in it.
std::vector<Value> Predicate::filter(const std::vector<Value>& objects) const {
    std::vector<Value> out;
    for (const Value& v : objects)
        if (node_->evaluate(v)) out.push_back(v);
    return out;
}

std::vector<ObjectPtr> Predicate::filter(const std::vector<ObjectPtr>& objects) const {
    std::vector<ObjectPtr> out;
    for (const ObjectPtr& o : objects)
        if (node_->evaluate(Value(o))) out.push_back(o);
    return out;
}

// Gives text built from the tree, not the source that was parsed: substituted arguments appear as
// constants, and operators and keywords in their standard spelling.
std::string Predicate::predicateFormat() const {
    std::string out;
    node_->format(out);
    return out;
}

}  // namespace trovex::platform
