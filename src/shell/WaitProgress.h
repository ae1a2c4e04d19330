// Progress of a long command in the wait window. Once the work has run about a second, the
// caption shows how far it is ("Export-Datei wird erstellt .... 45 %") and the window system
// gets the chance to repaint; short work shows no progress. There is no cancel.
#pragma once

#include <QElapsedTimer>
#include <QString>

class WaitProgress {
public:
    // caption: the wait window's message. lateWindow: the command shows no wait window when
    // it is short; the window appears only once the work has run about a second, and goes
    // again when this object ends.
    explicit WaitProgress(QString caption, bool lateWindow = false);
    ~WaitProgress();
    WaitProgress(const WaitProgress&) = delete;
    WaitProgress& operator=(const WaitProgress&) = delete;

    // The share of the work done, 0 to 1. Cheap enough to call for every row.
    void Report(double done);

    // How long the work must run before progress shows, in milliseconds (tests shorten it).
    static void SetDelayForTesting(int milliseconds);

private:
    void Show(int percent);

    QString caption_;
    bool lateWindow_;
    bool windowShown_ = false;
    QElapsedTimer clock_;
    qint64 lastUpdate_ = -1;
    int lastPercent_ = -1;
    unsigned calls_ = 0;
};
