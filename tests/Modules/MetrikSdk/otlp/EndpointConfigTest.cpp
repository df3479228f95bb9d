#include "Modules/MetrikSdk/otlp/EndpointConfig.h"

#include <map>

#include <gtest/gtest.h>

using namespace MetrikSdk;
using namespace std::chrono_literals;

namespace {

using Environment = std::map<std::string, std::string>;

class TheEndpointConfig : public testing::Test {
protected:
    std::optional<otlp::EndpointConfig> Read(const Environment& environment,
                                             otlp::Signal signal = otlp::Signal::Logs) {
        m_complaints.clear();
        return otlp::ReadEndpoint(
            [&](const char* name) -> const char* {
                const auto found = environment.find(name);
                return found == environment.end() ? nullptr : found->second.c_str();
            },
            m_complaints, signal);
    }

    std::vector<std::string> m_complaints;
};

TEST_F(TheEndpointConfig, SendsNothingWithoutAnEndpoint) {
    EXPECT_FALSE(Read({}));
    EXPECT_FALSE(Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", ""}, {"OTEL_EXPORTER_OTLP_LOGS_ENDPOINT", "  "}}));
    EXPECT_TRUE(m_complaints.empty());
}

TEST_F(TheEndpointConfig, AppendsTheLogsPathToTheBaseEndpoint) {
    EXPECT_EQ(Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c:4318"}})->url, "http://c:4318/v1/logs");
    EXPECT_EQ(Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c:4318/"}})->url, "http://c:4318/v1/logs");
    EXPECT_EQ(Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "https://c/base/"}})->url, "https://c/base/v1/logs");
}

TEST_F(TheEndpointConfig, TakesTheLogsEndpointAsItIsAndBeforeTheBase) {
    EXPECT_EQ(Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://base"},
                    {"OTEL_EXPORTER_OTLP_LOGS_ENDPOINT", "http://logs/x?y=1"}})
                  ->url,
              "http://logs/x?y=1");
}

