/*
 * Renders numbers, yes/no values, texts and tags as one-line XML strings. Numbers are turned into
 * text by Number::text or by a two-decimal or currency format, texts pass through EscapedStrings,
 * and the result is wrapped in its tag. A caller that holds only a selector name goes through
 * toXMLWithSelector, which sorts the value into text or number and looks the function up in a
 * table. The only state that changes between calls is the currency formatter, held per thread.
 */
#include "core/model/XMLExport.h"

#include "core/model/EscapedStrings.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace trovex::XMLExport {

namespace {

// Tag and content are written as given, so text that may hold markup must be escaped by the
// caller. The 5 counts the fixed characters of "<", ">", "</" and ">".
std::string element(std::string_view tag, std::string_view content) {
    std::string out;
    out.reserve(tag.size() * 2 + content.size() + 5);
    out.append("<").append(tag).append(">").append(content).append("</").append(tag).append(">");
    return out;
}

std::string emptyElement(std::string_view tag) { return "<" + std::string(tag) + "/>"; }

// Formatters are not safe to share between threads: one per thread, rebuilt when the
// default locale changes.
std::string currencyText(double value) {
    thread_local std::string localeName;
    thread_local std::unique_ptr<icu::NumberFormat> formatter;
    const icu::Locale& locale = icu::Locale::getDefault();
    // Built on the thread's first call and again when the locale name differs. After a failed
    // build the formatter stays null, so this call falls back to the plain number text and the
    // next one tries again.
    if (!formatter || localeName != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        formatter.reset(icu::NumberFormat::createCurrencyInstance(locale, status));
        if (U_FAILURE(status)) formatter.reset();
        localeName = locale.getName();
    }
    if (!formatter) return Number(value).text();
    icu::UnicodeString out;
    formatter->format(value, out);
    std::string s;
    out.toUTF8String(s);
    return s;
}

}  // namespace

std::string Number::text() const {
    char buf[400];  // room for the longest fixed-notation double
    std::to_chars_result res;
    if (isInteger_) {
        res = std::to_chars(buf, buf + sizeof buf, integer_);
    } else if (std::isfinite(real_) && std::trunc(real_) == real_) {
        // A whole value stays plain digits ("1000000", not "1e+06"), so readers that
        // expect a whole number get one.
        res = std::to_chars(buf, buf + sizeof buf, real_, std::chars_format::fixed);
    } else {
        res = std::to_chars(buf, buf + sizeof buf, real_);
    }
    // to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(buf, res.ptr);
}

std::string toXML(Number value, std::string_view tag) { return element(tag, value.text()); }

std::string toXMLYesNo(Number value, std::string_view tag) { return element(tag, value.boolValue() ? "Yes" : "No"); }

std::string toXMLYesNoWithBool(Number value, std::string_view tag) {
    std::string out = "<" + std::string(tag) + " boolvalue=\"" + std::to_string(value.integerValue()) + "\">";
    out += value.boolValue() ? "Yes" : "No";
    out += "</" + std::string(tag) + ">";
    return out;
}

std::string toXMLCurrency(Number value, std::string_view tag) {
    if (value.isZero()) return emptyElement(tag);
    return element(tag, currencyText(value.doubleValue()));
}

std::string toXMLDecimal(Number value, std::string_view tag) {
    if (value.isZero()) return emptyElement(tag);
    // The largest double has 309 digits before the point, so it fits with sign, point and two
    // decimals. 1234.5 gives "1234.50", without grouping.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value.doubleValue(), std::chars_format::fixed, 2);
    return element(tag, std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

std::string toXML(std::string_view value, std::string_view tag) {
    if (value.empty()) return emptyElement(tag);
    return element(tag, EscapedStrings::exactlyEscapedXMLString(value));
}

namespace {

using NumberFormatter = std::string (*)(Number, std::string_view);

struct NamedFormatter {
    std::string_view selector;
    NumberFormatter format;
};

// The function pointer type picks the Number overload of toXML here. A row added to this table is
// found by both toXMLWithSelector and answersSelector.
constexpr NamedFormatter kNumberFormatters[] = {
    {"toXML:", &toXML},
    {"toXMLYesNo:", &toXMLYesNo},
    {"toXMLYesNoWithBool:", &toXMLYesNoWithBool},
    {"toXMLDecimal:", &toXMLDecimal},
    {"toXMLCurrency:", &toXMLCurrency},
};

std::optional<Number> numberOf(const platform::Value& value) {
    // A yes/no becomes 1 or 0, so "toXML:" writes true as "1" and "toXMLYesNo:" writes it as
    // "Yes".
    if (value.isBool()) return Number(value.boolValue() ? 1 : 0);
    if (value.isInteger()) return Number(value.integerValue());
    if (value.isDouble()) return Number(value.doubleValue());
    return std::nullopt;
}

}  // namespace

std::optional<std::string> toXMLWithSelector(const platform::Value& value, std::string_view selector,
                                             std::string_view tag) {
    // A text is not parsed as a number: "12" with "toXMLDecimal:" gives nullopt.
    if (value.isString()) {
        if (selector == "toXML:") return toXML(std::string_view(value.string()), tag);
        return std::nullopt;
    }
    std::optional<Number> number = numberOf(value);
    if (!number) return std::nullopt;
    for (const NamedFormatter& f : kNumberFormatters)
        if (f.selector == selector) return f.format(*number, tag);
    return std::nullopt;
}

bool answersSelector(std::string_view selector) {
    for (const NamedFormatter& f : kNumberFormatters)
        if (f.selector == selector) return true;
    return false;
}

std::string xmlStartTag(std::string_view name, const Attributes& attributes) {
    std::string out = "<" + std::string(name);
    // Only the values are made safe; the name and the keys go out as given and must already be
    // valid XML names.
    for (const auto& [key, value] : attributes)
        out.append(" ").append(key).append("=\"").append(EscapedStrings::attributeSafeString(value)).append("\"");
    out.push_back('>');
    return out;
}

std::string xmlEndTag(std::string_view name) { return "</" + std::string(name) + ">"; }

}  // namespace trovex::XMLExport
