// dkq-collector against SQLite and against a throwaway PostgreSQL cluster:
// uploads whose sums the test computes itself are stored and come back the
// same through every endpoint, each rejection is answered 400 and counted, a
// restart keeps the readings, uploads cut off by SIGTERM are stored exactly
// when they were answered 200. (webmon's requests for the rows it records
// are seen in its program test.)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "common/text.h"
#include "common/text_file.h"
#include "tests/support/collector_process.h"
#include "tests/support/http_server.h"
#include "tests/support/sim_process.h"
#include "tests/support/smtp_server.h"

namespace dkq {
namespace {

using std::chrono::milliseconds;

using test::CollectorProcess;
using test::httpGet;

// Bit by bit, reflected polynomial 0xEDB88320: independent of zlib's table.
std::uint32_t referenceCrc32(std::string_view text) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : text) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFF;
}

std::string uploadTarget(const std::string& uid, const std::string& data,
                         std::uint32_t key = 0x4e73, const char* format = "%08x") {
    char sum[9];
    std::snprintf(sum, sizeof sum, format, referenceCrc32(uid + data) ^ key);
    return "/dkq/rec.php?uid=" + uid + "&data=" + data + "&sum=" + sum;
}

const std::regex Times(R"(\d{4}-\d\d-\d\d[T ]\d{1,2}:\d\d:\d\d[.,]\d{3}Z?)");

std::vector<std::string> matches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m)
        found.push_back(m->size() > 1 ? (*m)[1] : (*m)[0]);
    return found;
}

