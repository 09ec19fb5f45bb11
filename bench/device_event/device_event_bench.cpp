// A device event as the user sees it, against its floor in the same engine and run. Subject: the
// simulated library's hot-plug (a device added, then removed again, event by event), raised on
// the library's own thread, through the whole program (its entry, application, main window and
// start page) to the start page's device list drawn with the device added or gone (the page asks
// "GetDevicesList" in its "devicesChanged" callback). Floor: a bare thread -> web channel -> page
// signal, raised on a thread of the benchmark's own, whose page fetches a list of the same size
// through the channel and draws it. Both pages are shown in views of the same size and painted.
// On both sides the clock starts when a thread hands the event to the thread that raises it, and
// stops when the page's report that it drew the list reaches the GUI thread. The report takes the
// same path on both sides: the same probe, loaded into both pages before their own script, sets
// the page's title, which arrives as the page's titleChanged signal. Between events each page is
// left until its new list has reached the screen; that wait is not timed.
// Runs repeat until their ratios agree over three consecutive runs; the medians are those of the
// events of the last three runs.
// Then, on the program's side alone: the last attached device taken away, timed from the hand-over
// of its removal to the start page's report that it drew the empty list (the list command gives no
// answer then, so the page has to tell that from the order of its answers). The devices come back
// between the removals, untimed.
// Usage: bench_device_event [events per run (default 40)] [most runs (default 12)]
// Prints the medians with their min and max, how often the start page drew its
// device list per event, the empty list's time with its target, then the ratio with its target
// last; exits 1 when the ratio or the empty list's time is above its target or could not be measured.

#include "cefqt/engine.h"
#include "program_bench.h"
#include "vqsim/vqsim.h"

#include <QEventLoop>
#include <QTimer>
#include <QWebChannel>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

using namespace bench;

namespace {

const double kTarget = 3.5; // program median / bare median
const double kEmptyTargetMs = 250; // the last device's removal to the empty list drawn, median
const int kRemovals = 7;

typedef std::chrono::steady_clock Clock;

// Untimed, before every event on both sides: the page draws what the last event changed, and the
// engine comes to rest.
const int kSettleMs = 20;

void settle()
{
    QEventLoop loop;
    QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Milliseconds from the start that the emitting thread records to the page's report of event n
// on the GUI thread.
class ArrivalClock {
public:
    void arrived(int n)
    {
        if (n == expected_)
            seen_ = Clock::now();
    }
    // Runs fire on a thread of its own and waits for the report of event n; -1 when it never came.
    double time(int n, const std::function<void()>& fire)
    {
        expected_ = n;
        seen_ = Clock::time_point();
        std::atomic<Clock::rep> started{0};
        // The GUI thread waits on its event loop at once: joining the thread first would hold
        // it for as long as the raising thread keeps the firing one off its processor.
        std::thread firing([&] {
            started = Clock::now().time_since_epoch().count();
            fire();
        });
        const bool seen = waitFor([&] { return seen_ != Clock::time_point(); });
        firing.join();
        if (!seen)
            return -1;
        const Clock::time_point start{Clock::duration(started.load())};
        return std::chrono::duration<double, std::milli>(seen_ - start).count();
    }

private:
    int expected_ = 0;
    Clock::time_point seen_;
};

// ---- on both sides: the probe and its reports -----------------------------------------------

// Reports each drawing of the device list (#device-list) that shows the simulated device (M2.0)
// come or go (the title "bench-event:<n>") and each that leaves the list empty ("bench-empty:<n>"),
// and counts how often the list is drawn and how often such a drawing has reached the screen;
// loaded before the page's own script. A title reaches the GUI thread as the page's titleChanged
// signal, by the same path on both sides: neither the program's page queries nor the bare page's
// channel carry it.
const char kProbe[] = R"JS((function () {
  var events = 0, listed = false, emptied = 0, empty = false;
  window.__benchDrawn = 0;
  window.__benchShown = 0;
  new MutationObserver(function (records) {
    if (!records.some(function (r) { return r.target.id === 'device-list'; }))
      return;
    ++window.__benchDrawn;
    var now = !!document.querySelector('#device-list li[data-key="M2.0"]');
    if (now !== listed) {
      listed = now;
      document.title = 'bench-event:' + (++events);
    }
    var none = !document.querySelector('#device-list li');
    if (none !== empty) {
      empty = none;
      if (none)
        document.title = 'bench-empty:' + (++emptied);
    }
    // Shown once the frame after the one that holds the new list has begun.
    requestAnimationFrame(function () { requestAnimationFrame(function () { ++window.__benchShown; }); });
  }).observe(document, {childList: true, subtree: true});
})();)JS";

