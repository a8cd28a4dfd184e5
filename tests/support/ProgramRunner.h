#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A virtual X display (Xvfb) for end-to-end runs of the real program.
class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    bool Start(int width = 1280, int height = 1024);
    QString Name() const { return name_; } // e.g. ":93"

private:
    QProcess xvfb_;
    QString name_;
};

// Runs a copy of the built program folder in a temporary folder, so that a test can put its
// own links into the copy's `ports` folder without touching the build.
class ProgramRunner {
public:
    ProgramRunner();
    ~ProgramRunner();

    bool Prepare();                               // copies the program folder
    QString Folder() const { return dir_.path(); }
    bool LinkPort(int n, const QString &device);  // ports/COM<n> -> device
    bool Start(const XvfbDisplay &display);
    // Waits until a window with this exact title is mapped; returns the milliseconds since
    // Start, or -1 after `timeoutMs`.
    qint64 WaitForWindow(const QString &title, int timeoutMs);
    // Whether a window with this title is mapped now.
    bool WindowShown(const QString &title) const;
    // Clicks with the left button at (x, y) pixels of the client area of the window with this
    // title (the window has no frame under Xvfb, which runs no window manager).
    bool Click(const QString &title, int x, int y);
    void Stop();
    QProcess &Process() { return proc_; }

private:
    // What xwininfo tells of the window with this title; empty when there is none.
    QString WindowInfo(const QString &title) const;

    QTemporaryDir dir_;
    QProcess proc_;
    QString display_;
    qint64 startedMs_ = 0;
};
