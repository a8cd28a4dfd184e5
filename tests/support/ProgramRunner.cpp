/*
 * Drives end-to-end runs of the built program. XvfbDisplay starts an Xvfb server and learns its
 * display number. ProgramRunner copies the program folder into a temporary folder, links devices
 * into the copy's ports folder, starts the copy on the display, and finds and clicks its windows
 * through the xwininfo and xdotool tools. Prepare must come before LinkPort and Start, and Start
 * before any window query, because display_ and startedMs_ are set there. Both destructors stop
 * their process.
 */
#include "support/ProgramRunner.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

XvfbDisplay::XvfbDisplay() = default;

XvfbDisplay::~XvfbDisplay()
{
    // Terminate first, kill after three seconds, then wait briefly so the process is reaped before
    // the QProcess goes.
    if (xvfb_.state() != QProcess::NotRunning) {
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(3000))
            xvfb_.kill();
        xvfb_.waitForFinished(1000);
    }
}

bool XvfbDisplay::Start(int width, int height)
{
    // Xvfb picks a free display itself and writes its number to standard output, so that
    // tests running side by side never fight over one.
    xvfb_.setProgram("Xvfb");
    xvfb_.setArguments({"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                        QString("%1x%2x24").arg(width).arg(height)});
    xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
    xvfb_.setStandardErrorFile(QProcess::nullDevice());
    xvfb_.start();
    if (!xvfb_.waitForStarted(3000))
        return false;
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Reads until a whole line has come, for up to ten seconds; a server that exits meanwhile
    // fails the start at once.
    while (t.elapsed() < 10000 && !out.contains('\n')) {
        if (xvfb_.state() != QProcess::Running)
            return false;
        xvfb_.waitForReadyRead(100);
        out += xvfb_.readAllStandardOutput();
    }
    bool ok = false;
    // trimmed drops the newline, so "93\n" gives 93 and the name ":93"; anything that isn't a
    // number fails the start.
    const int n = out.trimmed().toInt(&ok);
    if (!ok)
        return false;
    name_ = QString(":%1").arg(n);
    return true;
}

ProgramRunner::ProgramRunner() = default;

ProgramRunner::~ProgramRunner()
{
    Stop();
}

bool ProgramRunner::Prepare()
{
    if (!dir_.isValid())
        return false;
    const QDir src(PROGRAM_DIR);
    QDirIterator it(src.path(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = src.relativeFilePath(path);
        // The build's ports folder and Dati.$$$ are left out, so the copy starts with the empty
        // ports folder made at the end. Files in subfolders keep their relative paths.
        if (rel.startsWith("ports/") || rel == "Dati.$$$")
            continue;
        const QString dst = dir_.path() + "/" + rel;
        QDir().mkpath(QFileInfo(dst).path());
        if (!QFile::copy(path, dst))
            return false;
        // Gives the copy the source's permission bits, so the program file stays executable.
        QFile::setPermissions(dst, QFileInfo(path).permissions());
    }
    return QDir().mkpath(dir_.path() + "/ports");
}

bool ProgramRunner::LinkPort(int n, const QString &device)
{
    const QString link = dir_.path() + QString("/ports/COM%1").arg(n);
    // QFile::link fails when the name already exists, so an earlier link is removed first.
    QFile::remove(link);
    return QFile::link(device, link);
}

bool ProgramRunner::Start(const XvfbDisplay &display)
{
    display_ = display.Name();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Per-user data and the runtime folder point into the temporary folder instead of the real
    // home.
    env.insert("XDG_DATA_HOME", dir_.path() + "/home");
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    proc_.setProcessEnvironment(env);
    proc_.setProcessChannelMode(QProcess::ForwardedChannels);
    proc_.setProgram(dir_.path() + "/vidivazuva");
    proc_.start();
    // Taken right after start(), before waiting for the process to run; this is the zero of
    // WaitForWindow's result.
    startedMs_ = QDateTime::currentMSecsSinceEpoch();
    return proc_.waitForStarted(5000);
}

QString ProgramRunner::WindowInfo(const QString &title) const
{
    QProcess info;
    info.start("xwininfo", {"-display", display_, "-name", title});
    // A timeout or a nonzero exit gives the empty text, which every caller treats as no window.
    if (!info.waitForFinished(3000) || info.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(info.readAllStandardOutput());
}

bool ProgramRunner::WindowShown(const QString &title) const
{
    // Only a viewable map state counts; an unmapped or missing window is false.
    return WindowInfo(title).contains("Map State: IsViewable");
}

qint64 ProgramRunner::WaitForWindow(const QString &title, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Polls every 10 ms, and also gives -1 when the program exits before the window shows.
    while (t.elapsed() < timeoutMs && proc_.state() == QProcess::Running) {
        if (WindowShown(title))
            return QDateTime::currentMSecsSinceEpoch() - startedMs_;
        QThread::msleep(10);
    }
    return -1;
}

bool ProgramRunner::Click(const QString &title, int x, int y)
{
    const QString out = WindowInfo(title);
    const QRegularExpression ax("Absolute upper-left X:\\s+(-?\\d+)"), ay("Absolute upper-left Y:\\s+(-?\\d+)");
    const auto mx = ax.match(out), my = ay.match(out);
    if (!mx.hasMatch() || !my.hasMatch())
        return false;
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    tool.setProcessEnvironment(env);
    // Adds the offsets to the window's absolute corner, so a window at (100, 50) with x 10, y 20
    // clicks at screen (110, 70). --sync waits for the pointer to move before clicking.
    tool.start("xdotool", {"mousemove", "--sync", QString::number(mx.captured(1).toInt() + x),
                           QString::number(my.captured(1).toInt() + y), "click", "1"});
    return tool.waitForFinished(5000) && tool.exitCode() == 0;
}

void ProgramRunner::Stop()
{
    if (proc_.state() != QProcess::NotRunning) {
        proc_.terminate();
        if (!proc_.waitForFinished(3000))
            proc_.kill();
        proc_.waitForFinished(1000);
    }
}
