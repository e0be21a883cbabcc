#include "model/relay_in_use.hpp"
#include "node_oracle.hpp"
#include "relay/relay_url.hpp"
#include "relay/url_parser.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::relay {
namespace {

constexpr std::string_view invalid = "encrypted relay URL is invalid";
constexpr std::string_view must_use_wss = "encrypted relay URL must use wss";
constexpr std::string_view loopback_only = "unencrypted relay URLs are allowed only for loopback QA";
constexpr std::string_view credentials = "encrypted relay URL contains unsupported credentials or fragment";

struct Accepted {
    std::string_view input;
    std::string_view url;
    std::string_view host;
    std::string_view why;
};

TEST(ValidateRelayUrl, AcceptsAndSerialises)
{
    const Accepted rows[] = {
        { "wss://relay.example.com/v2/connect", "wss://relay.example.com/v2/connect", "relay.example.com",
            "plain" },
        { " \t wss://relay.example.com/v2/connect\n ", "wss://relay.example.com/v2/connect",
            "relay.example.com", "white space around" },
        { "\u3000wss://relay.example.com/\u2003", "wss://relay.example.com/", "relay.example.com",
            "Unicode white space around" },
        { "WSS://RELAY.Example.COM", "wss://relay.example.com/", "relay.example.com",
            "scheme and host lower-cased, empty path becomes /" },
        { "wss://relay.example.com:443/x", "wss://relay.example.com/x", "relay.example.com",
            "default port dropped" },
        { "wss://relay.example.com:8443/x", "wss://relay.example.com:8443/x", "relay.example.com",
            "other port kept" },
        { "wss://relay.example.com/v2/connect?token=abc", "wss://relay.example.com/v2/connect?token=abc",
            "relay.example.com", "query allowed" },
        { "wss://re\tlay.exam\nple.com/v2/con\r\nnect", "wss://relay.example.com/v2/connect",
            "relay.example.com", "tabs and newlines inside are removed" },
        { "ws://localhost:8080/v2/connect", "ws://localhost:8080/v2/connect", "localhost",
            "ws to localhost" },
        { "ws://LocalHost/", "ws://localhost/", "localhost", "localhost in any case" },
        { "ws://127.0.0.1:9000/", "ws://127.0.0.1:9000/", "127.0.0.1", "ws to 127.0.0.1" },
        { "ws://127.200.3.4", "ws://127.200.3.4/", "127.200.3.4", "any 127 address" },
        { "ws://127.1/", "ws://127.0.0.1/", "127.0.0.1", "short IPv4 form" },
        { "ws://0x7f.0.0.1/", "ws://127.0.0.1/", "127.0.0.1", "hexadecimal IPv4 part" },
        { "ws://[::1]:9000/", "ws://[::1]:9000/", "[::1]", "IPv6 loopback" },
        { "ws://[0:0:0:0:0:0:0:1]/", "ws://[::1]/", "[::1]", "IPv6 loopback written out" },
        { "ws://%6C%6Fcalhost/", "ws://localhost/", "localhost", "percent-encoded host decoded" },
        { "wss:\\\\relay.example.com\\v2\\connect", "wss://relay.example.com/v2/connect", "relay.example.com",
            "backslashes count as slashes" },
        { "wss://[2001:DB8:0:0:1:0:0:1]/", "wss://[2001:db8::1:0:0:1]/", "[2001:db8::1:0:0:1]",
            "IPv6 compressed at the first longest run" },
        { "wss://b\u00fccher.example/", "wss://xn--bcher-kva.example/", "xn--bcher-kva.example",
            "non-ASCII host through UTS-46" },
    };
    for (const Accepted& row : rows) {
        auto result = validate_relay_url(row.input);
        ASSERT_TRUE(result) << row.why << ": " << result.error().chain_text();
        EXPECT_EQ(result->url, row.url) << row.why;
        EXPECT_EQ(result->host, row.host) << row.why;
    }
}

struct Refused {
    std::string_view input;
    std::string_view text;
    std::string_view why;
};

TEST(ValidateRelayUrl, RefusesWithTheTextOfTheFirstFailingRule)
{
    const Refused rows[] = {
        { "", invalid, "empty" },
        { "relay.example.com/v2/connect", invalid, "no scheme" },
        { "wss://", invalid, "no host" },
        { "wss://relay.example.com:65536/", invalid, "port out of range" },
        { "wss://exa mple.com/", invalid, "space in host" },
        { "wss://256.0.0.1/", invalid, "IPv4 part out of range" },
        { "wss://[::1/", invalid, "unclosed IPv6" },
        { "http://localhost/", must_use_wss, "http, even to localhost" },
        { "https://relay.example.com/", must_use_wss, "https" },
        { "foo://relay.example.com/", must_use_wss, "other scheme" },
        { "ws://192.168.1.10/", loopback_only, "private LAN address" },
        { "ws://relay.example.com/", loopback_only, "ws to a domain" },
        { "ws://[::ffff:127.0.0.1]/", loopback_only, "IPv4-mapped IPv6 of a 127 address" },
        { "ws://localhost./", loopback_only, "localhost with a trailing dot" },
        { "ws://user@192.168.1.10/", loopback_only, "scheme rule comes before credentials" },
        { "wss://user@relay.example.com/", credentials, "user name" },
        { "wss://:secret@relay.example.com/", credentials, "password only" },
        { "wss://relay.example.com/v2/connect#frag", credentials, "fragment" },
        { "wss://relay.example.com/#", credentials, "empty fragment" },
        { "ws://user:pw@localhost/", credentials, "credentials on a loopback ws URL" },
    };
    for (const Refused& row : rows) {
        auto result = validate_relay_url(row.input);
        ASSERT_FALSE(result) << row.why << ": accepted as " << result->url;
        EXPECT_EQ(result.error().message(), row.text) << row.why;
    }
}

TEST(ValidateRelayUrl, ParseFailureCarriesTheParserMessageAsCause)
{
    auto result = validate_relay_url("");
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().cause(), nullptr);
    EXPECT_EQ(result.error().chain_text(),
        "encrypted relay URL is invalid: URL is relative and there is no base URL");
}

