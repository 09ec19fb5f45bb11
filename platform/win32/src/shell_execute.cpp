/*
 * Stands in for the shell's ShellExecuteW. A test can queue one answer, which the next call
 * returns without starting anything. Otherwise the call checks the verb, the program file and the
 * working directory in turn, then starts the program detached through QProcess. The parameter text
 * is split by the Windows C runtime's rules, so the started program sees the arguments it would
 * get under the shell.
 */
#include "windows.h"

#include "win32sim/shell.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace {

std::mutex g_answerLock;
std::optional<INT_PTR> g_nextAnswer;

QString text(LPCWSTR s) { return s ? QString::fromUtf16(s) : QString(); }

HINSTANCE result(intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

// The arguments of a command-line text, as the Windows C runtime reads them.
QStringList commandLineArguments(const QString& line)
{
    QStringList args;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    // Outside quotes a space or tab ends the argument; inside quotes it is kept. Example: the text
    // a\\"b c" gives the one argument a\b c, because the two backslashes before the quote become
    // one and the quote opens a quoted part.
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArgument)
                args.append(current);
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == QLatin1Char('\\')) {
            int n = 0;
            while (i < line.size() && line.at(i) == QLatin1Char('\\')) {
                ++n;
                ++i;
            }
            // A run of backslashes is halved only before a quote. An even run leaves the quote to
            // open or close a part; an odd run adds a literal quote, which the loop's ++i then
            // steps over.
            if (i < line.size() && line.at(i) == QLatin1Char('"')) {
                current.append(QString(n / 2, QLatin1Char('\\')));
                if (n % 2)
                    current.append(QLatin1Char('"'));
                else
                    --i; // the quote opens or closes a quoted part
            } else {
                current.append(QString(n, QLatin1Char('\\')));
                // Steps back so the loop's ++i lands on the character after the run, which is then
                // read normally.
                --i;
            }
        } else if (c == QLatin1Char('"')) {
            // Inside a quoted part, two quotes in a row give one literal quote and keep the part
            // open.
            if (quoted && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                current.append(QLatin1Char('"'));
                ++i;
            } else {
                quoted = !quoted;
            }
        } else {
            current.append(c);
        }
    }
    if (inArgument)
        args.append(current);
    return args;
}

} // namespace

void win32sim::answerNextShellExecute(INT_PTR result)
{
    std::lock_guard<std::mutex> lock(g_answerLock);
    g_nextAnswer = result;
}

void win32sim::clearShellExecuteAnswer()
{
    std::lock_guard<std::mutex> lock(g_answerLock);
    g_nextAnswer.reset();
}

HINSTANCE ShellExecuteW(HWND /*hwnd*/, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
    LPCWSTR lpDirectory, INT /*nShowCmd*/)
{
    {
        std::lock_guard<std::mutex> lock(g_answerLock);
        // The queued answer is cleared under the lock, so only one call returns it.
        if (g_nextAnswer) {
            const INT_PTR answer = *g_nextAnswer;
            g_nextAnswer.reset();
            return result(answer);
        }
    }
    const QString verb = text(lpOperation);
    if (verb.compare(QLatin1String("runas"), Qt::CaseInsensitive) == 0)
        return result(SE_ERR_ACCESSDENIED);
    // An empty or null verb counts as open.
    if (!verb.isEmpty() && verb.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0)
        return result(SE_ERR_NOASSOC);
    const QString file = text(lpFile);
    const QFileInfo program(file);
    if (file.isEmpty() || !program.exists())
        return result(SE_ERR_FNF);
    const QString dir = text(lpDirectory);
    if (!dir.isEmpty() && !QFileInfo(dir).isDir())
        return result(SE_ERR_PNF);
    if (!program.isFile() || !program.isExecutable())
        return result(SE_ERR_ACCESSDENIED);
    if (!QProcess::startDetached(program.absoluteFilePath(), commandLineArguments(text(lpParameters)), dir))
        return result(ERROR_BAD_FORMAT);
    // Any value above 32 reads as a started program.
    return result(42);
}
