#include <algorithm>
#include <ctime>

#include "tests/Modules/MetrikSdk/support/PluginFixture.h"

using namespace std::chrono_literals;

namespace {

using Manner = Reply::Manner;

/// A collector that answers its first requests as a list says, and accepts all later ones. It records what it
/// accepted.
class TheMisbehavingCollector : public PluginFixture {
protected:
    /// Reports events before there is an uploader. Otherwise, a slow machine would spread them over more
    /// requests.
    void ReportBeforehand(int count) {
        Start();
        Report(count);
        Stop();
    }

    void StartAgainst(std::vector<Reply> replies) {
        StartAgainstScript([this, replies](const Request&) {
            return m_answered < replies.size() ? replies[m_answered++] : Reply();
        });
    }

    void StartAgainstScript(LoopbackServer::Script script) {
        m_server = std::make_unique<LoopbackServer>([this, script](const Request& request) {
            auto reply = script(request);
            if (reply.manner == Manner::Answer && reply.status == 200)
                for (const auto& event : EventsOf(request.body))
                    m_taken.insert(event.uuid);
            return reply;
        });
        Configure("ENDPOINT", m_server->Url());
        Start();
    }

    /// Expects that every event is in exactly one place, and that the collector accepted all events that the
    /// outbox calls delivered.
    void ExpectEverythingDelivered(int count) {
        EXPECT_TRUE(WaitUntilNothingWaits());
        Stop();
        const auto status = Totals();
        EXPECT_EQ(status.stored, count);
        EXPECT_EQ(status.delivered, count);
        EXPECT_EQ(status.stored, status.delivered + status.refused + status.deadLettered + status.dropped);
        EXPECT_EQ(m_taken.size(), static_cast<std::size_t>(count));
    }

    std::size_t m_answered = 0;
    std::set<std::string> m_taken;
    std::unique_ptr<LoopbackServer> m_server;