// The probe in a page: loaded into its next documents, its reports timed by the clocks.
class Probe {
public:
    explicit Probe(QWebEnginePage* page) : page_(page)
    {
        QWebEngineScript probe;
        probe.setInjectionPoint(QWebEngineScript::DocumentCreation);
        probe.setWorldId(QWebEngineScript::MainWorld);
        probe.setSourceCode(QString::fromLatin1(kProbe));
        page_->scripts().insert(probe);
        QObject::connect(page_, &QWebEnginePage::titleChanged, &context_, [this](const QString& title) {
            if (title.startsWith(QLatin1String("bench-event:")))
                changed.arrived(title.mid(12).toInt());
            else if (title.startsWith(QLatin1String("bench-empty:")))
                emptied.arrived(title.mid(12).toInt());
        });
    }

    ArrivalClock changed; // "bench-event:<n>"
    ArrivalClock emptied; // "bench-empty:<n>"

    // The keys of the list drawn, in order, joined by commas.
    QString listed() const
    {
        return evaluate(page_, QStringLiteral("Array.from(document.querySelectorAll('#device-list li'))"
                                              ".map(function (li) { return li.dataset.key; }).join(',')"))
            .toString();
    }
    int drawn() const { return evaluate(page_, QStringLiteral("window.__benchDrawn || 0")).toInt(); }
    int shown() const { return evaluate(page_, QStringLiteral("window.__benchShown || 0")).toInt(); }

private:
    QWebEnginePage* page_;
    QObject context_; // ends the connection with the probe
};

// ---- the floor: a bare thread -> web channel -> page signal --------------------------------

class Source : public QObject {
    Q_OBJECT
signals:
    void changed(int n);
public slots:
    // The list the page draws for event n: as long as the program's start page's then.
    QString list(int n) const
    {
        return n % 2 ? QStringLiteral("[\"K1.0\",\"M1.0\",\"M2.0\"]") : QStringLiteral("[\"K1.0\",\"M1.0\"]");
    }
};

// Raises the events it is handed on a thread of its own, as the simulated library does.
class Raiser {
public:
    explicit Raiser(Source* source) : source_(source), thread_([this] { run(); }) {}
    ~Raiser()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    void raise(int n)
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            pending_.push_back(n);
        }
        cv_.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return stop_ || !pending_.empty(); });
            if (pending_.empty())
                return;
            const int n = pending_.front();
            pending_.pop_front();
            lock.unlock();
            emit source_->changed(n);
            lock.lock();
        }
    }

    Source* source_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<int> pending_;
    bool stop_ = false;
    std::thread thread_;
};

