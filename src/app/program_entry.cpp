/*
 * Starts the program. A browser-runtime sub-process ends inside CefExecuteProcess; otherwise the
 * embedded resources are loaded, the runtime is set up from the system language and the private
 * folder, and the handler and its scheme are registered. The ProgramSteps object supplies the
 * backend installation, the run of the application and the updater, so each can be replaced. The
 * runtime is shut down only after the application returns, and the updater runs after that.
 */
#include "app/program_entry.h"

#include "app/application.h"
#include "app/private_temp.h"
#include "cefclient/client_app.h"
#include "cefclient/client_handler.h"
#include "resources/image_resources.h"
#include "update/updater.h"

#include "include/base/cef_logging.h"
#include "include/cef_app.h"

#include <QDir>
#include <QLocale>

// Only English and Chinese variants give distinct codes; every other language gives 0.
unsigned short userUiLanguage()
{
    const QLocale locale = QLocale::system();
    switch (locale.language()) {
    case QLocale::English:
        return locale.country() == QLocale::UnitedKingdom ? 0x0809 : 0x0409;
    case QLocale::Chinese:
        return locale.script() == QLocale::TraditionalChineseScript ? 0x0404 : 0x0804;
    default:
        return 0; // neutral
    }
}

CefSettings runtimeSettings(unsigned short langId, const QString& privateFolder)
{
    CefSettings settings;
    CefString(&settings.user_agent) = "TarquilMervane";
    CefString(&settings.product_version) = "2.1";
    // The low byte picks the locale: 0x0809 & 0xFF is 9, giving "en"; 0x0404 gives 4 and the
    // neutral 0 gives 0, both "zh".
    CefString(&settings.locale) = (langId & 0xFF) == 9 ? "en" : "zh";
    settings.no_sandbox = 1;
    settings.multi_threaded_message_loop = 1;
    settings.background_color = 0xFF222529;
    CefString(&settings.log_file) = "app.log";
    CefString(&settings.cache_path) = QDir::toNativeSeparators(privateFolder + QStringLiteral("/Cache")).toStdString();
    settings.persist_session_cookies = 1;
    return settings;
}

// When a quit was asked for before start, the caller's code comes back unchanged; from programMain
// that is the negative value CefExecuteProcess gave.
int runApplication(int& argc, char** argv, int code)
{
    Application app(argc, argv);
    if (!isQuitRequested()) {
        app.init();
        code = app.exec();
    }
    return code;
}

int programMain(int argc, char** argv, const ProgramSteps& steps)
{
    // Linux shows no fault dialog box that the error mode would suppress.
    CefMainArgs mainArgs(argc, argv);
    CefRefPtr<CefApp> app(new ClientApp);
    // A negative result means this is the browser process itself and startup goes on.
    int code = CefExecuteProcess(mainArgs, app, nullptr);
    if (code >= 0)
        return code; // a runtime sub-process that has done its work

    // The images and the style sheet, compiled into the program's static library.
    psInitImageResources();
    Q_INIT_RESOURCE(qss);

    const CefSettings settings = runtimeSettings(userUiLanguage(), privateTempPath());
    steps.installBackend();
    // A failed start is only logged, so the window still opens without the runtime.
    if (!CefInitialize(mainArgs, settings, app, nullptr))
        LOG(ERROR) << "the browser runtime did not start; going on without it";

    g_handler = new ClientHandler();
    // Before any device binding exists: the device code's events reach the pages through it.
    setDeviceEventSink(handlerEventSink());
    g_handler->RegisterSchemeHandlerFactory("velmora", "settings");

    code = steps.runApplication(argc, argv, code);

    CefShutdown();
    if (g_runUpdaterOnExit)
        steps.execUpdater();
    return code;
}
