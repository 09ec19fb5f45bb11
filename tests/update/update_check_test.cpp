// The start-up update check against the local test server: the request it sends, what each answer
// does to the process-wide update values, the dialog and the launch at exit.
#include "http_test_server.h"
#include "recording_hosts.h"
#include "row_name.h"
#include "stub_program.h"
#include "test_app.h"
#include "wait.h"

#include "app/application.h"
#include "update/http_request_worker.h"
#include "update/update_check.h"
#include "update/update_dialog.h"
#include "update/updater.h"

#include "cef_extras/logging.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace {

using test_support::HttpReply;
using test_support::HttpTestServer;
using test_support::RowName;

const char kPath[] = "/api/system/upgrade";

struct Host {
    const char* name;
    const char* configured;
    const char* url; // "": no check
};

void PrintTo(const Host& row, std::ostream* os) { *os << row.name; }

class UpgradeServiceAddress : public ::testing::TestWithParam<Host> {};

TEST_P(UpgradeServiceAddress, FromTheConfiguredHost)
{
    EXPECT_EQ(upgradeServiceUrl(GetParam().configured), QString(GetParam().url)) << GetParam().configured;
}

INSTANTIATE_TEST_SUITE_P(UpgradeService, UpgradeServiceAddress,
    ::testing::Values(Host{"NoneGiven", "", "http://127.0.0.1:9/api/system/upgrade"},
        Host{"OnlyBlanks", "  ", "http://127.0.0.1:9/api/system/upgrade"},
        Host{"WithAPort", "http://updates.example:8080", "http://updates.example:8080/api/system/upgrade"},
        Host{"BlanksAndASlashAround", " http://updates.example/ ", "http://updates.example/api/system/upgrade"},
        Host{"Https", "https://updates.example", "https://updates.example/api/system/upgrade"},
        Host{"UpperCase", "HTTP://Updates.Example:80", "http://updates.example:80/api/system/upgrade"},
        Host{"Ipv6", "http://[::1]:8080", "http://[::1]:8080/api/system/upgrade"},
        Host{"Ftp", "ftp://updates.example", ""},
        Host{"LocalFile", "file:///etc", ""},
        Host{"NoScheme", "updates.example", ""},
        Host{"WithAPath", "http://updates.example/api", ""},
        Host{"WithUserAndPassword", "http://user:secret@updates.example", ""},
        Host{"WithAQuery", "http://updates.example?x=1", ""},
        Host{"WithAFragment", "http://updates.example#x", ""},
        Host{"NoHost", "http://", ""},
        Host{"BlankInTheHost", "http://bad host", ""}),
    RowName());

struct Centring {
    const char* name;
    QPoint pos;
    QSize size;
    QPoint corner;
};

void PrintTo(const Centring& row, std::ostream* os) { *os << row.name; }

class DialogCentre : public ::testing::TestWithParam<Centring> {};

TEST_P(DialogCentre, OnTheMainWindow)
{
    EXPECT_EQ(centredOn(GetParam().pos, GetParam().size, QSize(375, 304)), GetParam().corner);
}

INSTANTIATE_TEST_SUITE_P(UpgradeService, DialogCentre,
    ::testing::Values(Centring{"EvenSize", {0, 0}, {1000, 700}, {312, 197}}, // centre (499, 349), dialog 375 x 304
        Centring{"OddSizeMoved", {100, 50}, {1001, 701}, {413, 248}},
        Centring{"AboveAndLeftOfTheScreen", {-500, -20}, {500, 300}, {-438, -23}},
        Centring{"OnePixel", {0, 0}, {1, 1}, {-187, -152}},
        Centring{"Empty", {0, 0}, {0, 0}, {-187, -152}}), // (0 - 1) / 2 is 0
    RowName());

// The process-wide values before each answer, so that a dropped answer shows as no change.
void markUpdateValues()
{
    g_updateDescription = "earlier notes";
    g_updateVersion = "earlier version";
    g_updateArgs.clear();
    g_updateArgList.clear();
    g_runUpdaterOnExit = 0;
}

