/*
 * Drives the running program's pages for end-to-end tests. It finds the QWebEngineView inside a
 * CEF view and runs scripts in it synchronously, spinning waitFor until the asynchronous result
 * arrives. Clicks, value changes, reads and cefQuery requests are built on that; a query's answer
 * is stored in window.__answers under a fresh key and polled until it appears. Other helpers read
 * the simulated vendor library's recorded calls, properties and memory, wait for popups and
 * panels, save screen pictures, and move the real pointer with xdotool. A low-level hook counts
 * left-button releases, one test can be rerun in a separate process, and ProgramTest::SetUp waits
 * for the main window and both devices before each test.
 */
#include "page_driver.h"

#include "app/application.h"
#include "app/start_snapshot.h"
#include "cefclient/popwidget.h"

#include "wait.h"
#include "windows.h"

#include "vq/vq_api.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtNumeric>

#include <cstdio>
#include <memory>

namespace e2e {

using test_support::waitFor;

const char kStartPage[] = "velmora://settings/local/client/main/index.html";
const char kPopupPage[] = "velmora://settings/local/client/popup/index.html";
const char kMouseId[] = "HID\\VID_1A2C&PID_0E24&MI_01\\7&1A2B3C4D&0&0000";
const char kKeyboardId[] = "HID\\VID_1A2C&PID_0E30&MI_01\\7&2C3D4E5F&0&0000";
// The wait for any page load or page state; a second program run gets this plus another minute.
const int kLoadMs = 60000;

// Null view, or no engine view among its children, gives nullptr; otherwise the first one found.
QWebEngineView* engineViewOf(QCefWebView* view)
{
    const QList<QWebEngineView*> views = view ? view->findChildren<QWebEngineView*>() : QList<QWebEngineView*>();
    return views.isEmpty() ? nullptr : views.first();
}

QVariant eval(QWebEngineView* view, const QString& script)
{
    struct Result {
        bool done = false;
        QVariant value;
    };
    // The result lives in a shared pointer, so a callback arriving after waitFor has given up
    // still writes into a live object. In that case eval answers an empty QVariant.
    auto result = std::make_shared<Result>();
    view->page()->runJavaScript(script, [result](const QVariant& v) {
        result->value = v;
        result->done = true;
    });
    waitFor([&] { return result->done; });
    return result->value;
}

QString text(QWebEngineView* view, const QString& script) { return eval(view, script).toString(); }

QString jsString(const QString& text)
{
    // Encodes the text as a one-element JSON array and indexes it, which gives a JavaScript string
    // literal with quotes and escapes: a"b becomes ["a\"b"][0].
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)) + "[0]";
}

void send(QWebEngineView* view, const QString& request)
{
    // The trailing 0 makes the script's value a plain number rather than whatever cefQuery
    // returns.
    eval(view, "window.cefQuery({request: " + jsString(request) + "}); 0");
}

QString query(QWebEngineView* view, const QString& request, int ms)
{
    // A process-wide counter gives each query its own answer slot, so an earlier answer is never
    // read for a later request.
    static int next = 0;
    const QString key = QString::number(++next);
    eval(view, QString("window.__answers = window.__answers || {};"
                       "window.cefQuery({request: %1,"
                       " onSuccess: function (a) { window.__answers[%2] = 'S:' + a; },"
                       " onFailure: function (c, m) { window.__answers[%2] = 'F:' + c + ':' + m; }}); 0")
                   .arg(jsString(request), key));
    // The answer is "S:" plus the result, or "F:" plus code and message; an empty string means
    // none arrived within ms.
    QString answer;
    waitFor([&] {
        answer = text(view, "window.__answers[" + key + "] || ''");
        return !answer.isEmpty();
    }, ms);
    return answer;
}

QString command(const QJsonObject& request)
{
    return QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

QString devicesShown(QWebEngineView* view)
{
    // The comma-joined data-key values of the device list items in page order, such as
    // "K1.0,M1.0".
    return text(view, "Array.from(document.querySelectorAll('#device-list li')).map(function (li) {"
                      " return li.dataset.key; }).join(',')");
}

namespace {

// Runs body with e bound to the first element the selector matches; false when there is none.
bool onElement(QWebEngineView* view, const QString& selector, const QString& body)
{
    // The selector is passed as a string literal, while body is inserted as script text.
    return eval(view, QString("(function () { var e = document.querySelector(%1); if (!e) return false; %2; return true; })()")
                          .arg(jsString(selector), body))
        .toBool();
}

} // namespace

bool click(QWebEngineView* view, const QString& selector) { return onElement(view, selector, "e.click()"); }

bool setValue(QWebEngineView* view, const QString& selector, const QString& value)
{
    // Both events bubble, so listeners placed on ancestors of the field also see the change.
    return onElement(view, selector,
                     "e.focus(); e.value = " + jsString(value) +
                         "; e.dispatchEvent(new Event('input', {bubbles: true}));"
                         " e.dispatchEvent(new Event('change', {bubbles: true}))");
}

bool typeKey(QWebEngineView* view, Qt::Key key, quint32 scanCode, const QString& text, bool down, bool repeated)
{
    // Key events go to the view's focus proxy, the widget that takes its input; without one
    // nothing is sent. Text goes only with a press.
    QWidget* target = view->focusProxy();
    if (!target)
        return false;
    QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, scanCode, 0, 0,
                    down ? text : QString(), repeated);
    QCoreApplication::sendEvent(target, &event);
    return true;
}

