#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace trovex::platform {

// A filter condition written in the predicate format language, parsed once into a tree and evaluated many
// times against a Value (a dictionary, a list, an Object reference) through key-value coding.
//
// Grammar (keywords are case-insensitive):
//   predicate  := or
//   or         := and (("OR" | "||") and)*
//   and        := not (("AND" | "&&") not)*
//   not        := ("NOT" | "!") not | "(" predicate ")" | "TRUEPREDICATE" | "FALSEPREDICATE" | comparison
//   comparison := ["ANY" | "SOME" | "ALL" | "NONE"] expr operator ["[" c d n "]"] expr
//   operator   := = == != <> < <= =< > >= => BEGINSWITH ENDSWITH CONTAINS LIKE MATCHES IN BETWEEN
//   expr       := key path ("Delegate.DisplayName", "Genres.@count", "SELF", "#keyword" to use a keyword as a key)
//               | 'text' | "text" | number | nil | NULL | TRUE | FALSE | YES | NO | { expr, ... }
//               | %@ (any value) | %K (a key path, also inside a path: "Delegate.%K", "%K.UniqueID")
//               | %d %i %u %ld %li %lu %lld %lli %llu (integers) | %f %lf %g %e (doubles)
// A blank may stand between an operator and its options ("contains [cd]%@").
//
// Semantics: numbers compare by exact value (an integer against a real too, for ordering as for equality),
// texts by code points ([c] ignores case through full case folding, [d] ignores diacritics: combining marks
// only, a Hangul syllable stays whole), dates by time; a null or mismatched operand makes < <= > >= false.
// == and != use Value::isEqual unless both sides are texts. CONTAINS is substring on text and membership on a
// list; IN is membership in a list (substring when the right side is text). LIKE: "?" one character,
// "*" any run, a backslash makes the next character literal. MATCHES: an ICU regular expression that must
// match the whole text. ANY/SOME/ALL/NONE apply the comparison to each element of a list on the left
// (a null left side is an empty list: ALL and NONE are then true).
//
// A Predicate is immutable and cheap to copy; evaluating one from several threads at once is safe.
class Predicate {
public:
    struct Node;

    // The always-true predicate.
    Predicate();

    // Parses a format with its arguments, consumed in order by %@ %K %d ... tokens.
    // Answers nullopt for a malformed format, or one nested more than 200 levels deep (parentheses, NOT and
    // {...} lists counted together); error, when given, receives why. Never throws.
    [[nodiscard]] static std::optional<Predicate> parse(std::string_view format,
                                                        const std::vector<Value>& arguments = {},
                                                        std::string* error = nullptr);

    static Predicate truePredicate();
    static Predicate falsePredicate();
    // Compounds built in code. An empty AND is true, an empty OR is false.
    static Predicate andPredicate(const std::vector<Predicate>& terms);
    static Predicate orPredicate(const std::vector<Predicate>& terms);
    static Predicate notPredicate(const Predicate& term);

    // Objects are passed as Value(objectPtr) (the conversion is implicit).
    bool evaluate(const Value& object) const;

    // The elements that satisfy the predicate, in their order.
    std::vector<Value> filter(const std::vector<Value>& objects) const;
    std::vector<ObjectPtr> filter(const std::vector<ObjectPtr>& objects) const;

    // A readable (and, for texts, numbers and key paths, re-parsable) form of the tree.
    std::string predicateFormat() const;

    // A read-only view of one node of the parsed tree, for translating a predicate into another form (a
    // store's query). A term keeps its tree alive.
    class Term {
    public:
        enum class Kind { True, False, And, Or, Not, Comparison };
        enum class Modifier : uint8_t { Direct, Any, All, None };
        enum class Operator : uint8_t {
            Equal,
            NotEqual,
            Less,
            LessEqual,
            Greater,
            GreaterEqual,
            BeginsWith,
            EndsWith,
            Contains,
            Like,
            Matches,
            In,
            Between
        };

        Kind kind() const;
        // And, Or: their terms; Not: its one term; otherwise none.
        std::vector<Term> subterms() const;

        // Comparisons only.
        Modifier modifier() const;
        Operator comparisonOperator() const;
        bool caseInsensitive() const;
        bool diacriticInsensitive() const;
        // Any of the options [c], [d], [n].
        bool hasOptions() const;
        // The left side's key path split at its dots when the left side is a key path (not SELF); else empty.
        std::vector<std::string> leftKeyPath() const;
        // The right side when it is a constant; else null.
        const Value* rightConstant() const;
        // Whether an object whose left key path answers left satisfies this comparison, decided exactly as
        // evaluate decides it. Only for a comparison without modifier and with a constant right side.
        bool testLeft(const Value& left) const;

    private:
        friend class Predicate;
        explicit Term(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
        std::shared_ptr<const Node> node_;
    };
    Term root() const { return Term(node_); }

private:
    explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};

}  // namespace trovex::platform
