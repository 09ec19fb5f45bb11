/*
 * Asks an update service whether a newer release exists and acts on its answer. doCheck sends a
 * GET with the version, the firmware version and noencrypt=1 to the URL that upgradeServiceUrl
 * built, on a fresh HttpRequestWorker whose finished signal reaches handle_doCheckUpdate. The
 * handler logs and drops failed requests, answers that are no JSON object and non-zero codes;
 * otherwise it keeps "ret" and writes the description and version to process-wide globals. Type
 * "0" opens the update dialog over the main window; type "1" stores silent updater arguments and
 * marks the updater to run at exit.
 */
#include "update/update_check.h"

#include "common/seams.h"
#include "update/http_request_worker.h"
#include "update/update_dialog.h"
#include "update/updater.h"

#include "include/base/cef_logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

const char kDefaultUpgradeHost[] = "http://127.0.0.1:9";

namespace {

// A missing "code" counts as 0; any other value only when it is the number 0.
bool codeIsZero(const QJsonObject& answer)
{
    const QJsonValue code = answer.value(QStringLiteral("code"));
    // Examples: {"code":0} and {} pass; {"code":"0"} fails because a string is no double, and
    // {"code":null} fails because null is defined.
    return code.isUndefined() || (code.isDouble() && code.toDouble() == 0.0);
}

void refuseAnswer(const QString& reason)
{
    LOG(INFO) << "Update Error: the update check's answer is not taken: " << reason.toStdString();
}

} // namespace

// Blank text after trimming falls back to kDefaultUpgradeHost; the scheme test ignores case, and
// user info, a path other than "/", a query or a fragment give an empty result, which doCheck
// reads as no check.
QString upgradeServiceUrl(const QString& configured)
{
    const QString text = configured.trimmed().isEmpty() ? QString::fromLatin1(kDefaultUpgradeHost) : configured.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()
        || !url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery()
        || url.hasFragment())
        return QString();
    // RemovePath drops a lone "/" so the joined path has no double slash; scheme, host and port
    // stay.
    return url.adjusted(QUrl::RemovePath).toString() + QStringLiteral("/api/system/upgrade");
}

QPoint centredOn(const QPoint& pos, const QSize& size, const QSize& dialogSize)
{
    // The middle pixel of the area at pos: with pos (100,50) and size 800x600 the centre is
    // (499,349), and a 375x304 dialog moves to (312,197).
    const QPoint centre = pos + QPoint((size.width() - 1) / 2, (size.height() - 1) / 2);
    return QPoint(centre.x() - dialogSize.width() / 2, centre.y() - dialogSize.height() / 2);
}

UpdateCheck::UpdateCheck(QObject* parent)
    : QObject(parent)
    , serviceUrl(upgradeServiceUrl(QString()))
{
}

UpdateCheck::~UpdateCheck()
{
    if (worker)
        worker->deleteLater();
    // The dialog is made without a parent, so it is deleted here.
    delete dialog;
}

void UpdateCheck::doCheck(const QString& version, const QString& fwversion)
{
    this->version = version;
    HttpRequestSpec input(serviceUrl, QStringLiteral("GET"));
    this->fwversion = fwversion;
    input.addVar(QStringLiteral("fwversion"), fwversion);
    input.addVar(QStringLiteral("version"), version);
    input.addVar(QStringLiteral("noencrypt"), QStringLiteral("1"));
    // The request is built first, but nothing is sent while serviceUrl is empty.
    if (serviceUrl.isEmpty()) {
        LOG(INFO) << "Update Error: UpgradeUrl of conf.xml is not an http or https address of a host; no update check";
        return;
    }
    // A former worker is released; the new one is a child of this object and takes the current
    // timeouts before it runs.
    if (worker)
        worker->deleteLater();
    worker = new HttpRequestWorker(this);
    worker->timeoutMs = timeoutMs;
    worker->deadlineMs = deadlineMs;
    connect(worker, &HttpRequestWorker::on_execution_finished, this, &UpdateCheck::handle_doCheckUpdate);
    worker->execute(&input);
}

void UpdateCheck::handle_doCheckUpdate(HttpRequestWorker* worker)
{
    if (!worker)
        return;
    if (worker->errorCode != 0) {
        refuseAnswer(QStringLiteral("the request failed (%1): %2").arg(worker->errorCode).arg(worker->errorText));
        return;
    }
    QJsonParseError parsed;
    // fromUtf8 turns invalid byte sequences into replacement characters before the parse.
    const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(worker->response).toUtf8(), &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        refuseAnswer(QStringLiteral("the answer is no JSON (%1 at byte %2)").arg(parsed.errorString()).arg(parsed.offset));
        return;
    }
    if (!document.isObject()) {
        refuseAnswer(QStringLiteral("the answer is no JSON object"));
        return;
    }
    const QJsonObject answer = document.object();
    if (!codeIsZero(answer)) {
        // The value as the JSON text of an array's one item.
        const QByteArray code =
            QJsonDocument(QJsonArray{answer.value(QStringLiteral("code"))}).toJson(QJsonDocument::Compact);
        // For a code of 5 the array text is [5] and mid leaves 5; a string code keeps its quotes.
        refuseAnswer(QStringLiteral("the answer's code is %1").arg(QString::fromUtf8(code.mid(1, code.size() - 2))));
        return;
    }

    // A missing or non-object "ret" gives an empty object: the type matches neither branch, yet
    // description and version become empty.
    ret = answer.value(QStringLiteral("ret")).toObject();
    const QString type = ret.value(QStringLiteral("type")).toString();
    g_updateDescription = ret.value(QStringLiteral("description")).toString();
    g_updateVersion = ret.value(QStringLiteral("cnumber")).toString();

    // The type is compared as text, so a JSON number never matches.
    if (type == QLatin1String("0")) {
        delete dialog;
        // The dialog's constructor reads g_updateVersion and g_updateDescription, so they must be
        // set above first.
        dialog = new updateDlg(nullptr);
        QPoint pos;
        QSize size;
        const UpdateHost* host = updateHost();
        if (host && host->mainWindowPlace(&pos, &size))
            dialog->move(centredOn(pos, size, dialog->size()));
        dialog->setInfo(ret, fwversion);
        // A set runDialog takes the place of the modal exec.
        if (runDialog)
            runDialog(*dialog);
        else
            dialog->exec();
    } else if (type == QLatin1String("1")) {
        g_updateArgList = updaterArguments(ret, fwversion, true);
        g_updateArgs = updaterArgumentText(g_updateArgList);
        g_runUpdaterOnExit = 1;
    }
}