TEST_F(TheEndpointConfig, ReadsTheVariablesOfMetricsForMetrics) {
    const auto metrics = otlp::Signal::Metrics;
    EXPECT_EQ(Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c:4318"}}, metrics)->url,
              "http://c:4318/v1/metrics");
    const Environment own{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"},
                          {"OTEL_EXPORTER_OTLP_METRICS_ENDPOINT", "http://m/x"},
                          {"OTEL_EXPORTER_OTLP_METRICS_TIMEOUT", "7"},
                          {"OTEL_EXPORTER_OTLP_LOGS_TIMEOUT", "8"}};
    EXPECT_EQ(Read(own, metrics)->url, "http://m/x");
    EXPECT_EQ(Read(own, metrics)->timeout, 7ms);
    EXPECT_EQ(Read(own)->url, "http://c/v1/logs");
    EXPECT_FALSE(Read({{"OTEL_EXPORTER_OTLP_LOGS_ENDPOINT", "http://l"}}, metrics));
    const Environment none{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"}, {"OTEL_METRICS_EXPORTER", "none"}};
    EXPECT_FALSE(Read(none, metrics));
    EXPECT_TRUE(Read(none));
}

TEST_F(TheEndpointConfig, RefusesWhatIsNoHttpUrl) {
    for (const auto* bad : {"ftp://host/", "file:///etc/passwd", "collector", "http://", "http://a b/"}) {
        EXPECT_FALSE(Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", bad}})) << bad;
        EXPECT_EQ(m_complaints.size(), 1U) << bad;
    }
}

TEST_F(TheEndpointConfig, IsSwitchedOffInAnyLetterCase) {
    for (const auto* word : {"true", "TRUE", "True"})
        EXPECT_FALSE(Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"}, {"OTEL_SDK_DISABLED", word}}));
    for (const auto* word : {"false", "1", "yes", ""})
        EXPECT_TRUE(Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"}, {"OTEL_SDK_DISABLED", word}})) << word;
}

TEST_F(TheEndpointConfig, IsSwitchedOffWhereNoLogsAreToBeExported) {
    EXPECT_FALSE(Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"}, {"OTEL_LOGS_EXPORTER", "none"}}));
    EXPECT_TRUE(Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"}, {"OTEL_LOGS_EXPORTER", "otlp"}}));
    EXPECT_TRUE(m_complaints.empty());
    EXPECT_TRUE(Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"}, {"OTEL_LOGS_EXPORTER", "console"}}));
    EXPECT_EQ(m_complaints,
              std::vector<std::string>{"OTEL_LOGS_EXPORTER: only otlp and none are known, and otlp is used"});
}

TEST_F(TheEndpointConfig, TellsWhatIsSetAndHasNoEffect) {
    EXPECT_TRUE(Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"},
                      {"OTEL_EXPORTER_OTLP_LOGS_PROTOCOL", "grpc"},
                      {"OTEL_EXPORTER_OTLP_INSECURE", "true"},
                      {"OTEL_BLRP_MAX_EXPORT_BATCH_SIZE", "10"},
                      {"OTEL_SDK_DISABLED", "perhaps"}}));
    EXPECT_EQ(m_complaints,
              (std::vector<std::string>{
                  "OTEL_SDK_DISABLED is neither true nor false and counts as unset",
                  "OTEL_EXPORTER_OTLP_LOGS_PROTOCOL: only http/json is spoken, and is spoken all the same",
                  "OTEL_EXPORTER_OTLP_INSECURE has no effect: the address says http or https",
                  "OTEL_BLRP_MAX_EXPORT_BATCH_SIZE has no effect"}));
    Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"}, {"OTEL_EXPORTER_OTLP_PROTOCOL", "http/json"}});
    EXPECT_TRUE(m_complaints.empty());
    Read({{"OTEL_EXPORTER_OTLP_PROTOCOL", "grpc"}});
    EXPECT_TRUE(m_complaints.empty()) << "nothing is sent at all";
}

TEST_F(TheEndpointConfig, NamesTheHeaderThatIsIllFormed) {
    Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"},
          {"OTEL_EXPORTER_OTLP_HEADERS", "good=1,s3cr3t,api-key=s3cr3t%0d,content-type=x"}});
    EXPECT_EQ(
        m_complaints,
        (std::vector<std::string>{
            "OTEL_EXPORTER_OTLP_HEADERS: header 2 has no name and '=' and is not sent",
            "OTEL_EXPORTER_OTLP_HEADERS: the value of header api-key has control characters and is not sent",
            "OTEL_EXPORTER_OTLP_HEADERS: header content-type describes the body, and is not sent"}));
}

TEST_F(TheEndpointConfig, NamesAHeaderWhoseNameIsWrongUnlessThatMayBeASecret) {
    const auto complaint = [&](const std::string& headers) {
        Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"}, {"OTEL_EXPORTER_OTLP_HEADERS", headers}});
        return m_complaints.empty() ? "" : m_complaints.at(0);
    };
    EXPECT_EQ(
        complaint("a=1,x y=1"),
        "OTEL_EXPORTER_OTLP_HEADERS: header 2 has the name \"x y\", which no header can have, and is not "
        "sent");
    EXPECT_EQ(
        complaint("authorization: Bearer s3cr3t=x"),
        "OTEL_EXPORTER_OTLP_HEADERS: header 1 has the name \"authorization\", which no header can have, "
        "and is not sent");
    for (const auto* secret : {"Bearer c2VjcmV0", "Bearer c2VjcmV0=", "Bearer c2VjcmV0==", "=c2VjcmV0"})
        EXPECT_EQ(complaint(secret),
                  "OTEL_EXPORTER_OTLP_HEADERS: header 1 has no name and '=' and is not sent");
}

TEST_F(TheEndpointConfig, KnowsTheVariablesThatItCameFrom) {
    const auto config = Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"},
                              {"OTEL_EXPORTER_OTLP_LOGS_ENDPOINT", "nonsense"},
                              {"OTEL_EXPORTER_OTLP_LOGS_HEADERS", "a=1"},
                              {"OTEL_EXPORTER_OTLP_LOGS_COMPRESSION", "none"}});
    EXPECT_EQ(config->variables.endpoint, "OTEL_EXPORTER_OTLP_ENDPOINT");
    EXPECT_EQ(config->variables.headers, "OTEL_EXPORTER_OTLP_LOGS_HEADERS");
    EXPECT_EQ(config->variables.compression, "OTEL_EXPORTER_OTLP_LOGS_COMPRESSION");
    const auto metrics = Read({{"OTEL_EXPORTER_OTLP_METRICS_ENDPOINT", "http://m"}}, otlp::Signal::Metrics);
    EXPECT_EQ(metrics->variables.endpoint, "OTEL_EXPORTER_OTLP_METRICS_ENDPOINT");
    EXPECT_EQ(metrics->variables.headers, "OTEL_EXPORTER_OTLP_HEADERS");
    EXPECT_EQ(metrics->variables.compression, "OTEL_EXPORTER_OTLP_COMPRESSION");
}

TEST_F(TheEndpointConfig, ReadsWordsInAnyLetterCase) {
    const auto config = Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"},
                              {"OTEL_EXPORTER_OTLP_LOGS_COMPRESSION", "NONE"},
                              {"OTEL_EXPORTER_OTLP_PROTOCOL", "HTTP/JSON"}});
    EXPECT_FALSE(config->gzip);
    EXPECT_EQ(m_complaints, std::vector<std::string>());
}