bool setChecked(QWebEngineView* view, const QString& selector, bool checked)
{
    return onElement(view, selector,
                     QString("e.checked = %1; e.dispatchEvent(new Event('change', {bubbles: true}))")
                         .arg(checked ? "true" : "false"));
}

QString property(QWebEngineView* view, const QString& selector, const QString& name)
{
    return text(view, QString("(function () { var e = document.querySelector(%1); return e ? String(e[%2]) : ''; })()")
                          .arg(jsString(selector), jsString(name)));
}

bool isShown(QWebEngineView* view, const QString& selector)
{
    // An element counts as shown only if it exists and has an offsetParent.
    return eval(view, QString("(function () { var e = document.querySelector(%1); return !!e && !!e.offsetParent; })()")
                          .arg(jsString(selector)))
        .toBool();
}

QString statusLine(QWebEngineView* view) { return property(view, "#status", "textContent"); }

double topOf(QWebEngineView* view, const QString& selector)
{
    const QVariant top = eval(view, QString("(function () { var e = document.querySelector(%1);"
                                            " return e ? e.getBoundingClientRect().top : null; })()")
                                        .arg(jsString(selector)));
    // A missing element gives NaN, so any comparison with its position fails.
    return top.isNull() ? qQNaN() : top.toDouble();
}

bool showsWhole(QWebEngineView* view, const QString& selector)
{
    // Whole means the content overflows the element's box in neither direction; a missing element
    // gives false.
    return eval(view, QString("(function () { var e = document.querySelector(%1);"
                              " return !!e && e.scrollWidth <= e.clientWidth && e.scrollHeight <= e.clientHeight; })()")
                          .arg(jsString(selector)))
        .toBool();
}

int simCalls(const char* entryPoint)
{
    const VqSim& sim = VqSim::instance();
    int count = 0;
    for (int i = 0; i < sim.callCount(); ++i) {
        VqSimCall call{};
        // Calls that cannot be read are skipped, not counted.
        if (sim.callAt(i, &call) == 0 && QByteArray(call.name) == entryPoint)
            ++count;
    }
    return count;
}

QByteArray simProp(const char* deviceId, int index)
{
    uint8_t bytes[VQ_BLOCK_SIZE] = {};
    const int n = VqSim::instance().getProp(deviceId, index, bytes, sizeof bytes);
    // A read of zero or fewer bytes gives an empty array.
    return n > 0 ? QByteArray(reinterpret_cast<const char*>(bytes), n) : QByteArray();
}

QByteArray simMemory(const char* deviceId, int address, int length)
{
    QByteArray bytes(length, '\0');
    // A failed read gives an empty array, which is distinct from a read of zero bytes of the asked
    // length.
    if (VqSim::instance().getMemory(deviceId, address, reinterpret_cast<uint8_t*>(bytes.data()), length) != 0)
        return QByteArray();
    return bytes;
}

bool waitForPanel(QWebEngineView* view, const QString& panelId, int ms)
{
    return waitFor([&] {
        // Ready means the panel exists, is not hidden and has its data-state set to "ready".
        return eval(view, QString("(function () { var p = document.getElementById(%1);"
                                  " return !!p && !p.hidden && p.dataset.state === 'ready'; })()")
                              .arg(jsString(panelId)))
            .toBool();
    }, ms);
}

bool runInAnotherProgramRun(const QString& testName)
{
    QTemporaryDir tmp(QDir::tempPath() + "/second-run-XXXXXX");
    if (!tmp.isValid())
        return false;
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Temporary and runtime folders of its own: its own single-instance server and unpacked pages.
    env.insert("TMPDIR", tmp.path());
    env.insert("XDG_RUNTIME_DIR", tmp.path());
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same test program on just the named test, with disabled tests allowed so the named
    // test can be one marked to run only this way.
    run.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=" + testName, "--gtest_also_run_disabled_tests", "--gtest_brief=1"});
    const bool ended = run.waitForFinished(kLoadMs + 60000);
    const QByteArray output = run.readAll();
    // Passing needs a normal exit with code 0 and gtest's line for exactly one passed test;
    // otherwise the whole output is printed.
    const bool passed = ended && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 &&
                        output.contains("[  PASSED  ] 1 test");
    if (!passed)
        std::fprintf(stderr, "second program run of %s:\n%s\n", qPrintable(testName), output.constData());
    return passed;
}