TEST(ConfiguredRelayUrl, VariableOverridesTheSettingExactlyAsGiven)
{
    FakeEnvironment environment;
    EXPECT_EQ(configured_relay_url(environment, "wss://stored.example/v2/connect"),
        "wss://stored.example/v2/connect");
    environment.set("VELMORA_RELAY_URL", "  ws://localhost:9/  ");
    EXPECT_EQ(configured_relay_url(environment, "wss://stored.example/"), "  ws://localhost:9/  ");
    environment.set("VELMORA_RELAY_URL", "");
    std::string empty = configured_relay_url(environment, "wss://stored.example/");
    EXPECT_EQ(empty, "");
    auto validated = validate_relay_url(empty);
    ASSERT_FALSE(validated);
    EXPECT_EQ(validated.error().message(), invalid);
    ASSERT_NE(validated.error().cause(), nullptr);
    // Not UTF-8: ignored, the setting holds.
    environment.set("VELMORA_RELAY_URL", "wss://\xff.example/");
    EXPECT_EQ(configured_relay_url(environment, "wss://stored.example/"), "wss://stored.example/");
}

// What the settings page names: the relay really used, or none for the placeholder default.
TEST(RelayUrlInUse, TheVariableOrTheSettingButNeverThePlaceholder)
{
    const std::string placeholder = model::default_relay_is_placeholder ? "" : default_relay_url();
    struct Row {
        const char* why;
        std::optional<std::string> variable;
        std::string stored;
        std::string shown;
    };
    const Row rows[] = {
        { "the built-in default names no relay", std::nullopt, default_relay_url(), placeholder },
        { "a stored relay of the user's", std::nullopt, "wss://stored.example/v2/connect",
            "wss://stored.example/v2/connect" },
        { "the variable over the default", "wss://relay.example.net/v2/connect", default_relay_url(),
            "wss://relay.example.net/v2/connect" },
        { "the variable over a stored relay", "ws://127.0.0.1:9000/v2/connect", "wss://stored.example/",
            "ws://127.0.0.1:9000/v2/connect" },
        { "the variable set to the default is the default", default_relay_url(), "wss://stored.example/",
            placeholder },
    };
    for (const Row& row : rows) {
        FakeEnvironment environment;
        if (row.variable) environment.set("VELMORA_RELAY_URL", *row.variable);
        EXPECT_EQ(model::relay_url_in_use(environment, row.stored), row.shown) << row.why;
    }
}

