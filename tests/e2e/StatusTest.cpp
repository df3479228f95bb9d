#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <Poco/Net/DatagramSocket.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/e2e/support/Disk.h"
#include "tests/e2e/support/StatusFixture.h"
#include "tests/support/FileContent.h"
#include "tests/support/ModeOf.h"
#include "tests/support/WaitUntil.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// `reportctl status` and `reportctl metrics` with the real service: each verdict and its cause.

namespace {

class Status : public StatusFixture {
protected:
    /// Names, sizes, contents and times of all files in the data directory.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_service.DataDirectory()))
            if (entry.is_regular_file())
                files[entry.path()] = ContentOf(entry.path()) +
                                      std::to_string(entry.last_write_time().time_since_epoch().count());
        return files;
    }

    void KillAServiceWithARowAndAnEvent() {
        m_service.Start();
        Service::Send(R"({"eventID":"B1"})");
        Service::Send(R"({"eventID":"A759|1"})");
        ASSERT_TRUE(WaitUntil([&] { return m_service.RowCount() == 1; }));
        ASSERT_TRUE(WaitUntil(
            [&] { return m_service.Count(m_service.OutboxFile(), "select count(*) from event") == 1; }));
        m_service.Kill();
    }
};

} // namespace

TEST_F(Status, OfAServiceThatWorksIsHealthyAndHasItsFigures) {
    m_service.Start();
    Service::Send(R"({"eventID":"B1","value":"v","createTime":1700000000})");
    Service::Send(R"({"eventID":"A759|1"})");
    Service::Send(R"({"eventID":"A999|1"})"); // a mistake of the sender: no such module
    ASSERT_TRUE(WaitUntil([&] { return ReportLedger::EndedIn(m_service.Books().total) == 3; }));
    ASSERT_TRUE(WaitUntil([&] { return m_service.RowCount() == 1; }));
    const auto json = Json(0);
    EXPECT_EQ(At(json, "reasons"), "[]");
    EXPECT_EQ(At(json, "service.running"), "true");
    EXPECT_EQ(At(json, "service.pid"), std::to_string(m_service.Process()));
    EXPECT_EQ(At(json, "service.listening"), "true");
    EXPECT_EQ(At(json, "service.portHolder.pid"), std::to_string(m_service.Process()));
    EXPECT_EQ(At(json, "service.portHolder.name"), R"("SyncServiceReport")");
    EXPECT_EQ(At(json, "service.lockHolder"), At(json, "service.portHolder"));
    EXPECT_THAT(At(json, "service.startedAt"), ContainsRegex(R"(^"....-..-..T..:..:..\....Z"$)"));
    EXPECT_EQ(At(json, "service.plugins"), R"({"logger":true,"store":true,"sdk":true})");
    EXPECT_EQ(At(json, "ledger.balanced"), "true");
    EXPECT_EQ(At(json, "ledger.total.received"), "3");
    EXPECT_EQ(At(json, "ledger.total.stored"), "1");
    EXPECT_EQ(At(json, "ledger.total.refused.moduleNotInit"), "1");
    EXPECT_EQ(At(json, "ledger.sinceStart.toAnalytics"), "1");
    EXPECT_EQ(At(json, "store.rows"), "1");
    EXPECT_EQ(At(json, "store.newestCreateTime"), R"("1700000000000")");
    EXPECT_EQ(At(json, "outbox.waiting"), "1");
    EXPECT_EQ(At(json, "outbox.modules"), R"([{"id":"A759","waiting":1,"lastSequence":1}])");
    EXPECT_EQ(At(json, "outbox.endpoint"), "null");
    EXPECT_EQ(At(json, "log.warnings"), "1");
    EXPECT_EQ(At(json, "log.errors"), "0");
}

TEST_F(Status, OfAMachineWithoutAnythingIsDown) {
    std::filesystem::remove_all(m_service.DataDirectory() + "/hublink");
    const auto json = Json(2);
    EXPECT_EQ(At(json, "service.running"), "false");
    for (const auto* unknown : {"service.pid", "service.startedAt", "service.version", "service.portHolder",
                                "ledger", "store.rows", "outbox.waiting", "outbox.lastFailure"})
        EXPECT_EQ(At(json, unknown), "null") << unknown;
    EXPECT_EQ(At(json, "store.present"), "false");
    EXPECT_FALSE(std::filesystem::exists(m_service.DataDirectory() + "/hublink")) << "it made nothing";
}