// A check of its own against the test server, its dialog run recorded instead of shown.
class CheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cef_logging::SetLogDestination((log.path() + "/app.log").toStdString(), LOGSEVERITY_INFO);
        markUpdateValues();
        check.serviceUrl = upgradeServiceUrl(server.url());
        check.runDialog = [this](updateDlg& dialog) {
            ++dialogRuns;
            shownVersion = dialog.versionLabel->text();
            shownAt = dialog.pos();
            return 0;
        };
    }

    // Sends the check and waits until its answer was handled.
    void checkAndWait(const QString& version = "2.1", const QString& fwversion = QString())
    {
        check.doCheck(version, fwversion);
        ASSERT_TRUE(check.worker);
        bool handled = false;
        // Connected after the check's own handler, so it runs once that has returned.
        QObject::connect(check.worker, &HttpRequestWorker::on_execution_finished, [&] { handled = true; });
        ASSERT_TRUE(test_support::waitFor([&] { return handled; }));
    }

    // A taken answer sets the process-wide update values, as in the program; they are cleared so
    // that the tests after this one start without them.
    void TearDown() override
    {
        cef_logging::SetLogDestination(std::string(), LOGSEVERITY_INFO);
        g_updateDescription.clear();
        g_updateVersion.clear();
        g_updateArgs.clear();
        g_updateArgList.clear();
        g_runUpdaterOnExit = 0;
    }

    // The log's lines that tell why an answer was not taken.
    QStringList refusals() const
    {
        QFile file(log.path() + "/app.log");
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        return text.split('\n').filter("Update Error: the update check's answer is not taken: ");
    }

    TestApplication* app = TestApplication::get();
    QTemporaryDir log;
    HttpTestServer server;
    UpdateCheck check;
    int dialogRuns = 0;
    QString shownVersion;
    QPoint shownAt;
};

TEST_F(CheckTest, SendsOneGetWithTheVersionAndTheFirmwareVersion)
{
    server.route(kPath, HttpReply::json("{\"code\":1}"));
    checkAndWait("2.1.0 beta", "");
    checkAndWait("2.1", "FW/1 ü");
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].target, "/api/system/upgrade?fwversion=&noencrypt=1&version=2.1.0%20beta");
    EXPECT_EQ(server.requests()[1].target, "/api/system/upgrade?fwversion=FW%2F1%20%C3%BC&noencrypt=1&version=2.1");
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("User-Agent"), "Agent name goes here");
        EXPECT_TRUE(r.body.isEmpty());
        EXPECT_FALSE(r.hasHeader("Content-Type"));
    }
    EXPECT_EQ(check.fwversion, "FW/1 ü");
    EXPECT_EQ(check.worker->parent(), &check);
}

TEST_F(CheckTest, AnAddressThatIsNoneSendsNothing)
{
    check.serviceUrl = upgradeServiceUrl("ftp://127.0.0.1:1");
    check.doCheck("2.1", "");
    EXPECT_FALSE(check.worker);
    EXPECT_EQ(check.fwversion, "");
    QEventLoop().processEvents();
    EXPECT_EQ(server.connections(), 0);
}

struct Answer {
    std::string name;
    HttpReply reply;
    bool handled; // an answer with code 0: its values are taken
    int dialogs;
    bool silent;
    QString description;
    QString version;
    QString args;
    QString refusal; // the reason logged for an answer that is not taken
};

std::ostream& operator<<(std::ostream& out, const Answer& a) { return out << a.name; }

HttpReply json(const char* text) { return HttpReply::json(text); }

const char kTypeOne[] = R"({"code":0,"ret":{"type":"1","description":"notes","cnumber":"2.2","package":"p.zip","deployment":"d"}})";
const char kSilentArgs[] = "--update=TarquilMervane --down=p.zip --deployment=d --version= --SilentUpgrade";