// The data texts of a site's readings, in order.
std::vector<std::string> storedData(int port, const std::string& uid) {
    return matches(httpGet(port, "/api/readings?uid=" + uid + "&limit=10000").body,
                   std::regex(R"re("data":"([^"]*)")re"));
}

// "2026-12-07T08:50:50.540Z" `seconds` from now.
std::string utcTimeFromNow(int seconds) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count() +
                    seconds * 1000LL;
    const std::time_t whole = ms / 1000;
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

std::string timedTarget(const std::string& data, const std::string& time,
                        const std::string& uid = "1021") {
    char sum[9];
    std::snprintf(sum, sizeof sum, "%08x", referenceCrc32(uid + data + time) ^ 0x4e73);
    return "/rec.php?uid=" + uid + "&data=" + data + "&time=" + time + "&sum=" + sum;
}

// Whether `done` came true within 30 s.
bool eventually(const std::function<bool()>& done) {
    for (int tenths = 0; tenths < 300 && !done(); ++tenths)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return done();
}

// Quoted-printable read back: soft line breaks joined, "=XX" as its byte.
std::string fromQuotedPrintable(std::string text) {
    text = std::regex_replace(text, std::regex("=\r\n"), "");
    for (std::size_t at = 0; (at = text.find('=', at)) != std::string::npos; ++at)
        text.replace(at, 3, 1, static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16)));
    return text;
}

// Runs SQL on the test's own connection to a database, as another program would.
void executeSql(const std::string& url, const std::string& sql) {
    if (url.starts_with("sqlite:")) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(url.substr(7).c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
        return;
    }
    PGconn* connection = PQconnectdb(url.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
}

// Arrival times replaced by T, so that answers compare as literal text.
std::string withoutTimes(const std::string& text) {
    return std::regex_replace(text, Times, "T");
}

class CollectorTest : public ::testing::TestWithParam<std::string> {
  protected:
    std::string database(const std::string& name) {
        if (GetParam() == "sqlite") return "sqlite:" + name;
        return cluster().createDatabase(name);
    }
    static const test::PostgresCluster& cluster() {
        static const test::PostgresCluster cluster;  // one for the run, stopped at exit
        return cluster;
    }
    test::ScratchDir dir_;
};

TEST_P(CollectorTest, StoresChecksAndServesUploadsAndKeepsThemAcrossARestart) {
    const std::string url = database("served");
    auto collector = std::make_unique<CollectorProcess>(url);
    const int port = collector->port();
    const struct {
        std::string target;
        int status;
        std::string body;
    } requests[] = {
        {uploadTarget("1021", "21.4,4.500,120"), 200, "OK"},
        {uploadTarget("-5", ""), 200, "OK"},
        {uploadTarget("1021", "-0.5,4.501,121"), 200, "OK"},
        {"/a/send.php?x=1&" + uploadTarget("1021", "7", 0x4e73, "%08X").substr(13), 200, "OK"},
        {uploadTarget("1021", "21.4,4.500,120", 0x4e72), 400, "wrong sum\n"},
        {"/rec.php?uid=1021&data=", 400, "uid, data and sum are all needed\n"},
        {"/rec.php?uid=1021&data&sum=12345678", 400, "uid, data and sum are all needed\n"},
        {uploadTarget("7", "1") + "&uid=7", 400, "uid, data, time or sum given twice\n"},
        {uploadTarget("7x", "1"), 400, "uid is not a number\n"},
        {uploadTarget("2147483648", "1"), 400, "uid is not a number\n"},
        {uploadTarget("0101", "1"), 400, "uid is not a number\n"},
        {uploadTarget("-0", "1"), 400, "uid is not a number\n"},
        {uploadTarget("9", "1"), 200, "OK"},
        {uploadTarget("9", "2,3"), 200, "OK"},
        {uploadTarget("7", std::string(4097, '1')), 400, "data is over 4096 bytes\n"},
        {uploadTarget("7", "1,,2"), 400, "data is not a list of numbers\n"},
        {uploadTarget("7", "1.,2"), 400, "data is not a list of numbers\n"},
        {"/rec.php?uid=7&data=1&sum=1234567", 400, "sum is not eight hex digits\n"},
        {"/dkq/rec.txt" + uploadTarget("7", "1").substr(12), 404, "unknown path\n"},
        {"/api/readings?uid=01", 400, "uid is needed, a number without leading zeros\n"},
        {"/api/readings?uid=1&to=2024-02-30", 400,
         "from and to are UTC times: 2024-03-05T09:07:02.123Z\n"},
        {"/api/readings?uid=1&limit=10001", 400, "limit is a count from 1 to 10000\n"},
        {"/api/readings?uid=1&points=0", 400, "points is a count from 1 to 2000\n"},
        {"/" + std::string(20000, 'x') + ".php", 414, "the request line is over 8192 bytes\n"},
        {"/web/../dashboard.js", 404, "unknown path\n"},
        {"/metrics", 431, "the request head is over 16384 bytes\n"},
    };
    for (const auto& request : requests) {
        const test::HttpAnswer answer =
            httpGet(port, request.target,
                    request.status == 431 ? "Cookie: " + std::string(17000, 'c') + "\r\n" : "");
        EXPECT_EQ(answer.status, request.status) << request.target.substr(0, 80);
        EXPECT_EQ(answer.body, request.body);
        EXPECT_NE(answer.head.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // distinct arrival times
    }

    const std::string sites = httpGet(port, "/api/uids").body;
    EXPECT_EQ(
        std::regex_replace(withoutTimes(sites), std::regex(R"("interval":[\d.]+)"),
                           R"("interval":I)"),
        R"([{"uid":-5,"count":1,"time":"T","received":"T","data":"","values":[],"interval":null},)"
        R"({"uid":9,"count":2,"time":"T","received":"T","data":"2,3","values":[2,3],"interval":I},)"
        R"({"uid":1021,"count":3,"time":"T","received":"T","data":"7","values":[7],)"
        R"("interval":I}])");
    const std::string all = httpGet(port, "/api/readings?uid=1021").body;
    const std::string first =
        R"({"time":"T","received":"T","data":"21.4,4.500,120","values":[21.4,4.5,120]})";
    const std::string second =
        R"({"time":"T","received":"T","data":"-0.5,4.501,121","values":[-0.5,4.501,121]})";
    const std::string third = R"({"time":"T","received":"T","data":"7","values":[7]})";
    EXPECT_EQ(withoutTimes(all), "[" + first + "," + second + "," + third + "]");
    const std::vector<std::string> times = matches(all, Times);
    ASSERT_EQ(times.size(), 6u);
    std::tm arrival{};
    strptime(times[0].c_str(), "%Y-%m-%dT%H:%M:%S", &arrival);
    EXPECT_LT(std::abs(std::difftime(timegm(&arrival), std::time(nullptr))), 60) << times[0];
    const std::string ranges[][2] = {
        {"&limit=2", "[" + second + "," + third + "]"},
        {"&from=" + times[2], "[" + second + "," + third + "]"},
        {"&to=" + times[2], "[" + first + "]"},
        {"&from=" + times[2] + "&to=" + times[4] + "&limit=1", "[" + second + "]"},
        {"&to=2000-01-01", "[]"},
        {"&points=1", R"([{"time":"T","readings":3,"min":[-0.5,4.5,120],"max":[21.4,4.501,121]}])"},
        {"&points=3&from=" + times[0] + "&to=" + times[2],
         R"([{"time":"T","readings":1,"min":[21.4,4.5,120],"max":[21.4,4.5,120]}])"},
    };
    for (const auto& [query, readings] : ranges)
        EXPECT_EQ(withoutTimes(httpGet(port, "/api/readings?uid=1021" + query).body), readings)
            << query;
    EXPECT_EQ(withoutTimes(httpGet(port, "/export.csv?uid=1021").body),
              "Czas (UTC);Odebrano (UTC);Warto\x9c\xe6 1;Warto\x9c\xe6 2;Warto\x9c\xe6 3;\r\n"
              "T;T;21,4;4,500;120;\r\nT;T;-0,5;4,501;121;\r\nT;T;7;\r\n");
    EXPECT_EQ(withoutTimes(httpGet(port, "/export.csv?uid=3").body),
              "Czas (UTC);Odebrano (UTC);\r\n");
    // As wide as the widest reading, not the first.
    EXPECT_EQ(
        withoutTimes(httpGet(port, "/export.csv?uid=9").body),
        "Czas (UTC);Odebrano (UTC);Warto\x9c\xe6 1;Warto\x9c\xe6 2;\r\nT;T;1;\r\nT;T;2;3;\r\n");
    const std::string metrics = httpGet(port, "/metrics").body;
    for (const char* line :
         {"\ndkq_reading_value{uid=\"1021\",position=\"1\"} 7\n",
          "\ndkq_site_readings_total{uid=\"-5\"} 1\n", "\ndkq_uploads_stored_total 6\n",
          "{reason=\"missing\"} 2\n", "{reason=\"repeated\"} 1\n", "{reason=\"uid\"} 4\n",
          "{reason=\"size\"} 1\n", "{reason=\"data\"} 2\n", "{reason=\"sum_format\"} 1\n",
          "{reason=\"sum\"} 1\n", "{reason=\"path\"} 2\n", "{reason=\"target_size\"} 1\n",
          "{reason=\"head_size\"} 1\n"})
        EXPECT_NE(metrics.find(line), std::string::npos) << line;

    EXPECT_EQ(collector->stop(), 0);
    collector = std::make_unique<CollectorProcess>(url);
    EXPECT_EQ(httpGet(collector->port(), "/api/uids").body, sites);
}

TEST_P(CollectorTest, UploadsCutOffByStopAreStoredExactlyWhenAnswered) {
    const std::string url = database("stopped");
    auto collector = std::make_unique<CollectorProcess>(url);
    std::vector<int> answered(16, 0);
    std::atomic<bool> stopping = false;
    std::atomic<bool> failedBeforeStop = false;
    std::vector<std::thread> clients;
    for (std::size_t site = 0; site < answered.size(); ++site) {
        clients.emplace_back([&, site] {
            try {
                while (httpGet(collector->port(), uploadTarget(std::to_string(100 + site),
                                                               std::to_string(answered[site])))
                           .status == 200)
                    ++answered[site];
            } catch (const std::exception&) {  // refused once stopped
            }
            failedBeforeStop = failedBeforeStop || !stopping;
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stopping = true;
    EXPECT_EQ(collector->stop(), 0);
    for (std::thread& client : clients) client.join();
    EXPECT_FALSE(failedBeforeStop);
    collector = std::make_unique<CollectorProcess>(url);
    for (std::size_t site = 0; site < answered.size(); ++site) {
        std::vector<std::string> expected;
        for (int n = 0; n < answered[site]; ++n) expected.push_back(std::to_string(n));
        EXPECT_GT(answered[site], 0);
        EXPECT_EQ(storedData(collector->port(), std::to_string(100 + site)), expected);
    }
}

TEST_P(CollectorTest, ReadingsWithTheirOwnTimeAreOrderedByItAndStoredOnce) {
    CollectorProcess collector(database("own_time"));
    const int port = collector.port();
    const std::string late =
        "/rec.php?uid=1021&data=21.4,4.500,120&time=2026-12-07T08:50:50.540Z&sum=cc617567";
    const std::string early =
        "/rec.php?uid=1021&data=21.3,4.500,119&time=2026-12-07T08:50:49.540Z&sum=3587ace1";
    const std::string timeError = "time is not a UTC time: 2026-12-07T08:50:50.540Z\n";
    const struct {
        std::string target;
        int status;
        std::string body;
    } requests[] = {
        {late, 200, "OK"},
        {late, 200, "OK"},  // its answer was lost: sent again, stored once
        {early, 200, "OK"},
        {uploadTarget("1021", "7"), 200, "OK"},
        {timedTarget("8", utcTimeFromNow(240)), 200, "OK"},
        {timedTarget("9", utcTimeFromNow(360)), 400,
         "time is more than 5 minutes ahead of the collector's clock\n"},
        {uploadTarget("1021", "21.4,4.500,120") + "&time=2026-12-07T08:50:51.540Z", 400,
         "wrong sum\n"},
        {late + "&time=2026-12-07T08:50:50.540Z", 400, "uid, data, time or sum given twice\n"},
        {timedTarget("1", "2026-12-07T08:50:50.54Z"), 400, timeError},
        {timedTarget("1", "2026-12-07 08:50:50.540Z"), 400, timeError},
        {timedTarget("1", "2026-12-07T08:50:50.540"), 400, timeError},
        {timedTarget("1", "2026-12-07T24:50:50.540Z"), 400, timeError},
        {timedTarget("1", ""), 400, timeError},
        {uploadTarget("1021", "1") + "&time", 400, timeError},
    };
    for (const auto& request : requests) {
        const test::HttpAnswer answer = httpGet(port, request.target);
        EXPECT_EQ(answer.status, request.status) << request.target;
        EXPECT_EQ(answer.body, request.body) << request.target;
    }
    EXPECT_EQ(storedData(port, "1021"),
              (std::vector<std::string>{"21.3,4.500,119", "21.4,4.500,120", "7", "8"}));
    EXPECT_EQ(std::regex_replace(httpGet(port, "/api/readings?uid=1021&to=2026-12-07T09:00").body,
                                 std::regex(R"("received":"[^"]+")"), R"("received":"R")"),
              R"([{"time":"2026-12-07T08:50:49.540Z","received":"R","data":"21.3,4.500,119",)"
              R"("values":[21.3,4.5,119]},{"time":"2026-12-07T08:50:50.540Z","received":"R",)"
              R"("data":"21.4,4.500,120","values":[21.4,4.5,120]}])");
    const std::string csv = httpGet(port, "/export.csv?uid=1021&to=2026-12-07T09:00").body;
    EXPECT_EQ(std::regex_replace(csv, std::regex("(\n[^;]+);[^;]+;"), "$1;R;"),
              "Czas (UTC);Odebrano (UTC);Warto\x9c\xe6 1;Warto\x9c\xe6 2;Warto\x9c\xe6 3;\r\n"
              "2026-12-07 8:50:49,540;R;21,3;4,500;119;\r\n"
              "2026-12-07 8:50:50,540;R;21,4;4,500;120;\r\n");
    EXPECT_NE(httpGet(port, "/api/uids").body.find(R"("uid":1021,"count":4,)"), std::string::npos);
    EXPECT_NE(httpGet(port, "/metrics").body.find("{reason=\"time\"} 6\n"), std::string::npos);
}

TEST_P(CollectorTest, UpgradesAVersionOneDatabaseKeepingEveryReading) {
    const std::string url = database("version_one");
    const bool sqlite = GetParam() == "sqlite";
    executeSql(url,
               std::string("CREATE TABLE dkq_schema (version integer NOT NULL);"
                           "INSERT INTO dkq_schema VALUES (1);"
                           "CREATE TABLE sites (uid integer PRIMARY KEY, readings bigint NOT NULL);"
                           "INSERT INTO sites VALUES (7, 2);") +
                   (sqlite ? "CREATE TABLE readings (id INTEGER PRIMARY KEY,"
                             " uid INTEGER NOT NULL, received_ms INTEGER NOT NULL,"
                             " data TEXT NOT NULL, vals TEXT NOT NULL);"
                             "CREATE INDEX readings_by_site_time ON readings (uid, received_ms);"
                             "INSERT INTO readings (uid, received_ms, data, vals) VALUES"
                             " (7, 1796633450540, '1.5', '[1.5]'),"
                             " (7, 1796633449540, '1.25', '[1.25]');"
                           : "CREATE TABLE readings (id bigint GENERATED ALWAYS AS IDENTITY"
                             " PRIMARY KEY, uid integer NOT NULL, received timestamptz NOT NULL,"
                             " data text NOT NULL, vals double precision[] NOT NULL);"
                             "CREATE INDEX readings_by_site_time ON readings (uid, received, id);"
                             "INSERT INTO readings (uid, received, data, vals) VALUES"
                             " (7, '2026-12-07 08:50:50.540Z', '1.5', '{1.5}'),"
                             " (7, '2026-12-07 08:50:49.540Z', '1.25', '{1.25}');"));
    const std::string kept =
        R"([{"time":"2026-12-07T08:50:49.540Z","received":"2026-12-07T08:50:49.540Z",)"
        R"("data":"1.25","values":[1.25]},)"
        R"({"time":"2026-12-07T08:50:50.540Z","received":"2026-12-07T08:50:50.540Z",)"
        R"("data":"1.5","values":[1.5]}])";
    for (int start = 0; start < 2; ++start) {  // upgraded once, then found current
        CollectorProcess collector(url);
        EXPECT_EQ(httpGet(collector.port(), "/api/readings?uid=7").body, kept);
        EXPECT_NE(httpGet(collector.port(), "/api/uids").body.find(R"("uid":7,"count":2,)"),
                  std::string::npos);
    }
}

// A database that stops answering: SQLite locked by another program,
// PostgreSQL's processes stopped.
TEST_P(CollectorTest, AnswersWithinFiveSecondsWhateverTheDatabaseDoesAndRecovers) {
    const std::string url = database("hung");
    sqlite3* locker = nullptr;
    const auto hang = [&](bool hung) {
        if (GetParam() == "postgresql") return cluster().signalServer(hung ? "STOP" : "CONT");
        if (!hung) return static_cast<void>(sqlite3_close(locker));  // rolls back
        sqlite3_open(url.substr(7).c_str(), &locker);
        sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    };
    auto collector = std::make_unique<CollectorProcess>(url);
    using Clock = std::chrono::steady_clock;
    const auto within5s = [](Clock::time_point start) {
        return Clock::now() - start < milliseconds(5000);
    };
    const auto answered = [&](const std::string& target) {
        const auto start = Clock::now();
        const int status = httpGet(collector->port(), target).status;
        EXPECT_TRUE(within5s(start)) << target;
        return status;
    };
    hang(true);
    EXPECT_EQ(answered(uploadTarget("5", "1")), 503);
    // SQLite's readers never wait for its writer.
    EXPECT_EQ(answered("/api/uids"), GetParam() == "postgresql" ? 503 : 200);
    hang(false);
    EXPECT_EQ(answered(uploadTarget("5", "2")), 200);
    hang(true);
    std::thread upload([&] { EXPECT_EQ(answered(uploadTarget("5", "3")), 503); });
    std::this_thread::sleep_for(milliseconds(300));
    const auto stopping = Clock::now();
    EXPECT_EQ(collector->stop(), 0);
    EXPECT_TRUE(within5s(stopping));
    upload.join();
    hang(false);
    collector = std::make_unique<CollectorProcess>(url);
    EXPECT_EQ(storedData(collector->port(), "5"), std::vector<std::string>{"2"});
}

TEST_P(CollectorTest, AlertsFireOnceAfterTheirTimeEndOnceAndAreNotRepeatedAfterARestart) {
    const std::string url = database("alerts");
    test::HttpServer hook(test::HttpMode::Answer);
    hook.failNext(1);
    const int smtpPort = test::SmtpServer().port();  // no server there until a mail failed
    const std::string hookUrl = "http://127.0.0.1:" + std::to_string(hook.port()) + "/hook";
    std::ofstream("alerts.yml")
        << "smtp: smtp://127.0.0.1:" << smtpPort << "\nfrom: dkq@plant.example\nrules:\n"
        << "  - {name: kocioł za gorący, uids: all, position: 2, above: 30, for: 5s,\n"
        << "     notify: [\"" << hookUrl << "\", \"mailto:dyzurny@plant.example\"]}\n"
        << "  - {name: obiekt milczy, uids: [6, 5], silent_after: 3 intervals, notify: [\""
        << hookUrl << "\"]}\n  - {name: cisza, uids: [7, 8], silent_after: 10m, notify: [\""
        << hookUrl << "\"]}\n";
    const std::vector<std::string> options = {"--alerts", "alerts.yml"};
    auto collector = std::make_unique<CollectorProcess>(url, options, "errors.txt");
    // Readings of uid, data and time ("00:05": 2024-03-05T09:00:05.000Z).
    const auto upload = [&](const std::vector<std::array<std::string, 3>>& readings) {
        for (const auto& [uid, data, time] : readings) {
            const std::string at = time.size() == 5 ? "2024-03-05T09:" + time + ".000Z" : time;
            EXPECT_EQ(httpGet(collector->port(), timedTarget(data, at, uid)).status, 200);
        }
    };
    upload({{"1021", "1,31", "00:00"},
            {"1021", "1,32", "00:02"},
            {"1021", "7", "00:04"},
            {"1021", "1,33", "00:05"},
            {"1021", "1,34", "00:06"},
            {"5", "1", "00:10"},
            {"5", "1", "00:20"},
            {"6", "1", "00:00"},
            {"7", "1", "00:00"},
            {"8", "1", utcTimeFromNow(0)}});
    const auto logged = [](const std::string& target, const std::string& problem) {
        return test::readFileBytes("errors.txt")
                   .find("\"kocioł za gorący\" of 1021 not delivered to " + target + " (" +
                         problem + "); next attempt in 2 s\n") != std::string::npos;
    };
    ASSERT_TRUE(eventually(
        [&] { return logged("mailto:dyzurny@plant.example", "Couldn't connect to server"); }));
    EXPECT_TRUE(logged(hookUrl, "HTTP 503"));
    test::SmtpServer smtp(smtpPort);
    const std::string fired = R"({"rule":"kocioł za gorący","state":"firing","uid":1021,)"
                              R"("position":2,"value":33,"time":"2024-03-05T09:00:05.000Z"})";
    const std::string silent = R"({"rule":"obiekt milczy","state":"firing","uid":5,)"
                               R"("time":"2024-03-05T09:00:50.000Z"})";
    const std::string quiet =
        R"({"rule":"cisza","state":"firing","uid":7,"time":"2024-03-05T09:10:00.000Z"})";
    const std::string firing = "[" + fired + "," + silent + "," + quiet + "]";
    ASSERT_TRUE(
        eventually([&] { return hook.requests().size() == 4 && smtp.messages().size() == 1; }));
    EXPECT_EQ(httpGet(collector->port(), "/api/alerts").body, firing);

    EXPECT_EQ(collector->stop(), 0);
    collector = std::make_unique<CollectorProcess>(url, options, "errors.txt");
    EXPECT_EQ(httpGet(collector->port(), "/api/alerts").body, firing);
    const std::string back = utcTimeFromNow(0);  // held still, ended, held too briefly
    upload({{"1021", "1,35", "00:07"},
            {"1021", "1,29", "00:08"},
            {"1021", "1,31", "00:09"},
            {"1021", "1,20", "00:13"},
            {"7", "2", back}});
    ASSERT_TRUE(
        eventually([&] { return hook.requests().size() == 6 && smtp.messages().size() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // nothing more comes
    std::vector<std::string> bodies;
    for (const test::HttpRequest& request : hook.requests()) bodies.push_back(request.body);
    std::sort(bodies.begin(), bodies.end());
    const std::string ended = R"({"rule":"kocioł za gorący","state":"resolved","uid":1021,)"
                              R"("position":2,"value":29,"time":"2024-03-05T09:00:08.000Z"})";
    EXPECT_EQ(bodies,
              (std::vector<std::string>{
                  quiet, R"({"rule":"cisza","state":"resolved","uid":7,"time":")" + back + "\"}",
                  fired, fired, ended, silent}));
    EXPECT_EQ(httpGet(collector->port(), "/api/alerts").body, "[" + silent + "]");
    const std::string metrics = httpGet(collector->port(), "/metrics").body;
    for (const char* line : {"\ndkq_alert_firing{rule=\"kocioł za gorący\",uid=\"1021\"} 0\n",
                             "{rule=\"obiekt milczy\",uid=\"5\"} 1\n", "milczy\",uid=\"6\"} 0\n"})
        EXPECT_NE(metrics.find(line), std::string::npos) << line;
    const std::vector<std::string> mails = smtp.messages();
    ASSERT_EQ(mails.size(), 2u);
    for (const auto& [mail, subject, text] :
         {std::tuple{mails[0], "Alarm:",
                     "trwa od 2024-03-05 9:00:05,000 UTC.\r\nWartość 2: 33."
                     "\r\nOstatni odczyt (2024-03-05 9:00:05,000 UTC): 1; 33"},
          {mails[1], "Koniec_alarmu:",
           "ustał 2024-03-05 9:00:08,000 UTC.\r\nWartość 2: 29."
           "\r\nOstatni odczyt (2024-03-05 9:00:08,000 UTC): 1; 29"}}) {
        const std::size_t body = mail.find("\r\n\r\n") + 4;
        EXPECT_EQ(std::regex_replace(mail.substr(0, body), std::regex("Date: [^\r]+"), "Date: D"),
                  "MAIL FROM:<dkq@plant.example>\nRCPT TO:<dyzurny@plant.example>\nDate: D\r\n"
                  "From: dkq@plant.example\r\nTo: dyzurny@plant.example\r\nSubject: =?UTF-8?Q?" +
                      std::string(subject) +
                      "_kocio=C5=82_za_gor=C4=85cy,_obiekt_1021?=\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n"
                      "Content-Transfer-Encoding: quoted-printable\r\n\r\n");
        EXPECT_EQ(fromQuotedPrintable(mail.substr(body)),
                  "Alarm „kocioł za gorący” obiektu 1021 " + std::string(text) + "\r\n");
    }
}

TEST(CollectorAlertsTest, AMalformedRulesFileStopsTheStartNamingItsLineAndColumn) {
    test::ScratchDir dir;
    const std::pair<const char*, const char*> files[] = {
        {"rules:\n  - name: x\n    abvoe: 3\n", "line 3, column 5: unknown key \"abvoe\""},
        {"rules: [\n", "line 2, column 1: end of sequence flow not found"},
        {"rules:\n  - {name: a, uids: all, silent_after: 3 hours}\n",
         "line 2, column 40: silent_after is a duration (10m) or a count of intervals (3 "
         "intervals)"},
        {"rules:\n  - {name: a, uids: [1], position: 1, above: 3, notify: [\"mailto:a@b\"]}\n",
         "line 2, column 58: mailto: needs smtp and from"},
        {"rules:\n  - {name: a, uids: all, silent_after: 1m}\n  - {name: a, uids: all, "
         "silent_after: 2m}\n",
         "line 3, column 12: two rules are named \"a\""},
        {"rules:\n  - {name: a, uids: all, above: 1, silent_after: 1m}\n",
         "line 2, column 5: a rule takes above or below, or silent_after"},
    };
    for (const auto& [text, message] : files) {
        std::ofstream("bad.yml") << text;
        std::remove("errors.txt");
        EXPECT_THROW(CollectorProcess("sqlite:x.db", {"--alerts", "bad.yml"}, "errors.txt"),
                     std::runtime_error);
        EXPECT_EQ(test::readFileBytes("errors.txt"),
                  std::string("dkq-collector: bad.yml: ") + message + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(SqliteAndPostgresql, CollectorTest,
                         ::testing::Values("sqlite", "postgresql"));

// webmon recording the simulated module for 5 s with this web-monitor.dat;
// its standard error.
std::string runWebmon(const std::string& uploadSettings) {
    test::SimProcess sim({"--tcp", "127.0.0.1:0", "--deterministic"});
    std::string lines;
    for (int line = 1; line <= 20; ++line) lines += "1,0,4092,L" + std::to_string(line) + "\n";
    EXPECT_TRUE(writeWholeFile("plant.cfg", "DKQ-1\n1,9600,0,1,1,1,0,0\npomiary\n" + lines +
                                                "1\n127.0.0.1\n" + std::to_string(sim.tcpPort()) +
                                                "\n0\n") &&
                writeWholeFile("web-monitor.dat", uploadSettings));
    std::system(("XDG_CONFIG_HOME=. timeout -s TERM 5 " + test::toolPath("WEBMON") +
                 " plant.cfg /start 2> webmon.err")
                    .c_str());
    return test::readFileBytes("webmon.err");
}

// HTTPS with a private authority, per-site tokens and logins for reading.
TEST(CollectorAccessTest, TlsUploadsFromWebmonTokensAndLogins) {
    test::ScratchDir dir;
    ASSERT_TRUE(test::makeTestCertificates());
    const std::string token = "Zq3xL8cYp0VwT6nB", other = "other-site-token-9f2c";
    ASSERT_TRUE(writeWholeFile("tokens", "# uid token\n1021 " + token + "\n7 " + other + "\n"));
    ASSERT_EQ(std::system(("printf 'tajne has\\305\\202o\\n' | " + test::toolPath("DKQ_COLLECTOR") +
                           " --hash-password | sed 's/^/dkq:/' > users; chmod 600 tokens users")
                              .c_str()),
              0);
    EXPECT_TRUE(test::readFileBytes("users").starts_with("dkq:$y$"));
    {
        CollectorProcess collector("sqlite:tls.db", {"--tls-cert", "server.pem", "--tls-key",
                                                     "server.key", "--tokens", "tokens"});
        const std::string settings = "URL=https://127.0.0.1:" + std::to_string(collector.port()) +
                                     "/dkq/\nUID=1021\nINREGS=17\nLOGRESP=1\nTOKEN=" + token + "\n";
        EXPECT_EQ(runWebmon(settings + "CAFILE=ca.pem\n").find("webmon:"), std::string::npos);
        const std::string log = test::readFileBytes("log_http.log");
        EXPECT_TRUE(std::regex_match(
            log, std::regex("(\r\nGET https://127\\.0\\.0\\.1:" + std::to_string(collector.port()) +
                            "/dkq/rec\\.php\\?uid=1021&data=100&sum="
                            "[0-9a-f]{8}\r\nOK)+")))
            << log;
        std::remove("log_http.log");
        const std::string why =
            "Po\xb3\xb9"
            "czenie TLS z serwerem pomiar\xf3w nie powiod\xb3o si\xea:"
            " SSL certificate problem: unable to get local issuer certificate";
        const std::string errors = runWebmon(settings);  // said once
        EXPECT_EQ(matches(errors, std::regex("webmon: .*")),
                  std::vector<std::string>{"webmon: " + decodeTextLines(why + "\r\n")[0]});
        EXPECT_EQ(test::readFileBytes("log_http.log"), "\r\n" + why + "\r\n");
    }
    CollectorProcess collector("sqlite:plain.db", {"--tokens", "tokens", "--users", "users",
                                                   "--trusted-proxy", "127.0.0.1"});
    const int port = collector.port();
    const std::string login = "Authorization: Basic ZGtxOnRham5lIGhhc8WCbw==\r\n",  // tajne hasło
        wrong = "Authorization: Basic ZGtxOnRham5l\r\n";                            // tajne
    const struct {
        std::string target, headers;
        int status;
    } requests[] = {
        {uploadTarget("1021", "1"), "", 401},
        {uploadTarget("1021", "2"), "Authorization: Bearer " + other + "\r\n", 403},
        {uploadTarget("8", "2"), "Authorization: Bearer " + other + "\r\n", 403},
        {uploadTarget("1021", "3"), "Authorization: Bearer " + token + "\r\n", 200},
        {"/", "", 401},
        {"/api/uids", login, 200},
        {"/api/readings?uid=1021", login, 200},
        {"/export.csv?uid=1021", login, 200},
        {"/metrics", login, 200},
        {"/", login, 200},
        {"/metrics", wrong + "X-Forwarded-For: 10.0.0.9, 10.0.0.1\r\n", 401},
        {"/metrics", login + "X-Forwarded-For: 10.0.0.1, 10.0.0.2\r\n", 200},
        {"/metrics", login + "X-Forwarded-For: 10.0.0.1\r\n", 429},  // waits after a failure
    };
    for (const auto& request : requests) {
        const test::HttpAnswer answer = httpGet(port, request.target, request.headers);
        EXPECT_EQ(answer.status, request.status) << request.target << " " << request.headers;
        const std::string scheme =
            request.target.find(".php?") != std::string::npos ? "Bearer" : "Basic";
        EXPECT_EQ(answer.head.find("\r\nWWW-Authenticate: " + scheme +
                                   " realm=\"dkq-collector\"\r\n") != std::string::npos,
                  request.status == 401);
    }
    std::this_thread::sleep_for(milliseconds(1100));
    EXPECT_EQ(withoutTimes(httpGet(port, "/api/readings?uid=1021", login).body),
              R"([{"time":"T","received":"T","data":"3","values":[3]}])");
    chmod("tokens", 0640);  // its group could read every site's token
    EXPECT_NE(std::system((test::toolPath("DKQ_COLLECTOR") +
                           " --listen 127.0.0.1:0 --tokens tokens 2> refused")
                              .c_str()),
              0);
    EXPECT_EQ(test::readFileBytes("refused"),
              "dkq-collector: tokens: its group or others may use it; chmod 600 tokens\n");
}

// 2000 idle connections from as many addresses and 300 that send their
// request a byte at a time keep no upload out; those that give no request
// within 10 s are closed, and at the limit the one idle longest gives way.
TEST(CollectorConnectionTest, UploadsGetInPastIdleAndTricklingConnections) {
    test::ScratchDir dir;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ASSERT_TRUE(setrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur >= 4096);
    CollectorProcess collector("sqlite:flood.db");
    const auto connectFrom = [](int port, std::uint32_t address) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{AF_INET, 0, {htonl(address)}, {}};
        sockaddr_in to{
            AF_INET, htons(static_cast<std::uint16_t>(port)), {htonl(INADDR_LOOPBACK)}, {}};
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        return fd;
    };
    std::vector<int> connections;  // 2000 idle from 127.1.x.y, then 300 trickling
    for (std::uint32_t i = 0; i < 2300; ++i)
        connections.push_back(
            connectFrom(collector.port(), i < 2000 ? 0x7F010000 + i : 0x7F020000 + i % 4));
    const auto start = std::chrono::steady_clock::now();
    const std::string head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    EXPECT_EQ(httpGet(collector.port(), uploadTarget("1", "1")).status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2000));
    for (std::size_t sent = 0; std::chrono::steady_clock::now() - start < milliseconds(11000);
         ++sent) {
        for (std::size_t i = 2000; i < connections.size(); ++i)
            send(connections[i], &head[sent % head.size()], 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(milliseconds(500));
    }
    char byte = 0;
    for (const int fd : connections) EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), 0);
    for (const int fd : connections) close(fd);

    CollectorProcess limited("sqlite:limited.db", {"--max-connections", "20"});
    std::vector<int> waiting;
    for (std::uint32_t i = 0; i < 20; std::this_thread::sleep_for(milliseconds(5)))
        waiting.push_back(connectFrom(limited.port(), 0x7F030000 + i++));
    EXPECT_EQ(httpGet(limited.port(), uploadTarget("1", "1")).status, 200);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(recv(waiting.front(), &byte, 1, MSG_DONTWAIT), 0);  // closed
    EXPECT_EQ(recv(waiting.back(), &byte, 1, MSG_DONTWAIT), -1);  // still open, nothing sent
    for (const int fd : waiting) close(fd);
}

}  // namespace
}  // namespace dkq