    void ExpectNoSecretToldWithProxy(const std::string& proxy) {
        ReportBeforehand(1);
        Configure("ENDPOINT", "http://collector.example");
        SetVariable("http_proxy", proxy);
        Start();
        ASSERT_TRUE(WaitUntil([] { return Told::Failures().Count("upload: ") > 0; }, 20s));
        Stop();
        EXPECT_EQ(Told::Failures().All().at(0).find("SECRET"), std::string::npos)
            << Told::Failures().All().at(0);
    }
};

Reply Status(int status, const std::string& headers = {}, const std::string& body = "{}") {
    Reply reply;
    reply.status = status;
    reply.headers = headers;
    reply.body = body;
    return reply;
}

Reply Misbehave(Manner manner) {
    Reply reply;
    reply.manner = manner;
    return reply;
}

TEST_F(TheMisbehavingCollector, GetsWellFormedRequestsOverOneConnection) {
    ReportBeforehand(1500);
    Configure("HEADERS", "api-key=secret%20word");
    StartAgainst({});
    ExpectEverythingDelivered(1500);
    const auto requests = m_server->Requests();
    for (const auto& request : requests) {
        EXPECT_EQ(request.line, "POST /v1/logs HTTP/1.1");
        EXPECT_EQ(request.headers.at("content-type"), "application/json");
        EXPECT_EQ(request.headers.at("api-key"), "secret word");
        EXPECT_EQ(request.headers.at("content-encoding"), "gzip");
        EXPECT_EQ(request.connection, 1);
    }
    EXPECT_EQ(EventsOf(requests.at(0).body).size(), 512U);
    EXPECT_EQ(Told::Failures().All().size(), 0U);
}

TEST_F(TheMisbehavingCollector, GetsTheUserAgentOfTheConfiguration) {
    ReportBeforehand(1);
    Configure("HEADERS", "user-agent=Fleet%2F7");
    StartAgainst({});
    ExpectEverythingDelivered(1);
    EXPECT_EQ(m_server->Requests().at(0).headers.at("user-agent"), "Fleet/7");
}

TEST_F(TheMisbehavingCollector, GetsEveryEventOnceAndInOrder) {
    ReportBeforehand(1500);
    StartAgainst({});
    ExpectEverythingDelivered(1500);
    int next = 0;
    for (const auto& request : m_server->Requests())
        for (const auto& event : EventsOf(request.body)) {
            EXPECT_EQ(event.number, next++);
            EXPECT_EQ(event.sequence, next);
        }
    EXPECT_EQ(next, 1500);
}

TEST_F(TheMisbehavingCollector, GetsPlainBodiesWhenAskedFor) {
    ReportBeforehand(10);
    Configure("COMPRESSION", "none");
    StartAgainst({});
    ExpectEverythingDelivered(10);
    EXPECT_EQ(m_server->Requests().at(0).headers.count("content-encoding"), 0U);
}

TEST_F(TheMisbehavingCollector, NeverAnswersARequestOfMoreThanSomeEvents) {
    ReportBeforehand(40);
    Configure("TIMEOUT", "200");
    StartAgainstScript([](const Request& request) {
        return EventsOf(request.body).size() > 12 ? Misbehave(Manner::Never) : Status(200);
    });
    ExpectEverythingDelivered(40);
}

TEST_F(TheMisbehavingCollector, Answers503AndGetsTheSameEventsAgain) {
    ReportBeforehand(10);
    StartAgainst({Status(503)});
    ExpectEverythingDelivered(10);
    const auto requests = m_server->Requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(EventsOf(requests[0].body)[0].uuid, EventsOf(requests[1].body)[0].uuid);
    EXPECT_EQ(Told::Failures().Count("upload: "), 2) << "its beginning and its end";
}

TEST_F(TheMisbehavingCollector, AsksForATimeInSecondsAndIsGivenIt) {
    ReportBeforehand(512);
    StartAgainst({Status(429, "Retry-After: 2\r\n")});
    const auto start = std::chrono::steady_clock::now();
    ExpectEverythingDelivered(512);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(m_server->RequestCount(), 2U);
}

TEST_F(TheMisbehavingCollector, AsksForATimeByADateAndIsGivenIt) {
    ReportBeforehand(512);
    const std::time_t until = std::time(nullptr) + 3;
    std::tm utc{};
    ::gmtime_r(&until, &utc);
    char date[64];
    std::strftime(date, sizeof(date), "Retry-After: %a, %d %b %Y %H:%M:%S GMT\r\n", &utc);
    StartAgainst({Status(503, date)});
    ExpectEverythingDelivered(512);
    EXPECT_GE(std::chrono::system_clock::now(), std::chrono::system_clock::from_time_t(until));
    EXPECT_EQ(m_server->RequestCount(), 2U);
}

TEST_F(TheMisbehavingCollector, RefusesOnePoisonousEventAmong500) {
    ReportBeforehand(500);
    StartAgainstScript([](const Request& request) {
        const auto events = EventsOf(request.body);
        const bool poisonous =
            std::any_of(events.begin(), events.end(), [](const auto& event) { return event.number == 321; });
        return poisonous ? Status(400, {}, R"({"code":3,"message":"event 321 is bad"})") : Status(200);
    });
    EXPECT_TRUE(WaitUntilNothingWaits());
    Stop();
    EXPECT_EQ(Totals().stored, 500);
    EXPECT_EQ(Totals().delivered, 499);
    EXPECT_EQ(m_taken.size(), 499U);
    SQLite::Database outbox(File());
    EXPECT_FALSE(m_taken.contains(outbox.execAndGet("SELECT uuid FROM dead_letter").getString()));
    EXPECT_EQ(outbox.execAndGet("SELECT count(*) FROM dead_letter").getInt(), 1);
    EXPECT_EQ(outbox.execAndGet("SELECT payload FROM dead_letter").getString(), NumberedPayload(321));
    EXPECT_EQ(outbox.execAndGet("SELECT reason FROM dead_letter").getString(),
              "HTTP status 400: event 321 is bad");
    EXPECT_EQ(Told::Failures().Count("events refused: An event was refused for good"), 1);
    EXPECT_EQ(Told::Failures().Count("events refused: Moved to the dead letters: 1 event from "), 1);
}

TEST_F(TheMisbehavingCollector, RejectsSomeEventsOfARequest) {
    ReportBeforehand(100);
    StartAgainst({Status(200, {}, R"({"partialSuccess":{"rejectedLogRecords":"7","errorMessage":"old"}})")});
    EXPECT_TRUE(WaitUntilNothingWaits());
    Stop();
    const auto status = Totals();
    EXPECT_EQ(status.delivered, 93);
    EXPECT_EQ(status.refused, 7);
    EXPECT_EQ(m_server->RequestCount(), 1U);
    EXPECT_EQ(Told::Failures().Count("events refused: The collector rejected 7 of 100"), 1);
}

TEST_F(TheMisbehavingCollector, NeverAnswers) {
    ReportBeforehand(10);
    Configure("TIMEOUT", "300");
    StartAgainst({Misbehave(Manner::Never)});
    ExpectEverythingDelivered(10);
    EXPECT_EQ(Told::Failures().Count("upload: "), 2) << "its beginning and its end";
}

TEST_F(TheMisbehavingCollector, ClosesAfterReading) {
    ReportBeforehand(10);
    StartAgainst({Misbehave(Manner::Close)});
    ExpectEverythingDelivered(10);
}

TEST_F(TheMisbehavingCollector, ClosesHalfWayThroughTheBody) {
    ReportBeforehand(10);
    StartAgainst({Misbehave(Manner::CloseHalfway)});
    ExpectEverythingDelivered(10);
    EXPECT_EQ(m_server->RequestCount(), 3U) << "the second time in halves";
}

TEST_F(TheMisbehavingCollector, ClosesInsideTheHeadersOfAnAcceptance) {
    ReportBeforehand(1);
    StartAgainst({Misbehave(Manner::CloseInHeaders)});
    ExpectEverythingDelivered(1);
    EXPECT_EQ(m_server->RequestCount(), 2U);
}

TEST_F(TheMisbehavingCollector, WantsOtherCredentialsForAWhile) {
    ReportBeforehand(10);
    Configure("HEADERS", "api-key=secret%20word");
    StartAgainst({Status(401)});
    ExpectEverythingDelivered(10);
    const auto told = Told::Failures().All();
    ASSERT_EQ(told.size(), 2U);
    EXPECT_EQ(told[0], "upload: " + m_server->Url() +
                           "/v1/logs: HTTP status 401: {}; look at the credentials: "
                           "OTEL_EXPORTER_OTLP_HEADERS sets api-key; the events stay in the outbox");
    EXPECT_EQ(told[1], "upload: " + m_server->Url() + "/v1/logs: events are taken again");
}

TEST_F(TheMisbehavingCollector, AnswersGarbage) {
    ReportBeforehand(10);
    StartAgainst({Misbehave(Manner::SpeakNonsense)});
    ExpectEverythingDelivered(10);
    EXPECT_EQ(m_server->RequestCount(), 3U) << "the second time in halves";
}

TEST_F(TheMisbehavingCollector, AnswersABodyWithoutAnEnd) {
    ReportBeforehand(10);
    StartAgainst({Misbehave(Manner::Flood)});
    EXPECT_TRUE(WaitUntilNothingWaits());
    Stop();
    EXPECT_EQ(Totals().delivered, 10) << "the status said so, and no more is read of the body";
    EXPECT_EQ(m_server->RequestCount(), 1U);
}

TEST_F(TheMisbehavingCollector, IsALogInPage) {
    ReportBeforehand(10);
    StartAgainst({Status(200, "Content-Type: text/html\r\n", "<html>log in</html>")});
    ExpectEverythingDelivered(10);
    EXPECT_EQ(m_server->RequestCount(), 2U);
}

TEST_F(TheMisbehavingCollector, IsBehindAProxyThatWantsCredentials) {
    ReportBeforehand(1);
    LoopbackServer proxy([](const Request&) { return Status(407); });
    for (const std::string scheme : {"http", "https"}) {
        Told::Forget();
        SetVariable(scheme + "_proxy", proxy.Url());
        Configure("ENDPOINT", scheme + "://collector.example");
        Start();
        EXPECT_TRUE(WaitUntil([] { return Told::Failures().Count("upload: ") > 0; }, 20s));
        Stop();
        EXPECT_TRUE(
            Told::Failures().All().at(0).ends_with("; look at the proxy and its credentials: https_proxy, "
                                                   "http_proxy; the events stay in the outbox"))
            << Told::Failures().All().at(0);
    }
    EXPECT_EQ(Totals().waiting, 1);
}

TEST_F(TheMisbehavingCollector, RepeatsTheCredentialsThatItGot) {
    ReportBeforehand(1);
    Configure("HEADERS", "authorization=Bearer%20SECRET%2F123,x-tenant=acme");
    StartAgainst({Status(401, "", R"({"message":"bad: Bearer SECRET\/123, SECRET/123 of acme"})"),
                  Status(400, "", R"({"message":"//me:SECRET/123@host, SECRET/123; ask me@host"})")});
    EXPECT_TRUE(WaitUntilNothingWaits());
    Stop();
    const auto told = Told::Failures().All();
    ASSERT_GE(told.size(), 2U);
    EXPECT_NE(told[0].find("HTTP status 401: bad: (secret), (secret) of (secret);"), std::string::npos)
        << told[0];
    EXPECT_NE(told[1].find("HTTP status 400: //(secret)@host, (secret); ask me@host"), std::string::npos)
        << told[1];
}

TEST_F(TheMisbehavingCollector, IsBehindAProxyWhoseAddressIsWrong) {
    ExpectNoSecretToldWithProxy("http://me:SECRET@[bad");
}

TEST_F(TheMisbehavingCollector, IsBehindAProxyOfAnUnknownScheme) {
    ExpectNoSecretToldWithProxy("odd://me:SECRET@host");
}

TEST_F(TheMisbehavingCollector, RefusesOneEventWithAPage) {
    ReportBeforehand(20);
    StartAgainstScript([](const Request& request) {
        const auto events = EventsOf(request.body);
        const bool poisonous =
            std::any_of(events.begin(), events.end(), [](const auto& event) { return event.number == 13; });
        return poisonous ? Status(413, "Content-Type: TEXT/html\r\n", "<html>too large</html>") : Status(200);
    });
    EXPECT_TRUE(WaitUntilNothingWaits());
    Stop();
    EXPECT_EQ(Totals().delivered, 19);
    EXPECT_EQ(Totals().deadLettered, 1);
}

TEST_F(TheMisbehavingCollector, RedirectsAndIsNotFollowed) {
    ReportBeforehand(10);
    LoopbackServer elsewhere([](const Request&) { return Reply(); });
    Configure("HEADERS", "authorization=secret");
    StartAgainst({Status(307, "Location: " + elsewhere.Url() + "/v1/logs\r\n")});
    ExpectEverythingDelivered(10);
    EXPECT_EQ(elsewhere.RequestCount(), 0U);
}

TEST_F(TheMisbehavingCollector, IsAwayAndComesBack) {
    std::string url;
    {
        LoopbackServer gone([](const Request&) { return Reply(); });
        url = gone.Url();
    }
    Configure("ENDPOINT", url);
    Start();
    Report(10);
    EXPECT_TRUE(WaitUntil([] { return Told::Failures().Count("upload: ") == 1; }));
    Stop();
    EXPECT_EQ(Totals().waiting, 10);
    StartAgainst({});
    ExpectEverythingDelivered(10);
}

} // namespace