PopWidget* waitForPopup(Window* window, const QString& urlStart)
{
    PopWidget* popup = nullptr;
    QString url;
    const bool open = waitFor([&] {
        for (auto it = window->popups().constBegin(); it != window->popups().constEnd(); ++it) {
            // A popup counts only once it is visible and holds an engine view; its key is the URL
            // it was opened with.
            if (it.key().startsWith(urlStart) && it.value() && it.value()->isVisible() && engineViewOf(it.value()->webView())) {
                popup = it.value();
                url = it.key();
                return true;
            }
        }
        return false;
    }, kLoadMs);
    if (!open)
        return nullptr;
    QWebEngineView* view = engineViewOf(popup->webView());
    // The page must have reached that URL, finished loading and defined cefQuery before requests
    // can be sent.
    const bool ready = waitFor([&] {
        return eval(view, QString("location.href === %1 && document.readyState === 'complete'"
                                  " && typeof window.cefQuery === 'function'").arg(jsString(url)))
            .toBool();
    }, kLoadMs);
    return ready ? popup : nullptr;
}

bool keepPicture(QWidget* window, const QString& name)
{
    QScreen* screen = window->screen();
    // The page engine draws on its own time: two pictures in a row alike count as drawn.
    QImage picture, last;
    // A picture is taken every 300 ms until two in a row match and have content; without a screen
    // the image stays empty and the answer is false.
    waitFor([&] {
        last = picture;
        picture = screen ? screen->grabWindow(window->winId()).toImage() : QImage();
        return imageHasContent(picture) && picture == last;
    }, kLoadMs, 300);
    return imageHasContent(picture) && picture.save(QString(TM_E2E_OUTPUT_DIR) + "/" + name, "PNG");
}

bool realPointerAvailable()
{
    // xdotool works only on X11 (the xcb platform) and only when it is found on the search path.
    return QGuiApplication::platformName() == "xcb" && !QStandardPaths::findExecutable("xdotool").isEmpty();
}

bool clickAt(const QPoint& screenPoint, bool quick)
{
    QStringList args = {"mousemove", QString::number(screenPoint.x()), QString::number(screenPoint.y())};
    // A quick click sends the press and release as separate xdotool commands; otherwise xdotool's
    // own click is used.
    args << (quick ? QStringList{"mousedown", "1", "mouseup", "1"} : QStringList{"click", "1"});
    return QProcess::execute("xdotool", args) == 0;
}

QPoint screenPointOf(QWebEngineView* view, const QString& selector)
{
    const QVariantList middle = eval(view, QString("(function () { var e = document.querySelector(%1); if (!e) return null;"
                                                   " var b = e.getBoundingClientRect();"
                                                   " return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)]; })()")
                                               .arg(jsString(selector)))
                                    .toList();
    // The element's middle in page pixels mapped to screen coordinates; a missing element gives
    // the null point.
    return middle.size() == 2 ? view->mapToGlobal(QPoint(middle[0].toInt(), middle[1].toInt())) : QPoint();
}

namespace {

// A global because the hook procedure has no context. Every LeftReleases instance shares it and
// none resets it, so callers compare counts taken before and after.
int g_leftReleases = 0;

LRESULT CALLBACK countLeftReleases(int code, WPARAM wParam, LPARAM lParam)
{
    // A negative code is passed on without being counted.
    if (code >= 0 && wParam == WM_LBUTTONUP)
        ++g_leftReleases;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

// Installs a low-level mouse hook for all threads; if installing fails, m_hook is null and nothing
// is counted.
LeftReleases::LeftReleases()
    : m_hook(SetWindowsHookExW(WH_MOUSE_LL, &countLeftReleases, GetModuleHandleW(nullptr), 0))
{
}

LeftReleases::~LeftReleases()
{
    if (m_hook)
        UnhookWindowsHookEx(static_cast<HHOOK>(m_hook));
}

int LeftReleases::count() const { return g_leftReleases; }

void ProgramTest::SetUp()
{
    // The main window must be visible and hold an engine view before any test can drive the page.
    ASSERT_TRUE(waitFor([&] {
        window = appMainWindow();
        return window && window->isVisible() && engineViewOf(window->webView());
    }, kLoadMs));
    page = engineViewOf(window->webView());
    // Each test starts only after both simulated devices are listed on the page; a timeout prints
    // what is shown.
    ASSERT_TRUE(waitFor([&] { return devicesShown(page) == "K1.0,M1.0"; }, kLoadMs)) << devicesShown(page).toStdString();
}

} // namespace e2e