TEST_F(TheEndpointConfig, TellsWhichVariablesOfMetricsHaveNoEffect) {
    const Environment environment{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"},
                                  {"OTEL_CONFIG_FILE", "otel.yaml"},
                                  {"OTEL_METRIC_EXPORT_INTERVAL", "5000"},
                                  {"OTEL_METRIC_EXPORT_TIMEOUT", "5000"},
                                  {"OTEL_EXPORTER_OTLP_METRICS_TEMPORALITY_PREFERENCE", "delta"}};
    Read(environment);
    EXPECT_EQ(m_complaints, std::vector<std::string>{"OTEL_CONFIG_FILE has no effect"});
    Read(environment, otlp::Signal::Metrics);
    EXPECT_EQ(
        m_complaints,
        (std::vector<std::string>{
            "OTEL_CONFIG_FILE has no effect", "OTEL_METRIC_EXPORT_INTERVAL has no effect",
            "OTEL_METRIC_EXPORT_TIMEOUT has no effect",
            "OTEL_EXPORTER_OTLP_METRICS_TEMPORALITY_PREFERENCE: only cumulative is known, and is used"}));
    Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"},
          {"OTEL_EXPORTER_OTLP_METRICS_TEMPORALITY_PREFERENCE", "Cumulative"}},
         otlp::Signal::Metrics);
    EXPECT_EQ(m_complaints, std::vector<std::string>());
}

TEST_F(TheEndpointConfig, DecodesHeaders) {
    const auto config = Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"},
                              {"OTEL_EXPORTER_OTLP_HEADERS", "api-key=a%20b%2Cc , x = y=z,,empty="}});
    const std::vector<std::pair<std::string, std::string>> expected{
        {"api-key", "a b,c"}, {"x", "y=z"}, {"empty", ""}};
    EXPECT_EQ(config->headers, expected);
    EXPECT_TRUE(m_complaints.empty());
}

TEST_F(TheEndpointConfig, RefusesHeadersThatWouldForgeOthersWithoutRepeatingTheirText) {
    for (const auto* bad : {"a=x%0d%0aEvil: 1", "a b=secret", "noequals", "=v", "Content-Type=text/plain",
                            "content-length=0"}) {
        const auto config =
            Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"}, {"OTEL_EXPORTER_OTLP_HEADERS", bad}});
        EXPECT_TRUE(config->headers.empty()) << bad;
        ASSERT_EQ(m_complaints.size(), 1U) << bad;
        EXPECT_EQ(m_complaints[0].find("secret"), std::string::npos);
    }
}