TEST_F(Status, IsDegradedByReportsThatTheStoreRefused) {
    m_service.Start();
    Service::Send(R"({"eventID":"B1","value":"it's"})");
    ASSERT_TRUE(WaitUntil([&] { return m_service.Counted(ReportLedger::Outcome::Store) == 1; }));
    Expect(1, "refused by the store");
}

TEST_F(Status, IsDegradedByMissingPlugins) {
    m_service.Remove("libOrvekSqlite.dylib");
    m_service.Remove("libMetrikSdk.dylib");
    m_service.Start();
    const auto json = Json(1);
    EXPECT_EQ(At(json, "service.plugins"), R"({"logger":true,"store":false,"sdk":false})");
}

TEST_F(Status, IsDegradedByAMissingStoreAndByMissingTables) {
    m_service.Start();
    std::filesystem::remove(m_service.DatabaseFile());
    Expect(1, "is missing");
    for (const auto* suffix : {"-wal", "-shm"})
        std::filesystem::remove(m_service.DatabaseFile() + suffix);
    SQLite::Database(m_service.DatabaseFile(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec("create table other(a)");
    Expect(1, "has not its tables");
}

TEST_F(Status, IsDegradedByDeadLetters) {
    m_service.Start();
    Service::Send(R"({"eventID":"A759|1"})");
    ASSERT_TRUE(WaitUntil([&] { return m_service.Counted(ReportLedger::Outcome::ToAnalytics) == 1; }));
    SQLite::Database(m_service.OutboxFile(), SQLite::OPEN_READWRITE, 10'000)
        .exec("update totals set dead_letters = 7");
    Expect(1, "refused 7 events for good");
}

TEST_F(Status, IsDegradedByAnUploadThatKeepsFailing) {
    m_service.SetEnvironment("OTEL_EXPORTER_OTLP_ENDPOINT=http://user:secret@127.0.0.1:9/collect?key=hidden");
    m_service.Start();
    Service::Send(R"({"eventID":"A759|1"})");
    ASSERT_TRUE(
        WaitUntil([&] { return !m_service.LogLines("Metrik/MetrikWorker:21 FailCallBackFun").empty(); }));
    const auto json = Json(1);
    EXPECT_THAT(At(json, "outbox.endpoint"), HasSubstr("127.0.0.1:9"));
    EXPECT_THAT(At(json, "outbox.lastFailure"), HasSubstr("upload"));
    for (const auto* secret : {"secret", "hidden"})
        EXPECT_THAT(m_text, Not(HasSubstr(secret)));
}

TEST_F(Status, IsDegradedWhenTheLedgerIsNotInItsFile) {
    std::filesystem::create_directories(m_service.LedgerFile()); // a directory in the file's place
    m_service.Start();
    const auto json = Json(1);
    EXPECT_EQ(At(json, "service.running"), "true");
    EXPECT_EQ(At(json, "service.pid"), std::to_string(m_service.Process()));
    EXPECT_EQ(At(json, "ledger"), "null");
    EXPECT_THAT(m_text, HasSubstr("keeps no ledger"));
}

TEST_F(Status, IsDownWhenAnotherProgramHasThePort) {
    Poco::Net::DatagramSocket other;
    other.bind(Poco::Net::SocketAddress("127.0.0.1", 9997), false, false);
    // The service is a child process and must not inherit the socket.
    ::fcntl(other.impl()->sockfd(), F_SETFD, FD_CLOEXEC);
    m_service.Launch();
    ASSERT_TRUE(WaitUntil([&] { return m_service.Output().find("in use") != std::string::npos; }));
    ASSERT_TRUE(WaitUntil([&] { return m_service.Books().counting; }));
    const auto json = Json(2);
    EXPECT_EQ(At(json, "service.running"), "true");
    EXPECT_EQ(At(json, "service.listening"), "false");
    EXPECT_EQ(At(json, "service.portHolder.pid"), std::to_string(::getpid()));
    EXPECT_THAT(m_text, HasSubstr("e2e_tests of user"));
}

TEST_F(Status, NamesTheProgramThatHasThePortThroughIPv6) {
    Poco::Net::DatagramSocket other{Poco::Net::SocketAddress::IPv6};
    other.impl()->setOption(IPPROTO_IPV6, IPV6_V6ONLY, 0);
    other.bind(Poco::Net::SocketAddress("::", 9997), false, false);
    ::fcntl(other.impl()->sockfd(), F_SETFD, FD_CLOEXEC);
    m_service.Launch();
    ASSERT_TRUE(WaitUntil([&] { return m_service.Output().find("in use") != std::string::npos; }));
    ASSERT_TRUE(WaitUntil([&] { return m_service.Books().counting; }));
    EXPECT_EQ(At(Json(2), "service.portHolder.pid"), std::to_string(::getpid()));
}

TEST_F(Status, IsDownForAUserWhenAnotherUsersServiceRuns) {
    if (::geteuid() != 0 ||
        std::system("setpriv --reuid 65534 --regid 65534 --clear-groups true 2>/dev/null") != 0)
        GTEST_SKIP() << "this needs a second user";
    m_service.Start();
    const TemporaryDirectory data;
    std::filesystem::permissions(data.Path(), std::filesystem::perms::all);
    const std::string output = data.Path() + "/output";
    const int code =
        std::system(("setpriv --reuid 65534 --regid 65534 --clear-groups env XDG_DATA_HOME=" + data.Path() +
                     " " SSR_BIN_DIR "/reportctl status --json > " + output)
                        .c_str());
    EXPECT_EQ(WEXITSTATUS(code), 2);
    const auto text = ContentOf(output);
    EXPECT_THAT(text, HasSubstr("The service of user root runs on this machine (process " +
                                std::to_string(m_service.Process()) + ")"));
    EXPECT_THAT(text, HasSubstr(R"("user": "root")"));
}

TEST_F(Status, ChangesNoFileOfAServiceThatWasKilled) {
    ASSERT_NO_FATAL_FAILURE(KillAServiceWithARowAndAnEvent());
    ASSERT_GT(std::filesystem::file_size(m_service.DatabaseFile() + "-wal"), 0U);
    const auto before = Files();
    const auto json = Json(2);
    EXPECT_EQ(At(json, "store.rows"), "1") << "which only the -wal has";
    EXPECT_EQ(At(json, "outbox.waiting"), "1");
    EXPECT_EQ(At(json, "ledger.sinceStart"), "null");
    EXPECT_EQ(Files(), before);
}

TEST_F(Status, ReadsAStoreWhoseLogEndsBehindItsHeader) { // a kill in the first commit leaves that
    m_service.Start();
    m_service.AwaitQuiet();
    m_service.Kill();
    std::filesystem::resize_file(m_service.DatabaseFile() + "-wal", 32);
    const auto before = Files();
    const auto begun = std::chrono::steady_clock::now();
    const auto json = Json(2);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5)) << "SQLite searches for ten";
    EXPECT_EQ(At(json, "store.rows"), "0");
    EXPECT_EQ(Files(), before);
}

TEST_F(Status, ReadsDatabasesWithoutTheirIndexes) { // a backup may have left them out
    ASSERT_NO_FATAL_FAILURE(KillAServiceWithARowAndAnEvent());
    std::map<std::string, std::string> before;
    for (const auto& file : {m_service.DatabaseFile(), m_service.OutboxFile()}) {
        std::filesystem::remove(file + "-shm");
        before[file + "-wal"] = ContentOf(file + "-wal");
    }
    const auto json = Json(2);
    EXPECT_EQ(At(json, "store.rows"), "1");
    EXPECT_EQ(At(json, "outbox.waiting"), "1");
    for (const auto& [file, content] : before)
        EXPECT_TRUE(ContentOf(file) == content) << file;
}

TEST_F(Status, ChangesNoFileOfAStoreThatNobodyHasOpen) {
    const auto before = Files();
    EXPECT_EQ(At(Json(2), "store.rows"), "0");
    EXPECT_EQ(Files(), before);
}

TEST_F(Status, HasAnExitCodeOfAHundredOrMoreForAWrongCommandLine) {
    int code = 0;
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"status", "--nonsense"},
                                                  {"status", "--watch", "never"},
                                                  {"metrics", "--output"}}) {
        Run(wrong, code);
        EXPECT_GE(code, 100);
    }
}