class AnswerTable : public CheckTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(AnswerTable, TakesTheAnswerOrDropsIt)
{
    const Answer& a = GetParam();
    server.route(kPath, a.reply);
    if (a.reply.hang)
        check.timeoutMs = 300;
    if (a.reply.dripMs)
        check.deadlineMs = 1500;
    checkAndWait();
    // One GET of the check's own. Aborting an answer that ends with its connection can make the
    // network stack send the same GET once more on a new connection; that one goes unanswered.
    const auto& requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const test_support::RecordedRequest& r) { return r.connection == 1; }), 1);
    EXPECT_LE(requests.size(), a.reply.framing == HttpReply::Close ? 2 : 1);
    EXPECT_EQ(dialogRuns, a.dialogs);
    EXPECT_EQ(g_runUpdaterOnExit, a.silent ? 1 : 0);
    EXPECT_EQ(g_updateArgs, a.args);
    EXPECT_EQ(g_updateArgList.join(' '), a.args);
    if (a.handled) {
        EXPECT_EQ(g_updateDescription, a.description);
        EXPECT_EQ(g_updateVersion, a.version);
    } else {
        EXPECT_EQ(g_updateDescription, "earlier notes");
        EXPECT_EQ(g_updateVersion, "earlier version");
        EXPECT_TRUE(check.ret.isEmpty());
        EXPECT_FALSE(check.dialog);
    }
    if (a.dialogs) {
        EXPECT_EQ(shownVersion, a.version); // the label took the version before it was built
    }
    const QStringList refused = refusals();
    if (a.handled) {
        EXPECT_TRUE(refused.isEmpty()) << refused.join('\n').toStdString();
    } else {
        ASSERT_EQ(refused.size(), 1) << refused.join('\n').toStdString();
        EXPECT_TRUE(refused.first().contains(a.refusal)) << refused.first().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTable,
    ::testing::Values(
        Answer{"TypeZeroShowsTheDialog",
               json(R"({"code":0,"ret":{"type":"0","description":"a\nb","cnumber":"2.2","package":"p","deployment":"d"}})"), true,
               1, false, "a\nb", "2.2", "", ""},
        Answer{"TypeOneArrangesTheLaunchAtExit", json(kTypeOne), true, 0, true, "notes", "2.2", kSilentArgs, ""},
        Answer{"OtherTypesOnlyKeepTheValues", json(R"({"code":0,"ret":{"type":"2","description":"n","cnumber":"3"}})"), true, 0,
               false, "n", "3", "", ""},
        Answer{"ANumericTypeIsNoType", json(R"({"code":0,"ret":{"type":0,"description":"n","cnumber":"3"}})"), true, 0, false, "n",
               "3", "", ""},
        Answer{"ATypeWithABlankIsNoType", json(R"({"code":0,"ret":{"type":" 1","cnumber":"3"}})"), true, 0, false, "", "3", "", ""},
        Answer{"NoCodeCountsAsZero", json(R"({"ret":{"type":"1","description":"notes","cnumber":"2.2","package":"p.zip","deployment":"d"}})"),
               true, 0, true, "notes", "2.2", kSilentArgs, ""},
        Answer{"CodeZeroWrittenAsAFraction", json(R"({"code":0.0,"ret":{"type":"2","cnumber":"4"}})"), true, 0, false, "", "4", "", ""},
        Answer{"NoRetGivesEmptyValues", json(R"({"code":0})"), true, 0, false, "", "", "", ""},
        Answer{"ARetThatIsNoObjectIsEmpty", json(R"({"code":0,"ret":"1"})"), true, 0, false, "", "", "", ""},
        Answer{"MembersOfOtherTypesAreEmpty",
               json(R"({"code":0,"ret":{"type":"1","description":5,"cnumber":true,"package":["x"],"deployment":null}})"), true, 0, true,
               "", "", "--update=TarquilMervane --down= --deployment= --version= --SilentUpgrade", ""},
        Answer{"BytesThatAreNoUtf8BecomeReplacementCharacters",
               HttpReply::json(QByteArray(R"({"code":0,"ret":{"type":"2","description":"a)") + "\xFF" + R"(b","cnumber":"1"}})"), true,
               0, false, QString("a") + QChar(0xFFFD) + "b", "1", "", ""},
        Answer{"CodeOneIsDropped", json(R"({"code":1,"ret":{"type":"1","description":"x"}})"), false, 0, false, "", "", "", "the answer's code is 1"},
        Answer{"CodeAsATextIsDropped", json(R"({"code":"0","ret":{"type":"1"}})"), false, 0, false, "", "", "", "the answer's code is \"0\""},
        Answer{"ANonIntegralCodeIsDropped", json(R"({"code":0.5,"ret":{"type":"1"}})"), false, 0, false, "", "", "", "the answer's code is 0.5"},
        Answer{"ACodeBeyondIntIsDropped", json(R"({"code":4294967296,"ret":{"type":"1"}})"), false, 0, false, "", "", "", "the answer's code is 4294967296"},
        Answer{"ANullCodeIsDropped", json(R"({"code":null,"ret":{"type":"1"}})"), false, 0, false, "", "", "", "the answer's code is null"},
        Answer{"NotJsonIsDropped", HttpReply::ok("<html>upgrade</html>", "text/html"), false, 0, false, "", "", "", "the answer is no JSON (illegal value at byte 1)"},
        Answer{"AnArrayIsDropped", json(R"([{"code":0,"ret":{"type":"1"}}])"), false, 0, false, "", "", "", "the answer is no JSON object"},
        Answer{"AnEmptyBodyIsDropped", json(""), false, 0, false, "", "", "", "the answer is no JSON ("},
        Answer{"AServerErrorIsDropped", HttpReply::status(500, kTypeOne).header("Content-Type", "application/json"), false, 0,
               false, "", "", "", "the request failed (401): Error transferring http://127.0.0.1:"},
        Answer{"ARedirectIsDropped", HttpReply::redirect("/elsewhere").header("Content-Type", "application/json"), false, 0, false,
               "", "", "", "the request failed (399): HTTP 302 to '/elsewhere' not followed"},
        Answer{"AnAnswerOverTheLimitIsDropped",
               HttpReply::json(QByteArray(kTypeOne).replace("notes", QByteArray(1024 * 1024, 'n'))), false, 0, false, "", "", "", "the request failed (5): the answer is larger than 1048576 bytes"},
        Answer{"AnAnswerWithoutLengthOverTheLimitIsDropped",
               HttpReply::json(QByteArray(kTypeOne).replace("notes", QByteArray(1024 * 1024, 'n'))).closeDelimited(), false, 0,
               false, "", "", "", "the request failed (5): the answer is larger than 1048576 bytes"},
        Answer{"NoAnswerEndsInTheTimeOut", HttpReply::hangs(), false, 0, false, "", "", "", "the request failed (5): no answer data for 300 ms"},
        Answer{"ATricklingAnswerEndsAtTheDeadline", HttpReply::json(kTypeOne).drip(1, 100), false, 0, false, "", "", "",
               "the request failed (5): no whole answer within 1500 ms"},
        Answer{"ADroppedConnectionIsDropped", HttpReply::ok(kTypeOne).dropAfterBytes(20), false, 0, false, "", "", "", "the request failed (2): "}),
    RowName());

TEST_F(CheckTest, ARedirectsBodyIsNoAnswer)
{
    // Neither a redirect's own body nor where it points is taken.
    server.route("/elsewhere", json(kTypeOne));
    HttpReply carrying = HttpReply::redirect("/elsewhere");
    carrying.body = kTypeOne;
    server.route(kPath, carrying);
    checkAndWait();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(g_runUpdaterOnExit, 0);
}

TEST_F(CheckTest, ValuesWithBlanksAndQuotesStayWholeArguments)
{
    server.route(kPath, json(R"({"code":0,"ret":{"type":"1","package":"http://h/new version.zip",)"
                             R"("deployment":"x \"y\" --evil \\"}})"));
    checkAndWait();
    EXPECT_EQ(g_updateArgs, "--update=TarquilMervane --down=http://h/new version.zip --deployment=x \"y\" --evil \\ --version= "
                            "--SilentUpgrade");
    EXPECT_EQ(g_updateArgList, (QStringList{"--update=TarquilMervane", "--down=http://h/new version.zip",
                                            "--deployment=x \"y\" --evil \\", "--version=", "--SilentUpgrade"}));

    // At exit the updater beside the program gets exactly these, in the program folder.
    QTemporaryDir program, work;
    const QString oldExe = exeDirPath(), oldApp = appDirPath();
    exeDirPath() = program.path() + "/";
    setAppDirPath(work.path() + "/");
    ASSERT_TRUE(test_support::writeStubProgram(program.path() + "/Updater"));
    psExecUpdater();
    const test_support::StubRun run = test_support::waitForStubRun(work.path());
    exeDirPath() = oldExe;
    setAppDirPath(oldApp);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.arguments, g_updateArgList);
    EXPECT_EQ(run.workingFolder, work.path());
}