class BarePage {
public:
    // Shown in a view of the given size, as the start page is.
    explicit BarePage(const QSize& size) : page_(cefqt::Profile())
    {
        channel_.registerObject(QStringLiteral("source"), &source_);
        page_.setWebChannel(&channel_);
        addWebChannelClient(page_);
        bool loaded = false;
        const QMetaObject::Connection loading =
            QObject::connect(&page_, &QWebEnginePage::titleChanged, [&loaded](const QString& t) {
                if (t == QLatin1String("ready"))
                    loaded = true;
            });
        view_.setPage(&page_);
        view_.resize(size);
        view_.show();
        page_.setHtml(QStringLiteral(R"(<html><body><ul id="device-list"></ul><script>
            new QWebChannel(qt.webChannelTransport, function (ch) {
              var source = ch.objects.source;
              var list = document.getElementById("device-list");
              source.changed.connect(function (n) {
                source.list(n, function (text) {
                  list.textContent = "";
                  JSON.parse(text).forEach(function (version) {
                    var item = document.createElement("li");
                    item.dataset.key = version;
                    var span = document.createElement("span");
                    span.textContent = version;
                    item.appendChild(span);
                    list.appendChild(item);
                  });
                });
              });
              document.title = "ready";
            });</script></body></html>)"),
                      QUrl(QStringLiteral("velmora://bench/")));
        ready_ = waitFor([&] { return loaded; });
        QObject::disconnect(loading);
    }

    // One event's time in milliseconds; -1 when it could not be measured.
    double one()
    {
        if (!ready_)
            return -1;
        const int shownBefore = probe_.shown();
        settle();
        const int n = ++count_;
        const double ms = probe_.changed.time(n, [this, n] { raiser_.raise(n); });
        // Untimed: the new list reaches the screen.
        if (ms < 0 || !waitFor([&] { return probe_.shown() > shownBefore; }))
            return -1;
        return ms;
    }

private:
    QWebEnginePage page_;
    Probe probe_{&page_};
    QWebEngineView view_; // destroyed before its page
    QWebChannel channel_;
    Source source_;
    Raiser raiser_{&source_};
    bool ready_ = false;
    int count_ = 0;
};

// ---- through the whole program -------------------------------------------------------------

const char kDeviceId[] = "HID\\VID_1A2C&PID_0E40&MI_01\\7&3A4B5C6D&0&0000";
// The devices the program starts with.
const char kMouseId[] = "HID\\VID_1A2C&PID_0E24&MI_01\\7&1A2B3C4D&0&0000";
const char kKeyboardId[] = "HID\\VID_1A2C&PID_0E30&MI_01\\7&2C3D4E5F&0&0000";

std::string deviceText(const char* version, const char* id)
{
    return std::string("Version=") + version + "\nDeviceId=" + id + "\n";
}

class ProgramPage {
public:
    // Reloads the start page with the probe in place.
    explicit ProgramPage(QWebEnginePage* page) : probe_(page)
    {
        page->triggerAction(QWebEnginePage::Reload);
        ready_ = waitFor([&] { return probe_.shown() > 0; });
    }

    // One event's time in milliseconds, adding how often the list was drawn for it to *draws; -1
    // when it could not be measured.
    double one(int* draws)
    {
        if (!ready_)
            return -1;
        const VqSim& sim = VqSim::instance();
        const bool add = !plugged_;
        plugged_ = add;
        const int before = probe_.drawn();
        const int shownBefore = probe_.shown();
        settle();
        const double ms = probe_.changed.time(++count_, [&sim, add] {
            if (add)
                sim.addDevice(deviceText("M2.0", kDeviceId).c_str());
            else
                sim.removeDevice(kDeviceId);
        });
        // What the event started: the list asked for, drawn anew and shown.
        if (ms < 0 || !waitFor([&] { return probe_.shown() > shownBefore; }))
            return -1;
        sim.waitIdle(10000);
        *draws += probe_.drawn() - before;
        return ms;
    }