TEST_F(Status, OnAScreenHasNoColoursInAPipeAndTheVerdictFirst) {
    m_service.Start();
    int code = -1;
    const auto text = Run({"status"}, code);
    EXPECT_EQ(code, 0);
    EXPECT_THAT(text, ::testing::StartsWith("verdict    healthy\n"));
    EXPECT_THAT(text, Not(HasSubstr("\x1b")));
}

TEST_F(Status, AsMetricsPassesPromtoolAndIsWrittenWholeOrNotAtAll) {
    m_service.Start();
    Service::Send(R"({"eventID":"B1","value":"it's"})");
    ASSERT_TRUE(WaitUntil([&] { return m_service.Counted(ReportLedger::Outcome::Store) == 1; }));
    const std::string file = m_service.DataDirectory() + "/report.prom";
    int code = -1;
    EXPECT_EQ(Run({"metrics", "--output", file}, code), "");
    EXPECT_EQ(code, 0) << "also when the figures show a fault";
    EXPECT_EQ(ModeOf(file), 0644U) << "for the user of a collector";
    const auto text = ContentOf(file);
    for (const auto* sample :
         {"hublink_report_up 1\n", "hublink_report_received_total 1\n",
          "hublink_report_refused_total{reason=\"store\"} 1\n",
          "hublink_report_refused_total{reason=\"notJson\"} 0\n", "hublink_report_waiting 0\n",
          "hublink_report_outbox_dead_letters 0\n", "hublink_report_disk_free_bytes "})
        EXPECT_THAT(text, HasSubstr(sample));
    EXPECT_EQ(std::system(("promtool check metrics < " + file).c_str()), 0);

    EXPECT_THAT(Run({"metrics", "--output", m_service.DataDirectory() + "/nowhere/report.prom"}, code),
                HasSubstr("cannot write"));
    EXPECT_EQ(code, 1);
    const Disk disk(m_service.DataDirectory() + "/full", 100'000);
    disk.Fill();
    Run({"metrics", "--output", m_service.DataDirectory() + "/full/report.prom"}, code);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(std::filesystem::exists(m_service.DataDirectory() + "/full/report.prom"));
}

TEST_F(Status, AsMetricsOfNothingSaysThatItIsDown) {
    int code = -1;
    const auto text = Run({"metrics"}, code);
    EXPECT_EQ(code, 0);
    EXPECT_THAT(text, HasSubstr("hublink_report_up 0\n"));
    EXPECT_THAT(text, Not(HasSubstr("hublink_report_start_time_seconds")));
}