TEST(DefaultRelayUrl, IsAValidWssUrlWithTheConnectPath)
{
    std::string url = default_relay_url();
    auto validated = validate_relay_url(url);
    ASSERT_TRUE(validated) << validated.error().chain_text();
    EXPECT_EQ(validated->url, url);
    EXPECT_TRUE(url.starts_with("wss://"));
    EXPECT_TRUE(url.ends_with("/v2/connect"));
    EXPECT_EQ(validated->url, "wss://" + validated->host + "/v2/connect");
}

// Inputs for the comparison with Node: every family of the standard's rules the validator
// depends on.
const char* const oracle_inputs[] = {
    "wss://relay.example.com/v2/connect",
    "  wss://relay.example.com/v2/connect  ",
    "\twss://relay.example.com/v2/connect\n",
    "\x01wss://relay.example.com/\x1f",
    "WSS://RELAY.EXAMPLE.COM",
    "wss://relay.example.com",
    "wss://relay.example.com:443/x",
    "wss://relay.example.com:0443/x",
    "wss://relay.example.com:8443/x",
    "wss://relay.example.com:/x",
    "wss://relay.example.com:65535/",
    "wss://relay.example.com:65536/",
    "wss://relay.example.com:99999999999999999999/",
    "wss://relay.example.com:80a/",
    "wss://relay.exa\tmple.com/v2/con\nnect",
    "wss://relay.example.com/v2/connect?token=abc",
    "wss://relay.example.com/v2/connect#frag",
    "wss://relay.example.com/#",
    "wss://relay.example.com/?",
    "wss://user@relay.example.com/",
    "wss://:secret@relay.example.com/",
    "wss://user:secret@relay.example.com/",
    "wss://@relay.example.com/",
    "wss://a@b@relay.example.com/",
    "wss://user@/",
    "ws://localhost:8080/v2/connect",
    "ws://LOCALHOST/",
    "ws://localhost./",
    "ws://127.0.0.1:9000/",
    "ws://127.1/",
    "ws://127.0.1/",
    "ws://0x7f.0.0.1/",
    "ws://0X7F.1/",
    "ws://0177.0.0.1/",
    "ws://2130706433/",
    "ws://0x7f000001/",
    "ws://127.0.0.1./",
    "ws://127.255.255.254/",
    "ws://[::1]:9000/",
    "ws://[0:0:0:0:0:0:0:1]/",
    "ws://[::ffff:127.0.0.1]/",
    "ws://[::ffff:7f00:1]/",
    "ws://[::127.0.0.1]/",
    "ws://[::2]/",
    "ws://192.168.1.10/",
    "ws://10.0.0.1:80/",
    "WS://[::1]/",
    "http://localhost/",
    "https://relay.example.com/",
    "ftp://relay.example.com:21/",
    "foo://relay.example.com/",
    "localhost:8080",
    "wss:relay.example.com/x",
    "wss:\\\\relay.example.com\\v2\\connect",
    "wss:/\\/relay.example.com/",
    "wss://relay.example.com/a/../b/./c/%2e%2E/d",
    "wss://relay.example.com/a/..",
    "wss://relay.example.com/a/%2e",
    "wss://[2001:DB8:0:0:1:0:0:1]/",
    "wss://[2001:db8::1:0:0:1]/",
    "wss://[1:0:0:2:0:0:0:3]/",
    "wss://[::]/",
    "wss://[::1",
    "wss://[:::1]/",
    "wss://[1::2::3]/",
    "wss://[::1.2.3]/",
    "wss://[::01.2.3.4]/",
    "wss://256.0.0.1/",
    "wss://1.2.3.4.5/",
    "wss://0x100000000/",
    "wss://4294967295/",
    "wss://4294967296/",
    "wss://1.2.3.09/",
    "wss://1..2/",
    "wss://example.0x/",
    "wss://example.09a/",
    "wss://exa mple.com/",
    "wss://exa%20mple.com/",
    "wss://exa%mple.com/",
    "wss://exa%25mple.com/",
    "ws://%6c%6fcalhost/",
    "wss://exa^mple.com/",
    "wss://b\xc3\xbc"
    "cher.example/",
    "wss://xn--bcher-kva.example/",
    "wss://XN--BCHER-KVA.example/",
    "wss://xn--a.example/",
    "wss://\xef\xbc\xa5\xef\xbc\xb8.com/",
    "wss://relay.example.com/caf\xc3\xa9?caf\xc3\xa9",
    "wss://relay.example.com/?a'b\"c<d>`e{f}",
    "wss://relay.example.com/p\"q<r>`s{t}u^v|w",
    "wss://relay.example.com/%zz?%zz",
    "",
    "   ",
    "relay.example.com/v2/connect",
    "//relay.example.com/",
    "wss://",
    "wss:///",
    "wss:///relay.example.com/x",
    "1wss://relay.example.com/",
};

