// The update check of the application with its main window: the dialog centred on the window, and
// "开始升级" starting the updater, writing the changed page files back and quitting.
#include "http_test_server.h"
#include "own_process.h"
#include "stub_program.h"
#include "window_fixture.h"

#include "app/application.h"
#include "app/window.h"
#include "update/update_check.h"
#include "update/update_dialog.h"
#include "update/updater.h"
#include "window_test_peer.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using test_support::HttpReply;

// Fixture that runs an HTTP test server for the upgrade check and points exeDirPath() at a
// temporary folder holding a stub program named Updater, so starting the updater runs the stub
// instead of a real program.
class UpdateWindowTest : public test_support::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        server = std::make_unique<test_support::HttpTestServer>();
        // The old directory is kept so TearDown can put it back; otherwise later tests in the
        // process would keep looking for programs in a temporary folder that is deleted with the
        // fixture.
        oldExe = exeDirPath();
        // exeDirPath() returns a reference, so this assignment redirects every later lookup of the
        // executable directory.
        exeDirPath() = program.path() + "/";
        ASSERT_TRUE(test_support::writeStubProgram(program.path() + "/Updater"));
    }
    void TearDown() override
    {
        exeDirPath() = oldExe;
        WindowFixture::TearDown();
        server.reset();
    }

    std::unique_ptr<test_support::HttpTestServer> server;
    QTemporaryDir program;
    QString oldExe;
};

// Runs the whole update path in one event loop: the window's version 2.1 against a server offering
// 2.2, the dialog, the start button, the updater's launch and the quit.
TEST_F(UpdateWindowTest, TheDialogOverTheWindowStartsTheUpdaterAndQuitsWithTheWriteBack)
{
    // A quit happens once a process.
    if (test_support::ranInOwnProcess())
        return;
    ASSERT_FALSE(isQuitRequested());
    server->route("/api/system/upgrade",
                 HttpReply::json(R"({"code":0,"ret":{"type":"0","cnumber":"2.2","description":"notes",)"
                                 R"("package":"http://h/new version.zip","deployment":"full"}})"));
    openWindow("<client Name=\"Tarquil\" LoadPath=\"" + QString(test_support::startPage()) + "\" Version=\"2.1\" UpgradeUrl=\""
               + server->url() + "\"/>");
    window->move(100, 80);
    ASSERT_EQ(WindowTestPeer::modifyCachedFile(*window, path("a.xml"), "<a/>"), PageFileCache::Result::Ok);
    // The second edit leaves the cached file differing from disk, so the quit has to write "<b/>"
    // back; the end of the test reads it re-serialised with an XML declaration.
    ASSERT_EQ(WindowTestPeer::modifyCachedFile(*window, path("a.xml"), "<b/>"), PageFileCache::Result::Ok);

    // The dialog runs modally in the event loop, as at start-up; it is clicked once it shows.
    QPoint shownAt;
    QTimer poll;
    // The check and its dialog may not exist yet, so the timer keeps returning until the dialog is
    // visible, then stops itself before clicking so the click happens only once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        UpdateCheck* check = app->updateCheck();
        if (!check || !check->dialog || !check->dialog->isVisible())
            return;
        poll.stop();
        shownAt = check->dialog->pos();
        check->dialog->startButton->click();
    });
    // A zero timeout starts the check only once exec() runs, because the modal dialog needs a
    // running event loop.
    QTimer::singleShot(0, [&] {
        app->checkUpdate(0);
        poll.start(5);
    });
    // Watchdog: exiting with 1 makes the check of exec()'s result fail instead of hanging the
    // test.
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);

    ASSERT_EQ(server->requests().size(), 1);
    EXPECT_EQ(server->requests()[0].target, "/api/system/upgrade?fwversion=&noencrypt=1&version=2.1");
    // The dialog is 375×304 and must be centred on the window moved to (100, 80).
    EXPECT_EQ(shownAt, centredOn(window->pos(), window->size(), QSize(375, 304)));
    EXPECT_EQ(g_updateVersion, "2.2");
    EXPECT_TRUE(isQuitRequested());
    EXPECT_EQ(g_runUpdaterOnExit, 0);
    EXPECT_EQ(test_support::readFile(path("a.xml")), QByteArray("<?xml version=\"1.0\"?>\n<b />\n"));
    const test_support::StubRun run = test_support::waitForStubRun(programDir());
    ASSERT_TRUE(run.ran);
    // The package URL reaches the updater unencoded, space included, and --version= is empty.
    EXPECT_EQ(run.arguments, (QStringList{"--update=TarquilMervane", "--down=http://h/new version.zip",
                                          "--deployment=full", "--version="}));
    EXPECT_EQ(run.workingFolder, programDir());
}

} // namespace