    // The last device's removal until the empty list is drawn, in milliseconds; -1 when it could
    // not be measured. The others go first and all come back after, untimed.
    double emptied()
    {
        if (!ready_)
            return -1;
        const VqSim& sim = VqSim::instance();
        if (plugged_ && sim.removeDevice(kDeviceId) == 0)
            plugged_ = false;
        if (plugged_ || sim.removeDevice(kKeyboardId) != 0 || !waitFor([&] { return probe_.listed() == "M1.0"; }))
            return -1;
        sim.waitIdle(10000);
        settle();
        const double ms = probe_.emptied.time(++emptyCount_, [&sim] { sim.removeDevice(kMouseId); });
        sim.waitIdle(10000);
        sim.addDevice(deviceText("M1.0", kMouseId).c_str());
        sim.addDevice(deviceText("K1.0", kKeyboardId).c_str());
        const int shownBefore = probe_.shown();
        if (!waitFor([&] { return probe_.listed() == "K1.0,M1.0" && probe_.shown() > shownBefore; }))
            return -1;
        sim.waitIdle(10000);
        return ms;
    }

private:
    Probe probe_;
    bool ready_ = false;
    bool plugged_ = false;
    int count_ = 0;
    int emptyCount_ = 0;
};

} // namespace

#include "device_event_bench.moc"

namespace {

int events = 40;
int runs = kMaxRuns;

int measure(int& argc, char** argv, int code)
{
    Side bare, program;
    Stability stability;
    int draws = 0;
    std::vector<double> emptyTimes;
    bool emptyMeasured = true;
    Application app(argc, argv);
    if (isQuitRequested())
        return code;
    if (!VqSim::instance().loaded()) {
        std::printf("the simulated library could not be loaded\n");
        return 2;
    }
    app.init();
    QTimer::singleShot(0, [&] {
        QWebEnginePage* startPage = programStartPage();
        if (startPage) {
            ProgramPage programPage(startPage);
            BarePage barePage(startPage->view()->size());
            // Warm-up of both sides, then runs of events that alternate between the sides, so
            // that both meet the machine alike.
            int warmDraws = 0;
            for (int i = 0; i < 4; ++i) {
                barePage.one();
                programPage.one(&warmDraws);
            }
            // Runs until their ratios agree over three consecutive runs.
            stability = repeatUntilStable(
                [&](int i) {
                    const int run = i + 1;
                    QList<double> bareTimes, programTimes;
                    for (int e = 0; e < events; ++e) {
                        const auto record = [](QList<double>& times, double ms) {
                            if (ms >= 0)
                                times.append(ms);
                        };
                        if ((run + e) % 2) {
                            record(bareTimes, barePage.one());
                            record(programTimes, programPage.one(&draws));
                        } else {
                            record(programTimes, programPage.one(&draws));
                            record(bareTimes, barePage.one());
                        }
                    }
                    // A run with an event not measured counts as failed.
                    const bool bareMeasured = bare.add(bareTimes.size() == events ? bareTimes : QList<double>());
                    const bool programMeasured =
                        program.add(programTimes.size() == events ? programTimes : QList<double>());
                    return bareMeasured && programMeasured ? std::vector<double>{program.lastRatio(bare)}
                                                           : std::vector<double>();
                },
                runs);
            for (int i = 0; i < kRemovals && emptyMeasured; ++i) {
                const double ms = programPage.emptied();
                emptyMeasured = ms >= 0;
                emptyTimes.push_back(ms);
            }
        }
        quitApplication();
    });
    app.exec();

    bare.print("bare channel signal", events, "events");
    program.print("device event (program)", events, "events");
    if (program.samples.runs() > 0)
        std::printf("%-22s: %.2f per event\n", "device list drawn", double(draws) / (events * program.samples.runs()));
    bool emptyInTime = false;
    if (!emptyMeasured || emptyTimes.empty()) {
        std::printf("%-22s: n/a (the empty list was not drawn)\n", "empty list drawn");
    } else {
        const Stats t = statsOf(emptyTimes);
        std::printf("%-22s: %d removals of the last device, median %.3f ms (min %.3f, max %.3f; target <= %.0f)\n",
                    "empty list drawn", int(emptyTimes.size()), t.median, t.min, t.max, kEmptyTargetMs);
        emptyInTime = t.median <= kEmptyTargetMs;
    }
    printStability(stability);
    const bool inRatio = program.report("ratio program/bare", bare, kTarget);
    return inRatio && emptyInTime ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) { return programBenchMain(argc, argv, &events, 4, &runs, measure); }
