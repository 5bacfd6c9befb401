// The embedded page must be exactly what the bundler built: every file served byte for byte
// with its content type, the document pointing at the very script and sheet in the table, and
// nothing served for any other path.
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/page_assets.hpp"

namespace fs = std::filesystem;
using vosterly::page_assets;
using vosterly::serve_page_asset;

namespace {
// Never reset: each test reads it before and after a request and compares the difference, so calls
// made by earlier tests do not matter.
std::atomic<int> decompressions{0};
}  // namespace

// The linker sends the page's calls of the decoder's one-shot function here (test_page is
// linked with --wrap for it): each call is counted and handed on to the library, so a test can
// see whether a request decompressed its file or was answered from somewhere else.
extern "C" BrotliDecoderResult __real_BrotliDecoderDecompress(size_t encoded_size, const uint8_t* encoded_buffer,
                                                              size_t* decoded_size, uint8_t* decoded_buffer);
extern "C" BrotliDecoderResult __wrap_BrotliDecoderDecompress(size_t encoded_size, const uint8_t* encoded_buffer,
                                                              size_t* decoded_size, uint8_t* decoded_buffer) {
    // Counted before the real call, so a request whose decoding fails still counts as one
    // decompression.
    ++decompressions;
    return __real_BrotliDecoderDecompress(encoded_size, encoded_buffer, decoded_size, decoded_buffer);
}

namespace {

// The bundler's output directory, fixed at build time; its files, relative to it, give the request
// paths the table is checked against.
const fs::path kDist = VOSTERLY_PAGE_DIST_DIR;

std::string read_file(const fs::path& path) {
    // Read in binary so the bytes compare exactly with a served body, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Request path -> file, for everything the bundler wrote.
std::map<std::string, fs::path> built_files() {
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
        if (entry.is_regular_file()) {
            // For example kDist/assets/index-abc.js becomes the key "/assets/index-abc.js";
            // generic_string keeps forward slashes on every platform.
            files["/" + entry.path().lexically_relative(kDist).generic_string()] = entry.path();
        }
    }
    return files;
}

std::string served_body(std::string_view path) {
    auto served = serve_page_asset(path);
    // An unserved path records a non-fatal failure and yields an empty body, so the caller's later
    // checks still run, on empty text.
    if (!served) {
        ADD_FAILURE() << path << " is not served";
        return {};
    }
    return served->body;
}

// Gives capture group 1 of each non-overlapping match, so every pattern passed here needs a group:
// `(?:src|href)="([^"]*)"` over `src="/a" href="/b"` gives {"/a", "/b"}.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

// Fails unless every needle occurs in `text` after the one before it.
void expect_in_order(const std::string& text, const std::vector<std::string>& needles) {
    std::size_t from = 0;
    for (const auto& needle : needles) {
        const auto at = text.find(needle, from);
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << needle;
        // The search resumes past the whole needle, so needles cannot overlap: in
        // "<style>x</style>", "<style>" is found at 0, `from` becomes 7, and "</style>" is found
        // at 8. The ASSERT above leaves only this helper, not the calling test.
        from = at + needle.size();
    }
}

}  // namespace

TEST(PageAssets, EveryBuiltFileIsServedByteIdenticalWithItsContentType) {
    const auto files = built_files();
    // at() throws for any other extension, so a built file of an unlisted kind makes the test
    // fail.
    const std::map<std::string, std::string> type_by_extension = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".svg", "image/svg+xml"},
    };

    std::set<std::string> keys;
    for (const auto& asset : page_assets()) keys.insert(std::string(asset.path));
    std::set<std::string> built;
    for (const auto& [path, file] : files) built.insert(path);
    EXPECT_EQ(keys, built) << "the table must hold exactly the files of the page build";
    // The page build is an HTML document, one script, one sheet and one icon; a fifth file means
    // the table and this test must change together.
    EXPECT_EQ(keys.size(), 4u);

    for (const auto& [path, file] : files) {
        SCOPED_TRACE(path);
        auto served = serve_page_asset(path);
        ASSERT_TRUE(served);
        // Compared with EXPECT_TRUE so a mismatch does not print both whole bodies.
        EXPECT_TRUE(served->body == read_file(file)) << "body differs from the built file";
        EXPECT_EQ(served->content_type, type_by_extension.at(file.extension().string()));
    }
}

