/*
 * Turns the share of work reported by a long loop into a percentage in the wait window's caption.
 * Report() drops calls that come too early or too close together and passes the rest to Show(),
 * which opens a late window if needed and lets it repaint. The destructor hides only a window that
 * this object opened.
 */
#include "shell/WaitProgress.h"

#include <QApplication>
#include <algorithm>

#include "shell/Shell.h"
#include "shell/frmWarten.h"

namespace {

int g_delay = 1000;
constexpr qint64 kRepaintEvery = 100;  // milliseconds between two updates of the window

}  // namespace

void WaitProgress::SetDelayForTesting(int milliseconds) { g_delay = std::max(0, milliseconds); }

WaitProgress::WaitProgress(QString caption, bool lateWindow)
    : caption_(std::move(caption)), lateWindow_(lateWindow) {
    clock_.start();
}

WaitProgress::~WaitProgress() {
    if (windowShown_) HideWait();
}

void WaitProgress::Report(double done) {
    // A clock read per row would be measurable on a million rows.
    if ((++calls_ & 63u) != 1u && g_delay > 0) return;
    // With a delay above 0, only calls 1, 65, 129 and so on get this far.
    const qint64 now = clock_.elapsed();
    if (now < g_delay) return;
    if (lastUpdate_ >= 0 && now - lastUpdate_ < kRepaintEvery) return;
    lastUpdate_ = now;
    // The fraction is cut off, so 0.456 shows as 45. A share of 1 still shows 99.
    const int percent = std::clamp(static_cast<int>(done * 100.0), 0, 99);
    Show(percent);
}

void WaitProgress::Show(int percent) {
    try {
        if (lateWindow_ && !windowShown_) {
            ShowWait(caption_);
            windowShown_ = true;
        }
        frmWarten* window = WaitWindow();
        if (window && percent != lastPercent_) {
            window->setWindowTitle(caption_ + QStringLiteral(" ") + QString::number(percent) +
                                   QStringLiteral(" %"));
            lastPercent_ = percent;
        }
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } catch (...) {
        // The display must never stop the work.
    }
}
