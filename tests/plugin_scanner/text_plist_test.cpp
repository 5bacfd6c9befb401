// The old text form of property lists: real-shaped lists give the same libplist values as
// their XML form, broken ones give nothing, and hostile ones stop at the limits at once.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_scanner/text_plist.hpp"

namespace vosterly {
namespace {

// The limits Info.plist files are read with.
constexpr PlistLimits kInfoLimits{256, 100'000, 32u << 20};

// Writes a node out through libplist's own XML writer, so both sides of every comparison share one
// formatting and only the values can differ.
std::string xml_of(plist_t node) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

// What libplist makes of the XML form of the same list, written out again.
std::string xml_form(const std::string& body) {
    // The expected values are written as bare XML bodies; the header and plist element are added
    // here, so each case holds only the part it checks.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &node);
    // A mistyped expected body fails here under its own text, instead of surfacing later as a
    // mismatch with the parsed list.
    EXPECT_NE(node, nullptr) << body;
    if (node == nullptr) return "(no XML form)";
    // The node is held in a PlistNode while xml_of copies its text out, as plist_from_text's
    // results are.
    PlistNode owned(node);
    return xml_of(node);
}

// A refused list comes back as "(refused)", a text no XML writer output can equal, so every test
// compares against that one marker; the limits default to the Info.plist ones.
std::string read_as_xml(std::string_view text, const PlistLimits& limits = kInfoLimits) {
    PlistNode node = plist_from_text(text, limits);
    return node ? xml_of(node.get()) : "(refused)";
}

// Each text form is parsed and written as XML, then compared with libplist's reading of the
// hand-written XML body; unquoted numbers such as the version are expected as strings, because the
// text form has no number type.
TEST(TextPlist, ReadsTheSameValuesAsTheXmlForm) {
    struct Case {
        std::string label, text, xml;
    };
    const std::vector<Case> cases = {
        {"an AU's Info.plist",
         "// Deep Verb, written by hand\n"
         "{\n"
         "    CFBundleName = \"Deep Verb\";\n"
         "    CFBundleIdentifier = com.acme.DeepVerb;\n"
         "    CFBundleShortVersionString = 2.1.0;\n"
         "    AudioComponents = (\n"
         "        {\n"
         "            manufacturer = Acme;\n"
         "            name = \"Acme: Deep Verb\";\n"
         "            version = 131328;\n"
         "        },\n"
         "    );\n"
         "    /* what the installer keeps */\n"
         "    Token = <0fbd77 1c2735ae\n\t 00>;\n"
         "}\n",
         "<dict><key>CFBundleName</key><string>Deep Verb</string>"
         "<key>CFBundleIdentifier</key><string>com.acme.DeepVerb</string>"
         "<key>CFBundleShortVersionString</key><string>2.1.0</string>"
         "<key>AudioComponents</key><array><dict><key>manufacturer</key><string>Acme</string>"
         "<key>name</key><string>Acme: Deep Verb</string><key>version</key><string>131328</string></dict></array>"
         "<key>Token</key><data>D713HCc1rgA=</data></dict>"},
        {"escapes", R"({ a = "q\"b\\s\'n\nt\tr\rv\vf\fa\ab\b"; o = "\101\60\0101"; u = "\U00e9\U20AC\U41\UD83D\UDE00"; })",
         "<dict><key>a</key><string>q\"b\\s'n\nt\tr\rv\vf\fa\ab\b</string><key>o</key><string>A0\b1</string>"
         "<key>u</key><string>\xC3\xA9\xE2\x82\xAC" "A\xF0\x9F\x98\x80</string></dict>"},
        {"raw UTF-8, line breaks and single quotes in strings, after a byte order mark",
         "\xEF\xBB\xBF{ \"Ünïcode Söund\" = 'it\"s\nfine'; }",
         "<dict><key>Ünïcode Söund</key><string>it\"s\nfine</string></dict>"},
        {"every unquoted character", "( azAZ09_$+/:.-, a//b, 1.0 )",
         "<array><string>azAZ09_$+/:.-</string><string>a//b</string><string>1.0</string></array>"},
        {"empty values", "{a=();b={};c=\"\";d=<>;e=( );}",
         "<dict><key>a</key><array/><key>b</key><dict/><key>c</key><string></string><key>d</key><data></data>"
         "<key>e</key><array/></dict>"},
        {"arrays with and without a comma after the last value", "((a),(a,),(a,b),(a,b,))",
         "<array><array><string>a</string></array><array><string>a</string></array>"
         "<array><string>a</string><string>b</string></array><array><string>a</string><string>b</string></array></array>"},
        // A slash belongs to an unquoted string, so a comment after one needs a blank before it.
        {"comments between every token", "/*1*/{//2\n\"a\"/*3*/=//4\r(/*5*/b /*6*/,//7\n)/*8*/;/**/}//9",
         "<dict><key>a</key><array><string>b</string></array></dict>"},
        {"a key given twice keeps its last value", "{ k = first; k = second; }",
         "<dict><key>k</key><string>second</string></dict>"},
        {"a top-level string", "  \"just text\"  ", "<string>just text</string>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every readable case must also pass the sniffing check, or the text reader would never be
        // chosen for such a file.
        EXPECT_TRUE(looks_like_text_plist(c.text));
        EXPECT_EQ(read_as_xml(c.text), xml_form(c.xml));
    }
}

// Each text is malformed in exactly one way, so a refusal can only come from that fault.
TEST(TextPlist, RefusesBrokenLists) {
    struct Case {
        std::string label, text;
    };
    const std::vector<Case> cases = {
        {"nothing but a comment", "// empty\n"},
        {"unterminated string", "{ CFBundleName = \"Deep Verb; }"},
        {"unterminated single-quoted string", "{ a = 'b\"; }"},
        {"unterminated comment", "{ a = b; /* }"},
        {"unterminated comment after the list", "{ a = b; } /* "},
        {"unterminated data", "{ a = <0fbd; }"},
        {"unclosed dictionary", "{ a = b;"},
        {"unclosed array", "( a, b"},
        {"one brace too many", "{ a = b; }}"},
        {"braces crossed", "{ a = (b; }"},
        {"array closed by a brace", "( a }"},
        {"entry without its semicolon", "{ a = b }"},
        {"entry without its equals sign", "{ a b; }"},
        {"entry without a value", "{ a = ; }"},
        {"array key", "{ (a) = b; }"},
        {"data key", "{ <00> = b; }"},
        {"two commas", "( a,, b )"},
        {"a comma first", "( , a )"},
        {"only a comma", "( , )"},
        {"values without a comma", "( a b )"},
        {"dictionary entries separated by commas", "{ a = b, c = d; }"},
        {"odd number of hex digits", "<0fb>"},
        {"white space inside a byte", "<0 f>"},
        {"not hex", "{ a = <0g>; }"},
        {"unquoted character outside the set", "{ a = b*c; }"},
        {"anything after the list", "{ a = b; } c"},
        {"two lists", "{} {}"},
        {"unknown escape", R"({ a = "\q"; })"},
        {"backslash at the very end", "{ a = \"\\"},
        {"\\U without digits", R"({ a = "\Uzz"; })"},
        {"lone high surrogate", R"({ a = "\UD83Dx"; })"},
        {"high surrogate followed by another high one", R"({ a = "\UD83D\UD83D"; })"},
        {"lone low surrogate", R"({ a = "\UDE00"; })"},
        {"octal beyond ASCII", R"({ a = "\351t\351"; })"},
        {"octal NUL", R"({ a = "x\000y"; })"},
        {"unicode NUL", R"({ a = "x\U0000y"; })"},
        {"raw NUL in a string", std::string("{ a = \"x\0y\"; }", 14)},
        {"raw NUL between tokens", std::string("{ a = b;\0 }", 11)},
        {"invalid UTF-8 in a string", "{ a = \"\xFF\"; }"},
        {"invalid UTF-8 in a comment", "{ a = b; /* \xC3 */ }"},
        {"overlong UTF-8", "{ a = \"\xC0\xAF\"; }"},
        {"UTF-8 for a surrogate", "{ a = \"\xED\xA0\x80\"; }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Refusal means a null node, never a partial list.
        EXPECT_EQ(read_as_xml(c.text), "(refused)");
    }
}

TEST(TextPlist, OnlyListsThatBeginAsTheTextFormAreTakenForIt) {
    // Accepted openings are a brace, a parenthesis, either quote, a comment, an unquoted string,
    // or a byte order mark followed by a brace.
    for (std::string text : std::vector<std::string>{"{", " \n(", "\"a\"", "'a'", "// c\n{}", "/* c */{}", "com.acme", "\xEF\xBB\xBF{}"})
        EXPECT_TRUE(looks_like_text_plist(text)) << text;
    // XML, binary lists, empty files and noise go to libplist as before.
    for (std::string text : std::vector<std::string>{"<?xml version=\"1.0\"?>", " <plist>", "bplist00", "", "  \n", "\xEF\xBB\xBF<plist>",
                             std::string("\0\1garbage", 9), "\xFF\xFE<\0"})
        EXPECT_FALSE(looks_like_text_plist(text)) << text;
}

TEST(TextPlist, NestingIsBoundedAtTheLimitExactly) {
    // Nesting counts containers, the outermost one included: "((()))" is three deep, and
    // "{a=(({}));}" (dictionary, array, array, dictionary) is four.
    const PlistLimits three{3, 1000, 1000};
    // Four levels are read under a limit of four and refused under three, so the limit itself is
    // allowed.
    EXPECT_NE(read_as_xml("{a=(({}));}", {4, 1000, 1000}), "(refused)");
    EXPECT_EQ(read_as_xml("{a=(({}));}", three), "(refused)");
    // Three arrays, exactly the limit, are read; one more level, in the next line, is refused.
    EXPECT_NE(read_as_xml("((()))", three), "(refused)");
    EXPECT_EQ(read_as_xml("(((())))", three), "(refused)");
    // Siblings do not add up.
    EXPECT_NE(read_as_xml("((()),(()),{a={};b={};})", three), "(refused)");

    // Levels of arrays, or of dictionaries, one inside the other, in a well-formed file: read up
    // to the Info.plist limit and refused past it, even ten thousand deep, without descending
    // that far.
    const auto nested = [](int levels, bool dictionaries) {
        // With `levels` - 1 openers around one empty container, the text is exactly `levels` deep:
        // nested(3, false) is "((()))" and nested(2, true) is "{a={};}".
        std::string text;
        for (int i = 1; i < levels; ++i) text += dictionaries ? "{a=" : "(";
        text += dictionaries ? "{}" : "()";
        for (int i = 1; i < levels; ++i) text += dictionaries ? ";}" : ")";
        return text;
    };
    for (bool dictionaries : {false, true}) {
        SCOPED_TRACE(dictionaries ? "dictionaries" : "arrays");
        // 256 is kInfoLimits' nesting limit, so this is the deepest list an Info.plist may hold;
        // 257 is one past it.
        EXPECT_NE(read_as_xml(nested(256, dictionaries)), "(refused)");
        EXPECT_EQ(read_as_xml(nested(257, dictionaries)), "(refused)");
        EXPECT_EQ(read_as_xml(nested(10'000, dictionaries)), "(refused)");
    }
}

TEST(TextPlist, ValuesAndBytesAreBoundedAtTheLimitExactly) {
    // The dictionary, two keys and two values: five values; "key" "value" "k2" and the two
    // data bytes: 12 bytes.
    const std::string text = "{ key = value; k2 = <0102>; }";
    // The second limit field counts values: five are allowed at 5 and refused at 4.
    EXPECT_NE(read_as_xml(text, {8, 5, 100}), "(refused)");
    EXPECT_EQ(read_as_xml(text, {8, 4, 100}), "(refused)");
    // The third field counts bytes: the twelve are allowed at 12 and refused at 11.
    EXPECT_NE(read_as_xml(text, {8, 100, 12}), "(refused)");
    EXPECT_EQ(read_as_xml(text, {8, 100, 11}), "(refused)");

    // A 50 MB string is past what an Info.plist is read with; a real one's worth is read whole.
    std::string huge = "{ CFBundleName = \"" + std::string(50u << 20, 'x') + "\"; }";
    // 50 MiB of name is past the 32 MiB byte limit of kInfoLimits.
    EXPECT_EQ(read_as_xml(huge), "(refused)");
    huge.clear();
    const std::string long_name(1u << 20, 'x');
    // A 1 MiB name, far under the byte limit, is read directly and compared byte for byte, which
    // checks that it is neither cut short nor padded.
    PlistNode node = plist_from_text("{ CFBundleName = \"" + long_name + "\"; }", kInfoLimits);
    ASSERT_NE(node, nullptr);
    uint64_t length = 0;
    // The string is taken straight from the dictionary entry, so the 1 MiB value is never passed
    // through the XML writer.
    const char* name = plist_get_string_ptr(plist_dict_get_item(node.get(), "CFBundleName"), &length);
    EXPECT_EQ(std::string(name, length), long_name);

    // A hundred thousand and one values in one array: refused, as in a binary list.
    std::string many = "(";
    // 100,000 entries of "a," plus the array itself make 100,001 values, one past kInfoLimits'
    // value limit; the trailing comma is allowed, as the array cases show.
    for (int i = 0; i < 100'000; ++i) many += "a,";
    EXPECT_EQ(read_as_xml(many + ")"), "(refused)");
    // Dropping the last "a," leaves 99,999 strings plus the array: exactly 100,000 values, which
    // must still be read.
    many.resize(many.size() - 2);
    EXPECT_NE(read_as_xml(many + ")"), "(refused)");
}

}  // namespace
}  // namespace vosterly