TEST_F(TheEndpointConfig, LetsTheSignalsOwnVariableWinInEveryPair) {
    const auto config = Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"},
                              {"OTEL_EXPORTER_OTLP_HEADERS", "a=1"},
                              {"OTEL_EXPORTER_OTLP_LOGS_HEADERS", "b=2"},
                              {"OTEL_EXPORTER_OTLP_TIMEOUT", "1000"},
                              {"OTEL_EXPORTER_OTLP_LOGS_TIMEOUT", "2000"},
                              {"OTEL_EXPORTER_OTLP_COMPRESSION", "gzip"},
                              {"OTEL_EXPORTER_OTLP_LOGS_COMPRESSION", "none"},
                              {"OTEL_EXPORTER_OTLP_CERTIFICATE", "/base.pem"},
                              {"OTEL_EXPORTER_OTLP_LOGS_CERTIFICATE", "/logs.pem"},
                              {"OTEL_EXPORTER_OTLP_CLIENT_KEY", "/base.key"},
                              {"OTEL_EXPORTER_OTLP_LOGS_CLIENT_KEY", "/logs.key"},
                              {"OTEL_EXPORTER_OTLP_CLIENT_CERTIFICATE", "/base.crt"},
                              {"OTEL_EXPORTER_OTLP_LOGS_CLIENT_CERTIFICATE", "/logs.crt"}});
    ASSERT_EQ(config->headers.size(), 1U);
    EXPECT_EQ(config->headers[0].first, "b");
    EXPECT_EQ(config->timeout, 2s);
    EXPECT_FALSE(config->gzip);
    EXPECT_EQ(config->certificate, "/logs.pem");
    EXPECT_EQ(config->clientKey, "/logs.key");
    EXPECT_EQ(config->clientCertificate, "/logs.crt");
}

TEST_F(TheEndpointConfig, TakesTheCommonVariableOfEachPairToo) {
    const auto config = Read({{"OTEL_EXPORTER_OTLP_LOGS_ENDPOINT", "http://c"},
                              {"OTEL_EXPORTER_OTLP_COMPRESSION", "none"},
                              {"OTEL_EXPORTER_OTLP_TIMEOUT", "250"}});
    EXPECT_FALSE(config->gzip);
    EXPECT_EQ(config->timeout, 250ms);
}

TEST_F(TheEndpointConfig, KeepsTheDefaultForAValueThatMakesNoSense) {
    for (const auto* bad : {"0", "-1", "ten", "10s", "99999999999999999999"}) {
        EXPECT_EQ(
            Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"}, {"OTEL_EXPORTER_OTLP_TIMEOUT", bad}})->timeout,
            10s);
        EXPECT_EQ(m_complaints.size(), 1U) << bad;
    }
    EXPECT_TRUE(
        Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"}, {"OTEL_EXPORTER_OTLP_COMPRESSION", "zstd"}})
            ->gzip);
    EXPECT_EQ(m_complaints.size(), 1U);
}

TEST_F(TheEndpointConfig, TakesTheCommonVariableWhereTheSignalsOwnMakesNoSense) {
    const auto config = Read({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c"},
                              {"OTEL_EXPORTER_OTLP_LOGS_ENDPOINT", "gopher://c"},
                              {"OTEL_EXPORTER_OTLP_TIMEOUT", "250"},
                              {"OTEL_EXPORTER_OTLP_LOGS_TIMEOUT", "soon"},
                              {"OTEL_EXPORTER_OTLP_COMPRESSION", "none"},
                              {"OTEL_EXPORTER_OTLP_LOGS_COMPRESSION", "zstd"}});
    ASSERT_TRUE(config);
    EXPECT_EQ(config->url, "http://c/v1/logs");
    EXPECT_EQ(config->timeout, 250ms);
    EXPECT_FALSE(config->gzip);
    EXPECT_EQ(m_complaints.size(), 3U);
}

TEST_F(TheEndpointConfig, ShowsAUrlWithoutItsSecrets) {
    EXPECT_EQ(otlp::WithoutSecrets("https://user:pass@host:4318/v1/logs?token=secret#f"),
              "https://host:4318/v1/logs");
}

} // namespace