// Prints, per input line of a JSON array, Node's parse and the relay rules applied to it.
constexpr std::string_view oracle_script = R"JS(
const inputs = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const special = new Set(['ws:', 'wss:', 'http:', 'https:', 'ftp:']);
function validate(text) {
  let u;
  try { u = new URL(text.trim()); } catch (e) { return { error: 'encrypted relay URL is invalid' }; }
  const scheme = u.protocol.slice(0, -1);
  const h = u.hostname;
  const loopback = h.toLowerCase() === 'localhost' || /^127\.\d+\.\d+\.\d+$/.test(h) || h === '[::1]';
  if (scheme === 'ws') { if (!loopback) return { error: 'unencrypted relay URLs are allowed only for loopback QA' }; }
  else if (scheme !== 'wss') return { error: 'encrypted relay URL must use wss' };
  if (u.username !== '' || u.password !== '' || u.href.includes('#'))
    return { error: 'encrypted relay URL contains unsupported credentials or fragment' };
  if (h === '') return { error: 'encrypted relay URL omitted its host' };
  return { url: u.href, host: h };
}
const out = inputs.map((text) => {
  let parse;
  try { const u = new URL(text); parse = { special: special.has(u.protocol), href: u.href, host: u.hostname }; }
  catch (e) { parse = { failed: true }; }
  return { parse, validate: validate(text) };
});
process.stdout.write(JSON.stringify(out));
)JS";

TEST(ValidateRelayUrl, AgreesWithNodeWhatwgUrl)
{
    if (!testing::system_node_available()) GTEST_SKIP() << "node is not installed at /usr/bin/node";
    nlohmann::json inputs = nlohmann::json::array();
    for (const char* input : oracle_inputs)
        inputs.push_back(input);
    std::optional<std::string> output = testing::run_system_node(oracle_script, inputs.dump());
    ASSERT_TRUE(output) << "node failed";
    nlohmann::json answers = nlohmann::json::parse(*output);
    ASSERT_EQ(answers.size(), inputs.size());
    std::size_t compared_parses = 0;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        std::string input = inputs[i];
        const nlohmann::json& node_parse = answers[i]["parse"];
        const nlohmann::json& node_validate = answers[i]["validate"];

        auto ours = parse_url(input);
        if (node_parse.contains("failed")) {
            EXPECT_FALSE(ours && ours->special)
                << "Node refuses, we accept: " << input << " as " << ours->serialize();
        } else if (node_parse["special"].get<bool>()) {
            ++compared_parses;
            ASSERT_TRUE(ours) << "Node accepts, we refuse: " << input << ": " << ours.error().message();
            EXPECT_EQ(ours->serialize(), node_parse["href"].get<std::string>()) << input;
            ASSERT_TRUE(ours->host) << input;
            EXPECT_EQ(ours->host->text, node_parse["host"].get<std::string>()) << input;
        }

        auto validated = validate_relay_url(input);
        if (node_validate.contains("error")) {
            ASSERT_FALSE(validated) << input << " accepted as " << validated->url;
            EXPECT_EQ(validated.error().message(), node_validate["error"].get<std::string>()) << input;
        } else {
            ASSERT_TRUE(validated) << input << ": " << validated.error().chain_text();
            EXPECT_EQ(validated->url, node_validate["url"].get<std::string>()) << input;
            EXPECT_EQ(validated->host, node_validate["host"].get<std::string>()) << input;
        }
    }
    EXPECT_GE(compared_parses, 40u);
}

} // namespace
} // namespace velmora::relay
