#pragma once
// The view facade (QML "UIBackend"): view control, picking, marks, clip planes, texture
// cosmetology, open/save/export, cursors, captures, companion-program control.
#include <QObject>
#include <QPointer>
#include <QString>

class backends : public QObject {
    Q_OBJECT
public:
    explicit backends(QObject* parent = nullptr);

    // Stores the QML main window (null when the first root object is not a window).
    void getMainWindow(QObject* window);
    QObject* mainWindow() const { return window_.data(); }

    // Removes the crash-backup record of the current model (normal end of the program).
    Q_INVOKABLE void autoDeleteCurrentMesh();
    // The crash-backup folder (data folder + "/crashedModel"), set at start-up.
    void setCrashFolder(const QString& folder);
    QString crashRecordPath() const;

Q_SIGNALS:
    // Cursor name ("WaitCursor" / "ArrowCursor") and progress (value, maximum).
    void emitOverallCur(QString cursor, int value, int maximum);

public Q_SLOTS:
    void setOverallCur(QString cursor, int value, int maximum);

private:
    QPointer<QObject> window_;
    bool waitCursorShown_ = false;
    QString crashFolder_;
};

// The program-wide instance (never freed). Makes no connection of its own.
backends* getBackends();