TEST(PageAssets, EveryRequestDecompressesItsFile) {
    for (const auto& asset : page_assets()) {
        SCOPED_TRACE(std::string(asset.path));
        // Three requests per asset, each adding exactly one decompression: a cached body would
        // show up as a difference of 0 on the second request.
        for (int request = 1; request <= 3; ++request) {
            const int before = decompressions;
            const auto served = serve_page_asset(asset.path);
            ASSERT_TRUE(served);
            EXPECT_EQ(decompressions - before, 1) << "request " << request;
            EXPECT_EQ(served->body.size(), asset.plain_size);
        }
    }
    // A path that is no key is refused before anything is decompressed.
    const int before = decompressions;
    EXPECT_FALSE(serve_page_asset("/nothing.html"));
    EXPECT_EQ(decompressions, before);
}

// A Brotli stream begins with its window size, stored as an offset above 17.
TEST(PageAssets, StreamsAreBrotliWithA22BitWindow) {
    // A Brotli stream starts with its window size: bit 0 set and bits 1-3 = 22 - 17.
    for (const auto& asset : page_assets()) {
        SCOPED_TRACE(std::string(asset.path));
        ASSERT_FALSE(asset.compressed.empty());
        // 0x0B is binary 1011: the low bit is 1 and the next three bits are 101 = 5, so the window
        // is 17 + 5 = 22 bits.
        EXPECT_EQ(asset.compressed[0] & 0x0F, 0x0B);
        EXPECT_LT(asset.compressed.size(), asset.plain_size);
    }
}

