// The program's pages through the real engine (offscreen, a page without a view): a page of the
// page root loads through the local page loader with its image inlined and its style sheet
// applied, fetches a font as its exact bytes, and gets nothing for addresses that lead outside the
// roots. The page reports what it saw through a page query, which the query handler hands to the
// listener.
#include "app/main_window_seams.h"
#include "cefclient/client_handler.h"
#include "cefclient/forwarded_queries.h"
#include "cefclient/message_event.h"

#include "cef_recording_client.h"
#include "test_app.h"
#include "test_files.h"
#include "wait.h"

#include "include/cef_app.h"
#include "cef_extras/qt_backend.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// The page queries that reach the view, as texts.
class QueryListener : public ClientHandler::Listener {
public:
    // Creation reports are ignored; only the page queries matter to these tests.
    void OnBrowserCreated(CefRefPtr<CefBrowser>) override {}
    // The lock pairs with Queries(), which the test polls from its own thread while this call runs
    // wherever the handler makes it.
    void PostMessageEvent(MessageEvent* event) override
    {
        // owned deletes the event when the call returns, after its message and callback have been
        // read.
        std::unique_ptr<MessageEvent> owned(event);
        std::lock_guard<std::mutex> lock(m);
        queries.append(event->message());
        ForwardedQueries::release(event->callback()); // the reference the handler took for the answer
    }
    // Returns a copy taken under the lock, so the caller can read it while further queries arrive.
    QStringList Queries()
    {
        std::lock_guard<std::mutex> lock(m);
        return queries;
    }

private:
    std::mutex m;
    QStringList queries;
};

// A 3 by 2 green image saved as PNG; the page reports its natural width, which the test expects to
// be 3.
QByteArray pngBytes()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Fixed bytes the page fetches back; the test compares them, as hex text, with what the font
// request returned.
QByteArray fontBytes() { return QByteArray::fromHex("774f4632000100ff80fe00c3287f"); }

// After load the page builds a report: whether the img source became a data address, the image
// width, the box's computed colour, the first 27 characters of its background image, the font as
// hex, and the answers for three addresses that try to leave the root. It sends the report as JSON
// through cefQuery. An error or a status other than 200 or 0 resolves to text, never to hex.
const char kPage[] = R"(<html><head><link rel="stylesheet" href="css/style.css"></head><body>
<img id="logo" src="image/logo.png"><div id="box" class="box">x</div>
<script>
function hex(buffer) {
  return Array.from(new Uint8Array(buffer)).map(function (b) { return ('0' + b.toString(16)).slice(-2); }).join('');
}
// The bytes of url as hex text, or what went wrong.
function get(url) {
  return new Promise(function (resolve) {
    var xhr = new XMLHttpRequest();
    xhr.open('GET', url);
    xhr.responseType = 'arraybuffer';
    xhr.onload = function () { resolve(xhr.status === 200 || xhr.status === 0 ? hex(xhr.response) : 'status ' + xhr.status); };
    xhr.onerror = function () { resolve('refused'); };
    xhr.send();
  });
}
window.addEventListener('load', function () {
  var img = document.getElementById('logo');
  var style = getComputedStyle(document.getElementById('box'));
  var report = {inlined: img.src.indexOf('data:image/png;base64,') === 0, width: img.naturalWidth,
                color: style.color, background: style.backgroundImage.substring(0, 27)};
  Promise.all([get('fonts/face.woff2'), get('../../../../secret.txt'), get('%2e%2e/%2e%2e/%2e%2e/secret.txt'),
               get(location.origin + '/xxxxxxxxxxxxxx..%2F' + OUTSIDE)]).then(function (answers) {
    report.font = answers[0];
    report.escapes = answers.slice(1);
    cefQuery({request: JSON.stringify(report)});
  });
});
</script></body></html>)";

class EnginePagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // template/main holds the page, style sheet, image and font; secret.txt sits in temp,
        // above the page root.
        const QString root = temp.path() + "/template";
        // The process id in the name keeps runs from sharing the file placed next to the
        // executable.
        outside = QString("engine-pages-%1-outside.txt").arg(QCoreApplication::applicationPid());
        QString page = kPage;
        page.replace("OUTSIDE", "'" + outside + "'");
        put(root + "/main/index.html", page.toUtf8());
        put(root + "/main/css/style.css", ".box { color: rgb(1, 2, 3); background-image: url(../image/logo.png); }");
        put(root + "/main/image/logo.png", pngBytes());
        put(root + "/main/fonts/face.woff2", fontBytes());
        put(temp.path() + "/secret.txt", "secret");
        // The target of the page's last attempt, which starts from the origin's root rather than
        // the page's folder.
        put(QCoreApplication::applicationDirPath() + "/template/" + outside, "secret");
        TestApplication* app = static_cast<TestApplication*>(appInstance());
        // The loader is pointed at this tree before the listener is set and any browser is
        // created.
        app->setPageRoot(root);
        app->setImageRoot("main");
        g_handler->SetListener(&listener);
    }
    void TearDown() override
    {
        g_handler->SetListener(nullptr);
        // This file lies outside the temporary directory, so its removal does not come with it.
        QFile::remove(QCoreApplication::applicationDirPath() + "/template/" + outside);
    }
    static void put(const QString& path, const QByteArray& bytes) { ASSERT_TRUE(test_support::writeFile(path, bytes)); }

    QTemporaryDir temp;
    QString outside;
    QueryListener listener;
};

TEST_F(EnginePagesTest, APageOfThePageRootLoadsWithItsImagesStyleAndFontsAndNothingFromOutside)
{
    CefWindowInfo windowless;
    // Windowless with no parent handle, so no native window is needed under the offscreen
    // platform.
    windowless.SetAsWindowless(0, false);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(windowless, g_handler.get(),
                                              "velmora://settings/local/client/main/index.html", CefBrowserSettings()));
    // Waits up to 60 seconds for the one query the page sends once all four fetches have settled.
    ASSERT_TRUE(test_support::waitFor([&] { return !listener.Queries().isEmpty(); }, 60000));
    const QJsonObject report = QJsonDocument::fromJson(listener.Queries().first().toUtf8()).object();
    EXPECT_TRUE(report.value("inlined").toBool()) << qPrintable(listener.Queries().first());
    EXPECT_EQ(report.value("width").toInt(), 3);
    EXPECT_EQ(report.value("color").toString(), "rgb(1, 2, 3)"); // the style sheet was taken as one
    // 27 characters are exactly url(" followed by the data prefix, so the background address
    // inside the style sheet was inlined too.
    EXPECT_EQ(report.value("background").toString(), "url(\"data:image/png;base64,");
    EXPECT_EQ(report.value("font").toString(), QString::fromLatin1(fontBytes().toHex()));
    const QString secret = QString::fromLatin1(QByteArray("secret").toHex());
    // Plain dot segments, encoded dot segments, and an encoded slash from the origin root; none
    // may return the secret's hex.
    EXPECT_EQ(report.value("escapes").toArray().size(), 3);
    for (const QJsonValue& escape : report.value("escapes").toArray())
        EXPECT_NE(escape.toString(), secret);

    // Force-closing the main browser and waiting for a zero count leaves the handler without
    // browsers.
    CefRefPtr<CefBrowser> browser = g_handler->GetBrowser();
    ASSERT_TRUE(browser);
    browser->GetHost()->CloseBrowser(true);
    EXPECT_TRUE(test_support::waitFor([] { return ClientHandler::GetBrowserCount() == 0; }, 30000));
}

} // namespace

int main(int argc, char** argv)
{
    // Set before anything reads them: no GPU, and the offscreen platform unless the caller chose
    // one.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);

    // As the program starts: the runtime and the scheme before the application object.
    QTemporaryDir cache(QDir::tempPath() + "/cefclient-engine-XXXXXX");
    CefRefPtr<test_support::RecordingApp> app = new test_support::RecordingApp;
    CefMainArgs args(argc, argv);
    CefSettings settings;
    settings.no_sandbox = 1;
    // The runtime runs its own UI thread, so the main thread can poll with waitFor while a page
    // loads.
    settings.multi_threaded_message_loop = 1;
    CefString(&settings.cache_path) = cache.path().toStdString();
    // The backend is installed before CefInitialize, matching the order the program starts in.
    cefqt::InstallBackend();
    CefInitialize(args, settings, app.get(), nullptr);
    // g_handler is shared with the fixture, which sets and clears its listener around each test.
    g_handler = new ClientHandler();
    setDeviceEventSink(handlerEventSink());
    g_handler->RegisterSchemeHandlerFactory("velmora", "settings");

    int rc = 0;
    {
        // The application object lives only while the tests run and is gone before CefShutdown.
        TestApplication application(argc, argv);
        // The page loader reaches this application's page roots through the main window's seams.
        registerMainWindowSeams();
        rc = RUN_ALL_TESTS();
    }
    // The handler and app references are dropped after shutdown.
    CefShutdown();
    g_handler = nullptr;
    app = nullptr;
    return rc;
}