// The main window's place comes from the registered host.
TEST_F(CheckTest, TheDialogIsCentredOnThePlaceTheHostGives)
{
    server.route(kPath, json(R"({"code":0,"ret":{"type":"0","cnumber":"9"}})"));
    test_support::RecordingUpdateHost host;
    host.place = QRect(100, 50, 800, 600);
    const test_support::UpdateHostScope registered(&host);
    checkAndWait();
    ASSERT_EQ(dialogRuns, 1);
    EXPECT_EQ(shownAt, centredOn(QPoint(100, 50), QSize(800, 600), QSize(375, 304)));
    EXPECT_NE(shownAt, QPoint(0, 0));
}

TEST_F(CheckTest, TypeZeroReplacesTheDialogAndTheCheckOwnsIt)
{
    server.route(kPath, json(R"({"code":0,"ret":{"type":"0","cnumber":"9"}})"));
    ASSERT_FALSE(appMainWindow());
    checkAndWait();
    ASSERT_EQ(dialogRuns, 1);
    QPointer<updateDlg> first = check.dialog;
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->parent());
    EXPECT_EQ(shownAt, QPoint(0, 0)); // no main window to centre on: it stays where it was made
    EXPECT_EQ(first->ret.value("cnumber").toString(), "9");
    EXPECT_EQ(first->version, "");
    checkAndWait();
    EXPECT_EQ(dialogRuns, 2);
    EXPECT_TRUE(first.isNull());
    QPointer<updateDlg> second = check.dialog;
    ASSERT_TRUE(second);
    EXPECT_EQ(g_runUpdaterOnExit, 0);
    {
        UpdateCheck gone;
        gone.dialog = second;
        check.dialog = nullptr;
    }
    EXPECT_TRUE(second.isNull());
}

} // namespace