TEST(PageAssets, DocumentLoadsExactlyTheTablesScriptAndStyleSheet) {
    const std::string document = served_body("/index.html");
    const auto scripts = matches(document, R"re(<script type="module" crossorigin src="([^"]+)")re");
    const auto sheets = matches(document, R"re(<link rel="stylesheet" crossorigin href="([^"]+)")re");
    // Any src or href under /assets/, so exactly two means the script and the sheet are the only
    // assets the document names.
    const auto asset_refs = matches(document, R"re((?:src|href)="(/assets/[^"]*)")re");
    ASSERT_EQ(scripts.size(), 1u);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(asset_refs.size(), 2u) << "the document names something else under /assets/";

    std::set<std::string> table_assets;
    for (const auto& asset : page_assets()) {
        if (asset.path.starts_with("/assets/")) table_assets.insert(std::string(asset.path));
    }
    // The table's /assets/ entries must be exactly the two the document loads, no more and no
    // fewer.
    EXPECT_EQ(table_assets, (std::set<std::string>{scripts[0], sheets[0]}));
    EXPECT_TRUE(scripts[0].ends_with(".js"));
    EXPECT_TRUE(sheets[0].ends_with(".css"));
    // The page icon the document names is served as well.
    EXPECT_EQ(matches(document, R"re(<link rel="icon" type="image/svg\+xml" href="([^"]+)")re"),
              std::vector<std::string>{"/vite.svg"});
    EXPECT_TRUE(serve_page_asset("/vite.svg"));
}

TEST(PageAssets, PathsThatAreNotKeysAreNotFound) {
    std::string script_key;
    for (const auto& asset : page_assets()) {
        if (asset.path.ends_with(".js")) script_key = asset.path;
    }
    ASSERT_FALSE(script_key.empty());
    std::string near_script = script_key;
    // size - 4 is the last character before ".js": in "/assets/index-abc.js" the 'c' becomes 'b',
    // giving a path of the same length that differs in one bit.
    near_script[near_script.size() - 4] ^= 1;  // one character of the hash changed

    // The 12-byte string is "/index.html" followed by a NUL, so lookup must compare the full
    // length rather than stop at the terminator; script_key.substr(1) is the key without its
    // leading slash.
    const std::vector<std::string> not_keys = {
        "", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML", "/../index.html",
        "/./index.html", "//index.html", "/index.html?x=1", "/index.html#top",
        std::string("/index.html\0", 12), "/assets/", "/assets", "/vite.svg ", "/VITE.SVG",
        script_key + ".map", script_key.substr(1), near_script,
    };
    for (const auto& path : not_keys) {
        EXPECT_FALSE(serve_page_asset(path)) << "served: \"" << path << "\"";
    }
}

TEST(PageAssets, ScriptHashIsThePolicySourceOfTheServedScript) {
    std::string script_file;
    for (const auto& [path, file] : built_files()) {
        if (path.ends_with(".js")) script_file = file.string();
    }
    ASSERT_FALSE(script_file.empty());
    // Node prints the base64 SHA-256 of the script file's bytes, with no newline, for comparison
    // with the hash the library reports.
    const std::string command = std::string("'") + VOSTERLY_NODE +
                                "' -e 'process.stdout.write(require(\"crypto\").createHash(\"sha256\")"
                                ".update(require(\"fs\").readFileSync(process.argv[1])).digest(\"base64\"))' '" +
                                script_file + "'";
    std::string digest;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[128];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) digest.append(buffer, n);
        // Zero means node ran and exited normally; a failed popen leaves `digest` empty, which the
        // size check below catches.
        ASSERT_EQ(pclose(pipe), 0);
    }
    // A 32-byte SHA-256 in base64 is 11 four-character groups, 44 characters including one '=' of
    // padding.
    ASSERT_EQ(digest.size(), 44u);
    // The expected value is a Content-Security-Policy source: the digest inside single quotes,
    // after "sha256-".
    EXPECT_EQ(vosterly::page_script_hash(), "'sha256-" + digest + "'");
}

TEST(PageDocument, HeadIsInItsOrderAndNamesNoOtherHost) {
    const std::string document = served_body("/index.html");
    const auto head_end = document.find("</head>");
    ASSERT_NE(head_end, std::string::npos);
    const std::string head = document.substr(0, head_end);
    expect_in_order(head, {
        R"(<html lang="en">)",
        R"(<meta charset="UTF-8")",
        R"(<link rel="icon" type="image/svg+xml" href="/vite.svg")",
        R"(<meta name="viewport" content="width=device-width, initial-scale=1.0")",
        "<title>Vosterly</title>",
        "<style>",
        "</style>",
        R"(<script type="module" crossorigin src="/assets/)",
        R"(<link rel="stylesheet" crossorigin href="/assets/)",
    });
    // Every start would otherwise tell another host that the program was opened, and wait for it.
    EXPECT_EQ(document.find("preconnect"), std::string::npos);
    // Matches any src or href that begins with a scheme such as "https:" or "data:"; the document
    // must have none.
    EXPECT_EQ(matches(document, R"re((?:src|href)="([a-z]+:[^"]*)")re"), std::vector<std::string>{});
}

TEST(PageDocument, TheStyleSheetCarriesTheDisplayFont) {
    std::string sheet;
    for (const auto& asset : page_assets()) {
        if (asset.path.ends_with(".css")) sheet = served_body(asset.path);
    }
    ASSERT_FALSE(sheet.empty());
    EXPECT_EQ(sheet.find("@import"), std::string::npos);
    // The stylesheet is minified with no spaces, so each face is "@font-face{...}" and its body is
    // captured up to the first closing brace.
    const auto faces = matches(sheet, R"re(@font-face\{([^}]*)\})re");
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_NE(faces[0].find("font-family:Climate Crisis"), std::string::npos) << faces[0].substr(0, 200);
    EXPECT_NE(faces[0].find("src:url(data:font/woff2;base64,"), std::string::npos) << faces[0].substr(0, 200);
    // Nothing the sheet refers to lies outside it.
    for (const auto& target : matches(sheet, R"re(url\(["']?([^"')]{0,16}))re")) {
        EXPECT_TRUE(target.starts_with("data:")) << target;
    }
}

TEST(PageDocument, SplashComesFirstThenTheRootThenTheLoaderFunctions) {
    const std::string document = served_body("/index.html");
    const auto body_start = document.find("<body>");
    ASSERT_NE(body_start, std::string::npos);
    // Starting at <body> leaves the head's attributes out of the id list checked below.
    const std::string body = document.substr(body_start);
    expect_in_order(body, {
        R"(<div id="vy-splash" role="status" aria-live="polite">)",
        R"(<div id="vy-splash-inner">)",
        R"(<h1 id="vy-splash-logo">Vosterly</h1>)",
        R"(<p id="vy-splash-subtitle">Preparing for first launch... Please allow up to 5 minutes )"
        R"(for indexing to complete. The more plugins you have, the longer this can take.</p>)",
        R"(<div id="vy-splash-progress"><div></div></div>)",
        R"(<div id="root"></div>)",
        "<script>",
        "window.completeLoader",
        "window.hideLoader",
        "</script>",
        "</body>",
    });
    // Nothing the page script renders may appear before the root: the root is the only mount.
    EXPECT_EQ(matches(body, R"re(id="([^"]+)")re"),
              (std::vector<std::string>{"vy-splash", "vy-splash-inner", "vy-splash-logo",
                                        "vy-splash-subtitle", "vy-splash-progress", "root"}));
}
